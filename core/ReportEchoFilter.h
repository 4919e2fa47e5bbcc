#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace oxlade
{
/** Keeps a wholesale change of the parameters (a restore, a slot switch, a preset load) from being
    undone by the host handing back, after it, values the plug-in itself reported before it.

    VST3 hosts pass a controller's edits to the processor with the next block they start. JUCE's
    client is both, so such an echo normally changes nothing; but when a wholesale change lands
    between the report and that block, the echo carries the old value over the new one. So when a
    wholesale change moves a parameter whose old value the plug-in reported within the last block,
    the old value is armed for the next two blocks: arriving on the audio thread, it is recognised
    as the echo and the parameter goes back to the new value. A value the host sends that is not
    the echo (its own edit, automation) applies, and disarms the parameter.

    The audio thread's calls (blockStarted, the parameter callbacks during a block) take no lock
    and allocate nothing. beforeChange and afterChange are called under the processor's state lock. */
class ReportEchoFilter : private juce::AudioProcessorListener
{
public:
    ReportEchoFilter (juce::AudioProcessor& processor, const std::atomic<juce::Thread::ThreadID>& audioThread);
    ~ReportEchoFilter() override;

    /** The audio thread starts a block. */
    void blockStarted() noexcept { blocks.fetch_add (1, std::memory_order_relaxed); }

    /** Around a wholesale change: the values before it, then what it moved. */
    void beforeChange();
    void afterChange();

    /** Changes made on this thread inside the scope are the host's own restore, not reports the
        plug-in makes to the host (a host's restore is not echoed). */
    struct HostRestoreScope
    {
        HostRestoreScope() { ++hostRestoreDepth; }
        ~HostRestoreScope() { --hostRestoreDepth; }
        JUCE_DECLARE_NON_COPYABLE (HostRestoreScope)
    };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    struct Entry
    {
        // 1 + the block count when the plug-in last reported a value of its own; 0: never.
        std::atomic<uint64_t> reportedAfter{ 0 };
        // While the block count is below `armedUntil`, `echo` arriving on the audio thread is
        // replaced by `held`. 0: not armed.
        std::atomic<uint64_t> armedUntil{ 0 };
        std::atomic<float> echo{ 0.0f }, held{ 0.0f };
        // Under the state lock, from beforeChange to afterChange.
        float before = 0.0f;
        uint64_t reportedBefore = 0;
    };

    juce::AudioProcessor& processor;
    const std::atomic<juce::Thread::ThreadID>& audioThread;
    juce::Array<juce::AudioProcessorParameter*> params;
    std::unique_ptr<Entry[]> entries;
    std::atomic<uint64_t> blocks{ 0 };
    static thread_local int hostRestoreDepth;

    JUCE_DECLARE_NON_COPYABLE (ReportEchoFilter)
};
} // namespace oxlade
