// JUCE's message loop for the CLAP client, the way JUCE 7's LV2 client arranges it: the plug-in
// instance keeps JUCE's own message thread alive (juce::MessageThread), an editor driven from the
// host's main thread swaps it for juce::HostDrivenEventLoop.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "core/clap/ClapMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
// After the GUI module (with its X11 declarations): JUCE's plug-in message thread classes.
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace oxlade::clap
{
struct InstanceMessageLoop::Impl
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
#endif
};

InstanceMessageLoop::InstanceMessageLoop()
    : impl (std::make_unique<Impl>())
{
}

InstanceMessageLoop::~InstanceMessageLoop() = default;

struct HostDrivenMessageLoop::Impl
{
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
#endif
};

HostDrivenMessageLoop::HostDrivenMessageLoop()
    : impl (std::make_unique<Impl>())
{
}

HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPending()
{
#if JUCE_LINUX || JUCE_BSD
    impl->loop->processPendingEvents();
#endif
}
} // namespace oxlade::clap
