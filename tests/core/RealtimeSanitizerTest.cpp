// Checks that only mean something in a RealtimeSanitizer build (scripts/rtsan): the sanitizer sees
// a blocking call made inside a real-time function, and what a host does on its audio thread
// (apply automation through the mapping's listener, then process) makes none. In other builds
// the allocation and lock counting harness checks the same paths.

#include "MessageThread.h"
#include "ProcessorFixture.h"
#include "dsp/Realtime.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define OXLADE_REALTIME_SANITIZER 1
#endif
#endif

using namespace oxlade;
using namespace oxlade::test;

namespace
{
[[maybe_unused]] int allocateInRealTime (int n) noexcept OXLADE_NONBLOCKING
{
    std::vector<float> v ((size_t) n); // the deliberate fault
    return (int) v.size();
}

[[maybe_unused]] void lockInRealTime (std::mutex& m) noexcept OXLADE_NONBLOCKING
{
    m.lock(); // the deliberate fault
    m.unlock();
}

/** A host's audio callback: automation goes through the listener as the parameter set calls it,
    then the block is processed. The parameter set's own notification (JUCE's listener lists
    lock) happens before, outside the real-time scope: it is the host wrapper's, not ours. */
[[maybe_unused]] void hostCallback (OxladeEQProcessor& p, const juce::String& id, float value, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept OXLADE_NONBLOCKING
{
    p.parameterChanged (id, value);
    p.processBlock (block, midi);
}
} // namespace

TEST (RealtimeSanitizer, ReportsABlockingCallInARealTimeFunction)
{
#ifndef OXLADE_REALTIME_SANITIZER
    GTEST_SKIP() << "not a RealtimeSanitizer build (scripts/rtsan)";
#else
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (allocateInRealTime (16), "RealtimeSanitizer");
    std::mutex m;
    EXPECT_DEATH (lockInRealTime (m), "RealtimeSanitizer");
#endif
}

TEST (RealtimeSanitizer, AutomationAndProcessingOnTheAudioThreadNeverBlock)
{
#ifndef OXLADE_REALTIME_SANITIZER
    GTEST_SKIP() << "not a RealtimeSanitizer build (scripts/rtsan)";
#else
    ProcessorHarness h;
    h.set ("mode", 1.0f);
    h.set ("hybridMode", 1.0f);
    h.set ("drive", 50.0f);
    h.prepare (44100.0, 256);
    ScopedMessageThread messageThread; // this thread plays the host's audio thread
    auto block = makeSine (2, 256, 440.0, 44100.0);
    h.process (block); // the first block marks the audio thread

    // Every kind of change the mapping handles: band redesigns, structural switches, gain targets,
    // write-backs, a slot switch.
    const std::pair<const char*, float> changes[] = {
        { "lmfGain", 6.0f },
        { "hmfFreq", 0.5f },
        { "stereoLink", 0.0f },
        { "eqOn", 0.0f },
        { "analogExpansion", 40.0f },
        { "contQ", 1.0f },
        { "lmfQ", 0.8f },
        { "unityToClip", 1.0f },
        { "inputTrim", -3.0f },
        { "outputTrim", 2.0f },
        { "clipperDrive", 3.0f },
        { "oversample", 2.0f },
        { "msStereoMode", 0.0f },
        { "presetAB", 1.0f },
        { "styleA", 2.0f },
    };
    std::vector<juce::String> ids; // as the parameter set hands them over: made beforehand
    for (const auto& change : changes)
        ids.push_back (change.first);
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < ids.size(); ++i)
        {
            block = makeSine (2, 256, 440.0, 44100.0);
            hostCallback (*h.processor, ids[i], changes[i].second, block, h.midi);
        }
    SUCCEED(); // a report would have ended the process
#endif
}
