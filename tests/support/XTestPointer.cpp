// Kept apart from the tests: Xlib's macros (None, Bool, Status...) clash with JUCE's names.

#include "XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace oxlade::test
{
bool fakePointerClick (int x, int y, int button)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;
    if (ok)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XSync (display, False);
        XTestFakeButtonEvent (display, (unsigned int) button, True, CurrentTime);
        XTestFakeButtonEvent (display, (unsigned int) button, False, CurrentTime);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return ok;
}
} // namespace oxlade::test
