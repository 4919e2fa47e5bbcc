#include "core/ReportEchoFilter.h"

#include <cmath>

namespace oxlade
{
thread_local int ReportEchoFilter::hostRestoreDepth = 0;

ReportEchoFilter::ReportEchoFilter (juce::AudioProcessor& p, const std::atomic<juce::Thread::ThreadID>& audio)
    : processor (p)
    , audioThread (audio)
    , params (p.getParameters())
    , entries (std::make_unique<Entry[]> ((size_t) params.size()))
{
    processor.addListener (this);
}

ReportEchoFilter::~ReportEchoFilter() { processor.removeListener (this); }

void ReportEchoFilter::beforeChange()
{
    for (int i = 0; i < params.size(); ++i)
    {
        auto& e = entries[(size_t) i];
        e.before = params[i]->getValue();
        // The change reports its own values as it goes: what matters is whether the value it
        // replaces was reported recently.
        e.reportedBefore = e.reportedAfter.load();
    }
}

void ReportEchoFilter::afterChange()
{
    const auto now = blocks.load (std::memory_order_relaxed);
    for (int i = 0; i < params.size(); ++i)
    {
        auto& e = entries[(size_t) i];
        const float after = params[i]->getValue();
        // A report made once the block before the last had started may not have come back yet
        // (the host can collect a block's changes just before the plug-in counts it).
        const auto reported = e.reportedBefore;
        if (after == e.before || reported == 0 || reported < now)
            continue;
        e.echo.store (e.before);
        e.held.store (after);
        e.armedUntil.store (now + 2);
    }
}

void ReportEchoFilter::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (!juce::isPositiveAndBelow (index, params.size()))
        return;
    auto& e = entries[(size_t) index];
    if (juce::Thread::getCurrentThreadId() != audioThread.load (std::memory_order_relaxed))
    {
        // The plug-in's own change (a person's edit, a slot switch, a write-back): the host is told
        // of it and may hand it back with a later block. (A host handing a value over through the
        // controller, on its own thread, cannot be told from such a change, so it always applies.)
        if (hostRestoreDepth == 0)
            e.reportedAfter.store (blocks.load (std::memory_order_relaxed) + 1);
        return;
    }
    const auto until = e.armedUntil.load();
    if (until == 0)
        return;
    e.armedUntil.store (0);
    // Out of its window, or a value of the host's own: it applies.
    if (blocks.load (std::memory_order_relaxed) >= until || std::abs (newValue - e.echo.load()) > 1.0e-6f)
        return;
    params[index]->setValueNotifyingHost (e.held.load());
}
} // namespace oxlade
