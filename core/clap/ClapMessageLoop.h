#pragma once

#include <memory>

namespace oxlade::clap
{
/** What every plug-in instance holds for its lifetime: JUCE initialised for its GUI classes and,
    on Linux, JUCE's own message thread (shared by every instance in the process), which runs the
    processor's deferred work and the editor whenever no host drives the loop, as in JUCE's LV2
    and VST3 clients. On Windows the host's own message loop on its main thread serves JUCE. */
class InstanceMessageLoop
{
public:
    InstanceMessageLoop();
    ~InstanceMessageLoop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** Held while an editor is open in a host that offers the timer-support extension (Linux): JUCE's
    own message thread is stopped, the host's main thread becomes JUCE's message thread, and
    dispatchPending(), called from the host's timer, runs JUCE's messages (timers, paints, X11
    events, deferred parameter work). When the last holder goes, JUCE's own thread takes over
    again. Elsewhere it does nothing. */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    /** Runs every message that is waiting. On the host's main thread only. */
    void dispatchPending();

    /** True where the host's main thread must drive JUCE's loop for an editor (Linux). */
    static constexpr bool needed() noexcept
    {
#if defined(__linux__)
        return true;
#else
        return false;
#endif
    }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace oxlade::clap
