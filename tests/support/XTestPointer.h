#pragma once

namespace oxlade::test
{
/** Moves the display's pointer to a screen position and clicks there with a button (1 left,
    3 right), as a person at the display would: the events reach whichever window is under the
    pointer, a plug-in's own window inside a host's included. False when there is no display or
    no XTest extension. Linux only. */
bool fakePointerClick (int x, int y, int button);
} // namespace oxlade::test
