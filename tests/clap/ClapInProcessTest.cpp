// The CLAP client with its processor at hand (the client's code built into the test, driven
// through the same test host): what the plug-in tells the host about changes made inside it
// that no host call shows, such as a changed state that is no parameter, and gestures the
// host's event queue refused.

#include "core/OxladeEQProcessor.h"
#include "core/clap/ClapPlugin.h"
#include "tests/clap/ClapHost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace oxlade::test::clap;

namespace
{
struct InProcessFixture : ::testing::Test
{
    TestHost host;
    const clap_plugin_t* plugin = nullptr;
    oxlade::OxladeEQProcessor* processor = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_params_t* params = nullptr;

    void SetUp() override
    {
        const auto* factory = static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE (factory, nullptr);
        plugin = factory->create_plugin (factory, host.clapHost(), oxlade::clap::pluginDescriptor().id);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));
        processor = &oxlade::clap::ClapPlugin::from (plugin)->getProcessor();
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    }
    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    static void reportStateChange (juce::AudioProcessor& p)
    {
        p.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
    }

    int dirtyMarks() const { return host.callsTo ("clap_host_state.mark_dirty"); }

    std::vector<uint8_t> save() const
    {
        std::vector<uint8_t> bytes;
        clap_ostream_t stream{ &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                  auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                                  out.insert (out.end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                                  return (int64_t) size;
                              } };
        EXPECT_TRUE (state->save (plugin, &stream));
        return bytes;
    }
    bool load (const std::vector<uint8_t>& bytes) const
    {
        struct Reader
        {
            const std::vector<uint8_t>& data;
            size_t position = 0;
        } reader{ bytes };
        clap_istream_t stream{ &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                                  auto& r = *static_cast<Reader*> (s->ctx);
                                  const auto n = std::min<uint64_t> (size, r.data.size() - r.position);
                                  std::memcpy (buffer, r.data.data() + r.position, (size_t) n);
                                  r.position += (size_t) n;
                                  return (int64_t) n;
                              } };
        return state->load (plugin, &stream);
    }
};

/** Reports a changed state whenever a parameter changes: a processor that counts a restore as
    an edit of its own. */
struct RestoreReportsItself : juce::AudioProcessorListener
{
    juce::AudioProcessor& processor;
    explicit RestoreReportsItself (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~RestoreReportsItself() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int, float) override
    {
        p->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

using ClapProjectModified = InProcessFixture;

// One report of a changed state gives the host one mark_dirty, on its main thread: at once when
// made there, at the host's next main-loop turn (request_callback, on_main_thread) when made on
// another thread, such as JUCE's message thread.
TEST_F (ClapProjectModified, EachReportMarksTheProjectOnceOnTheMainThread)
{
    reportStateChange (*processor);
    EXPECT_EQ (dirtyMarks(), 1);

    std::thread ([this] { reportStateChange (*processor); }).join();
    EXPECT_EQ (dirtyMarks(), 1) << "mark_dirty is for the main thread";
    EXPECT_GE (host.callbackRequests.load(), 1);
    host.fireTimers (plugin);
    EXPECT_EQ (dirtyMarks(), 2);
    host.fireTimers (plugin);
    EXPECT_EQ (dirtyMarks(), 2);

    for (const auto& call : host.hostCalls())
        if (call.function == "clap_host_state.mark_dirty")
        {
            EXPECT_TRUE (call.onMainThread);
        }
}

// A state the host loads is the host's own: nothing marks the project modified, even from a
// processor that reports the restore's changes as its own edits; a report after the load does.
TEST_F (ClapProjectModified, AHostStateLoadMarksNothing)
{
    auto bytes = save();
    {
        // Another state: an output trim of +3 dB.
        const clap_id trim = oxlade::clap::vst3ParameterId ("outputTrim");
        EventList events;
        events.addValue (0, trim, (3.0 + 24.0) / 48.0);
        OutputEventList out;
        params->flush (plugin, events.input(), out.output());
    }
    const auto other = save();
    ASSERT_NE (bytes, other);

    RestoreReportsItself reporter (*processor);
    ASSERT_TRUE (load (bytes));
    ASSERT_TRUE (load (other));
    host.fireTimers (plugin);
    EXPECT_EQ (dirtyMarks(), 0);
    reportStateChange (*processor);
    EXPECT_EQ (dirtyMarks(), 1);
}

using ClapOutgoingEvents = InProcessFixture;

// A host's event queue may refuse an event (full): what it refused goes out with the next call,
// so the host sees every gesture whole (begin, value, end) and the value last set.
TEST_F (ClapOutgoingEvents, RefusedEventsGoOutWithTheNextCall)
{
    juce::AudioProcessorParameter* trim = nullptr;
    for (auto* p : processor->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == "outputTrim")
            trim = p;
    ASSERT_NE (trim, nullptr);
    trim->beginChangeGesture();
    trim->setValueNotifyingHost (0.25f);
    trim->endChangeGesture();

    OutputEventList refusing;
    refusing.refuse = true;
    params->flush (plugin, EventList().input(), refusing.output());
    OutputEventList accepting;
    params->flush (plugin, EventList().input(), accepting.output());

    ASSERT_EQ (accepting.events.size(), 3u);
    EXPECT_EQ (accepting.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (accepting.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (accepting.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_NEAR (accepting.events[1].value, 0.25, 1e-6);
}
