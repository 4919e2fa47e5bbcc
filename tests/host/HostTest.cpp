// Loads the built plug-in bundles through JUCE's hosting classes, as a DAW would, and checks what
// a host sees: parameters, buses, latency, audio and state.

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <thread>

#if OXLADE_XTEST_POINTER
#include "editor/EditorLayout.h"
#include "tests/support/XTestPointer.h"
#endif
#if !JUCE_WINDOWS
#include "tests/clap/ClapHost.h"
#endif

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& path, double rate, int block)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << path << ", found " << found.size();
        return nullptr;
    }
    EXPECT_EQ (found[0]->name, "Oxlade");
    EXPECT_EQ (found[0]->manufacturerName, "Harlund");
    if (format.getName() == "VST3") // LV2 descriptions carry no version string
        EXPECT_EQ (found[0]->version, OXLADE_PROJECT_VERSION);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The bundles to load: the build's own, unless the environment variable OXLADE_VST3_BUNDLE or
    OXLADE_LV2_BUNDLE names another (the packaging test loads the installed copies). */
juce::String absoluteBundle (const char* variable, const char* builtPath)
{
    return juce::File (juce::SystemStats::getEnvironmentVariable (variable, builtPath)).getFullPathName();
}

juce::String vst3Bundle()
{
    return absoluteBundle ("OXLADE_VST3_BUNDLE", OXLADE_VST3_BUNDLE);
}

#ifdef OXLADE_LV2_BUNDLE
juce::String lv2Bundle()
{
    return absoluteBundle ("OXLADE_LV2_BUNDLE", OXLADE_LV2_BUNDLE);
}
#endif

/** What the VST3 host is given: the bundle folder, or on Windows the module inside it (JUCE
    7.0.5's Windows host loads a VST3 by its DLL path and does not look inside a bundle). */
juce::String vst3Module()
{
    const juce::File bundle (vst3Bundle());
#if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName()).getFullPathName();
#else
    return bundle.getFullPathName();
#endif
}

void setParam (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
        {
            param->setValueNotifyingHost (normalised);
            return;
        }
    ADD_FAILURE() << "no parameter named " << name;
}

float paramValue (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param->getValue();
    ADD_FAILURE() << "no parameter named " << name;
    return -1.0f;
}

/** The VST3 component state (what a VST3 host stores for the plug-in) inside JUCE's hosted state. */
std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& vst3)
{
    juce::MemoryBlock hosted;
    vst3.getStateInformation (hosted);
    std::vector<uint8_t> bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            juce::MemoryBlock data;
            if (data.fromBase64Encoding (component->getAllSubText()))
                bytes.assign (static_cast<const uint8_t*> (data.getData()), static_cast<const uint8_t*> (data.getData()) + data.getSize());
        }
    return bytes;
}

void runHostChecks (juce::AudioPluginFormat& format, const juce::String& bundle, bool parametersApplyAfterABlock)
{
    auto plugin = loadPlugin (format, bundle, 44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    // Parameters: our 49 (a wrapper may add its own program parameter). VST3 keeps our order;
    // LV2 hosts list ports in the order of the plug-in's description, so only the set is checked.
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 49);
    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));
    for (const char* name : { "Bypass", "Polarity", "Preset A/B", "LF Freq", "LMF Q", "Clipper Mode", "Drive", "M/S Stereo Mode", "LF Freq (R)", "HF Shelf (R)", "EQ In (R)", "Mode" })
        EXPECT_TRUE (names.contains (name)) << name;
    if (format.getName() == "VST3")
    {
        EXPECT_EQ (names[0], "Bypass");
        EXPECT_EQ (names[8], "LF Freq");
        EXPECT_EQ (names[24], "LMF Q");
        EXPECT_EQ (names[35], "LF Freq (R)");
        EXPECT_EQ (names[47], "EQ In (R)");
        EXPECT_EQ (names[48], "Mode");
    }

    // Buses.
    juce::AudioProcessor::BusesLayout monoToStereo, stereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (monoToStereo));
    EXPECT_TRUE (plugin->setBusesLayout (stereo));

    // Latency at 44.1 kHz (the wrapper reports it through the message loop), then processing
    // with -6 dB of output trim and the clipper off.
    plugin->prepareToPlay (44100.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    if (format.getName() == "VST3")
        EXPECT_EQ (plugin->getLatencySamples(), 32);

    setParam (*plugin, "Clipper Mode", 0.0f);
    setParam (*plugin, "Output Trim", (float) ((-6.0 + 24.0) / 48.0));
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double inSum = 0.0, outSum = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 512 + i) / 44100.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
            if (block >= 20)
                inSum += (double) v * v;
        }
        plugin->processBlock (buffer, midi);
        if (block >= 20)
            for (int i = 0; i < 512; ++i)
                outSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    EXPECT_NEAR (10.0 * std::log10 (outSum / inSum), -6.0, 0.1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (plugin->getLatencySamples(), 32); // LV2 reports latency through a port, after a block

    // State round trip into a fresh instance.
    setParam (*plugin, "LMF Gain", 0.8f);
    setParam (*plugin, "Oversample", 1.0f);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto second = loadPlugin (format, bundle, 44100.0, 512);
    ASSERT_NE (second, nullptr);
    second->setBusesLayout (stereo);
    second->prepareToPlay (44100.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    if (parametersApplyAfterABlock)
    {
        juce::AudioBuffer<float> b (2, 512);
        for (int i = 0; i < 4; ++i)
        {
            b.clear();
            second->processBlock (b, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
    }
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_TRUE (again == state) << "state did not restore bit-identically";

    // JUCE 7.0.5's LV2 host neither reads control values back from a restored plug-in nor stops
    // writing its own port values into it on every run, so the parameter and sound checks after
    // a restore are VST3's; for LV2 the restored state itself is what can be checked.
    if (parametersApplyAfterABlock)
    {
        plugin->releaseResources();
        second->releaseResources();
        return;
    }
    for (const char* name : { "LMF Gain", "Oversample", "Output Trim" })
        EXPECT_FLOAT_EQ (paramValue (*second, name), paramValue (*plugin, name)) << name;

    // Same input through both instances: same output once the restored one has faded in and
    // the ~2 Hz DC blocker, which carries each instance's own past through a restore, has
    // forgotten it (its memory falls by 1/e every 80 ms). What stays is the rounding of filters
    // that ran on different pasts, some 40 float steps at full scale: far below any setting
    // restored wrongly.
    juce::AudioBuffer<float> a (2, 512), b2 (2, 512);
    float maxDifference = 0.0f;
    for (int block = 0; block < 80; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                a.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (block * 512 + i) + ch));
        b2.makeCopyOf (a);
        plugin->processBlock (a, midi);
        second->processBlock (b2, midi);
        if (block >= 60)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    maxDifference = std::max (maxDifference, std::abs (a.getSample (ch, i) - b2.getSample (ch, i)));
    }
    EXPECT_LT (maxDifference, 1e-5f);

    plugin->releaseResources();
    second->releaseResources();
}

/** Opens the plug-in's editor in a window of the host, resizes it the way a host does and closes
    it, with audio running on another thread throughout. Needs a display (the tests run with a
    virtual one). */
void runEditorChecks (juce::AudioPluginFormat& format, const juce::String& bundle)
{
    auto plugin = loadPlugin (format, bundle, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    if (!plugin->hasEditor())
    {
        ADD_FAILURE() << format.getName() << ": no editor";
        return;
    }
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    plugin->setBusesLayout (stereo);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * (float) std::sin (0.07 * (blocks.load() * 256 + i)));
            plugin->processBlock (buffer, midi);
            ++blocks;
            juce::Thread::sleep (2);
        }
    });
    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        pump (400);
        // 100 % at first; reopened, the window keeps the scale it was left at (75 %).
        EXPECT_EQ (editor->getWidth(), round == 0 ? 1140 : 855) << format.getName();
        EXPECT_EQ (editor->getHeight(), round == 0 ? 686 : 514) << format.getName();

        // The host makes the window larger at the editor's proportions, then smaller.
        editor->setSize (1710, 1029);
        pump (300);
        EXPECT_EQ (editor->getWidth(), 1710) << format.getName();
        EXPECT_EQ (editor->getHeight(), 1029) << format.getName();
        editor->setSize (855, 514);
        pump (300);
        EXPECT_EQ (editor->getWidth(), 855) << format.getName();
        EXPECT_EQ (editor->getHeight(), 514) << format.getName();

        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        pump (200);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    plugin->releaseResources();
    plugin.reset(); // with its editor gone and queued work pending: must be clean
    pump (100);
}
} // namespace

TEST (Hosting, Vst3EditorOpensResizesAndCloses)
{
    juce::VST3PluginFormat format;
    runEditorChecks (format, vst3Module());
}

#if OXLADE_XTEST_POINTER
namespace
{
/** The host's side of "the project changed beyond the parameters": JUCE's VST3 host turns the
    plug-in's IComponentHandler2::setDirty, and its LV2 host a state:StateChanged notification,
    into this. */
struct ModifiedReports : juce::AudioProcessorListener
{
    std::atomic<int> count{ 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
};

// A person folds the curve open in the plug-in's own window (a click at the display, reaching
// the plug-in's window through the display server): the fold is saved with the state but is no
// parameter, so the plug-in tells the host once, and the host knows to offer saving the project.
// Opening the editor and the host's own restore tell it nothing. Blocks run throughout, as in a
// host (LV2 plug-ins send the notification with the blocks they process).
void checkEditorEditMarksTheProjectModified (juce::AudioPluginFormat& format, const juce::String& id)
{
    auto plugin = loadPlugin (format, id, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    plugin->setBusesLayout (stereo);
    plugin->prepareToPlay (48000.0, 256);
    ModifiedReports reports;
    plugin->addListener (&reports);
    std::atomic<bool> running{ true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            juce::Thread::sleep (2);
        }
    });
    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto waitFor = [&] (auto&& done) {
        for (int i = 0; i < 400 && !done(); ++i)
            pump (50);
        return done();
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    EXPECT_TRUE (waitFor ([&] { return editor->getWidth() == 1140 && editor->getHeight() == 686; }));
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    pump (300);
    EXPECT_EQ (reports.count.load(), 0);

    const auto toggle = oxlade::EditorLayout::forFold (false, true).place (1140, 686).curveToggle.getCentre();
    const auto at = editor->getScreenPosition() + toggle;
    EXPECT_TRUE (oxlade::test::fakePointerClick (at.x, at.y, 1));
    // The click has landed once the window has grown by the curve.
    EXPECT_TRUE (waitFor ([&] { return editor->getHeight() > 686 && reports.count.load() > 0; }));
    pump (300); // and it is reported once, not again as the window settles
    EXPECT_EQ (reports.count.load(), 1);

    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
    running = false;
    audio.join();
    plugin->removeListener (&reports);
    plugin->releaseResources();
}
} // namespace

TEST (Hosting, Vst3EditorEditMarksTheProjectModified)
{
    juce::VST3PluginFormat format;
    checkEditorEditMarksTheProjectModified (format, vst3Module());
}

#endif

TEST (Hosting, Vst3EditorOpenUnderRandomAutomation)
{
    // Every parameter automated at random from a thread of its own while audio runs on another
    // and the editor's timer refreshes its panels: no assertion, crash or lock-up.
    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format, vst3Module(), 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 }, changes{ 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (blocks.load() * 256 + i)));
            plugin->processBlock (buffer, midi);
            ++blocks;
            juce::Thread::sleep (1);
        }
    });
    std::thread automation ([&] {
        juce::Random random (1234);
        const auto params = plugin->getParameters();
        while (running.load())
        {
            auto* param = params[random.nextInt (params.size())];
            if (param != plugin->getBypassParameter())
                param->setValueNotifyingHost (random.nextFloat());
            ++changes;
            juce::Thread::sleep (1);
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // However fast the machine: the editor's timer runs while 300 blocks are processed and 1000
    // changes are made (a lock-up ends the wait after two minutes, as a failure).
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;
    while ((blocks.load() < 300 || changes.load() < 1000) && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    running = false;
    automation.join();
    audio.join();
    EXPECT_GE (blocks.load(), 300) << "the audio thread stopped making progress";
    EXPECT_GE (changes.load(), 1000) << "the automation thread stopped making progress";
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    plugin->releaseResources();
    plugin.reset();
}

#if JUCE_PLUGINHOST_LV2
TEST (Hosting, Lv2EditorOpensResizesAndCloses)
{
    juce::LV2PluginFormat format;
    const juce::File bundle (lv2Bundle());
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    runEditorChecks (format, "https://harlund.audio/plugins/oxlade");
}
#endif

TEST (Hosting, Vst3BundleLoadsAndBehaves)
{
    juce::VST3PluginFormat format;
    runHostChecks (format, vst3Module(), false);
}

#if JUCE_PLUGINHOST_LV2
TEST (Hosting, Lv2BundleLoadsAndBehaves)
{
    // LV2 plug-ins are identified by URI: scan the folder holding our bundle, then load by URI.
    juce::LV2PluginFormat format;
    const juce::File bundle (lv2Bundle());
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    ASSERT_TRUE (uris.contains ("https://harlund.audio/plugins/oxlade")) << uris.joinIntoString (", ");
    runHostChecks (format, "https://harlund.audio/plugins/oxlade", true);
}
#endif

// A host restores state on its own thread right after "Preset A/B" moved on another; inside the
// plug-in the deferred slot switch runs on JUCE's own message thread. Every restore must win,
// nothing may crash, with and without blocks being processed meanwhile.
namespace
{
/** The slot a state saved now names as active: the slot in force, not a "Preset A/B" move whose
    switch is still queued inside the plug-in. */
bool savedSlotIsB (juce::AudioPluginInstance& vst3)
{
    const auto bytes = vst3ComponentState (vst3);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.data(), (int) bytes.size()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "presetAB")
                return param->getDoubleAttribute ("value") > 0.5;
    ADD_FAILURE() << "no \"Preset A/B\" in the saved state";
    return false;
}

/** Polls until done() holds. Only a behaviour that never comes fails (after a minute): this
    waits for an event, it does not time one. */
template <typename Done>
void waitUntil (Done&& done, const char* what)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
        {
            ADD_FAILURE() << "never happened: " << what;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

/** Returns once a second instance (the witness) has switched slots twice, each asked for now and
    seen: its message thread has begun a whole round of polling the instances' queued work after
    this call, so whatever any instance had queued before it has run. */
void witnessQueuedWork (juce::AudioPluginInstance& witness, juce::AudioProcessorParameter& witnessAB)
{
    for (const bool slotB : { true, false })
    {
        witnessAB.setValueNotifyingHost (slotB ? 1.0f : 0.0f);
        waitUntil ([&] { return savedSlotIsB (witness) == slotB; }, "the witness's switch");
    }
}

/** Counts the changes of one hosted parameter reported on threads other than the one that made
    this: the edits the plug-in makes on its own message thread. */
struct EditsFromThePlugin : juce::AudioProcessorParameter::Listener
{
    const std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<int> count{ 0 };

    void parameterValueChanged (int, float) override
    {
        if (std::this_thread::get_id() != hostThread)
            ++count;
    }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST (Hosting, Vst3RestoreRacingPresetABSwitch)
{
    juce::VST3PluginFormat format;
    auto load = [&format] {
        auto p = loadPlugin (format, vst3Module(), 48000.0, 256);
        if (p != nullptr)
        {
            juce::AudioProcessor::BusesLayout stereo;
            stereo.inputBuses.add (juce::AudioChannelSet::stereo());
            stereo.outputBuses.add (juce::AudioChannelSet::stereo());
            p->setBusesLayout (stereo);
            p->prepareToPlay (48000.0, 256);
        }
        return p;
    };
    auto named = [] (juce::AudioPluginInstance& p, const juce::String& name) -> juce::AudioProcessorParameter* {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    };
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* presetAB = named (*plugin, "Preset A/B");
    auto* lmfGain = named (*plugin, "LMF Gain");
    ASSERT_NE (presetAB, nullptr);
    ASSERT_NE (lmfGain, nullptr);

    // Paused, JUCE's host hands a move made on another thread to the plug-in only when it next
    // flushes its parameter queue on its message thread (this one), as it does first thing in
    // every save and restore; the plug-in then switches slots on its own message thread. So the
    // host-side race only decides which restore hands the move over, and the orders that matter
    // inside the plug-in are brought about in turn, each one confirmed:
    //  - switched first: the move handed over by a save, and the switch seen in the saved state
    //    before the restore;
    //  - queued at the restore: the move handed over by the restore itself, just before the
    //    plug-in's state is replaced, and no edit of the switch reported before the restore
    //    returned (should the plug-in get to it in between, the round counts as switched first).
    // Slot B holds a gain no round saves in slot A, so a switch shows as an edit of "LMF Gain"
    // the plug-in reports from its own thread.
    {
        SCOPED_TRACE ("paused");
        presetAB->setValueNotifyingHost (1.0f);
        waitUntil ([&] { return savedSlotIsB (*plugin); }, "the switch to slot B");
        lmfGain->setValueNotifyingHost (1.0f);
        presetAB->setValueNotifyingHost (0.0f);
        waitUntil ([&] { return !savedSlotIsB (*plugin); }, "the switch back to slot A");

        // A second instance witnesses the plug-in's message thread: it polls the instances'
        // queued work in the order they were made, each under its state lock, one round after
        // another. A switch of the witness asked for after the restore and seen, then a second
        // one seen, means a whole round began after the restore: whatever the first instance
        // had queued has run.
        auto witness = load();
        ASSERT_NE (witness, nullptr);
        auto* witnessAB = named (*witness, "Preset A/B");
        ASSERT_NE (witnessAB, nullptr);
        auto queuedWorkHasRun = [&] { witnessQueuedWork (*witness, *witnessAB); };

        EditsFromThePlugin switchEdits;
        lmfGain->addListener (&switchEdits);
        int lost = 0, switchedFirst = 0, queuedAtRestore = 0;
        juce::MemoryBlock state;
        for (int i = 0; i < 100; ++i)
        {
            lmfGain->setValueNotifyingHost ((float) (i % 7) / 8.0f);
            plugin->getStateInformation (state);
            std::thread ([&] { presetAB->setValueNotifyingHost (1.0f); }).join();
            if (i % 2 == 0)
            {
                waitUntil ([&] { return savedSlotIsB (*plugin); }, "the switch before the restore");
                ++switchedFirst;
            }
            const int editsBeforeRestore = switchEdits.count.load();
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            const int editsAfterRestore = switchEdits.count.load();
            if (i % 2 == 1)
                ++(editsAfterRestore == editsBeforeRestore ? queuedAtRestore : switchedFirst);

            // Once everything queued has run, the restore holds and the plug-in made no switch.
            queuedWorkHasRun();
            juce::MemoryBlock now;
            plugin->getStateInformation (now);
            lost += (now == state && presetAB->getValue() == 0.0f && switchEdits.count.load() == editsAfterRestore) ? 0 : 1;
        }
        lmfGain->removeListener (&switchEdits);
        EXPECT_EQ (lost, 0);
        EXPECT_EQ (switchedFirst + queuedAtRestore, 100);
        EXPECT_GE (switchedFirst, 50);
        EXPECT_GE (queuedAtRestore, 1);
        witness->releaseResources();
    }

    // While blocks are processed, a fresh instance: its slot B is empty, so a switch changes no
    // value but "Preset A/B". (With settings in slot B a switch that ran just before a restore
    // reports their values to the host, which hands them to the plug-in with the blocks after
    // the restore, over the restored ones.)
    plugin->releaseResources();
    plugin = load();
    ASSERT_NE (plugin, nullptr);
    presetAB = named (*plugin, "Preset A/B");
    ASSERT_NE (presetAB, nullptr);
    {
        SCOPED_TRACE ("while processing");
        std::atomic<bool> stop{ false };
        std::atomic<long> blocksDone{ 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> b (2, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                b.clear();
                plugin->processBlock (b, midi);
                ++blocksDone;
            }
        });
        // While blocks are processed, JUCE's VST3 host hands a parameter change to the plug-in
        // with the next block it starts. Two more blocks finished make sure a change made before
        // has reached the plug-in (whose slot switch may then still be queued on its own message
        // thread), so each restore below meets the interleaving it is meant to: a switch pending
        // inside the plug-in, not a host block still in flight with the move.
        auto blocksPass = [&] {
            const long target = blocksDone.load() + 2;
            while (blocksDone.load() < target)
                std::this_thread::yield();
        };

        int lost = 0;
        juce::MemoryBlock state;
        // The setting is saved once: a move that lands after a restore (the host may deliver it
        // then, as automation) would otherwise be saved with the next setting and hide in it.
        setParam (*plugin, "LMF Gain", 0.8f);
        blocksPass();
        plugin->getStateInformation (state);
        for (int i = 0; i < 300; ++i)
        {
            // "Preset A/B" moved on another thread, then the saved state restored on this one.
            std::thread other ([&] { presetAB->setValueNotifyingHost (1.0f); });
            const bool movedBefore = i % 2 == 0;
            if (movedBefore)
            {
                other.join();
                blocksPass();
            }
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            if (other.joinable())
                other.join();
            // A move racing the restore may land after it; once it has reached the plug-in the
            // state is restored again, and that restore must hold.
            if (!movedBefore)
            {
                blocksPass();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                plugin->setStateInformation (state.getData(), (int) state.getSize());
            }
            // Anything the host still hands over comes with the next blocks; the plug-in's message
            // thread gets time to run anything deferred. The restore holds.
            blocksPass();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            juce::MemoryBlock now;
            plugin->getStateInformation (now);
            lost += (now == state && presetAB->getValue() == 0.0f) ? 0 : 1;
        }
        stop.store (true);
        audio.join();
        EXPECT_EQ (lost, 0);

        // Settled (anything deferred has run, and the host's own queued messages about parameter
        // values have been handled on this thread): the restored state holds.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        juce::MemoryBlock now;
        plugin->getStateInformation (now);
        EXPECT_TRUE (now == state);
        EXPECT_EQ (presetAB->getValue(), 0.0f);
    }
    plugin->releaseResources();

#if !JUCE_WINDOWS
    // (Not in the Windows build under wine: its hundreds of rounds wait on the plug-in's message
    // thread, which wine makes slow; the plug-in's code is the same.)
    // While blocks are processed, with slot B holding settings of its own: the switch reports
    // them, and JUCE's host hands each report back to the plug-in with the next block it starts.
    // The blocks run one at a time when the test asks, so the restore lands at each moment in
    // turn: with the move still queued for the host's next block (the restore hands it over
    // first, through the controller, so the block brings it a second time), with the move
    // handed over and the switch racing the restore, with the switch done and its reports not
    // yet back, and with the reports back.
    plugin = load();
    ASSERT_NE (plugin, nullptr);
    presetAB = named (*plugin, "Preset A/B");
    lmfGain = named (*plugin, "LMF Gain");
    ASSERT_NE (presetAB, nullptr);
    ASSERT_NE (lmfGain, nullptr);
    {
        SCOPED_TRACE ("while processing, slot B with settings of its own");
        std::atomic<bool> stop{ false };
        std::atomic<long> blocksAsked{ 0 }, blocksDone{ 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> b (2, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                if (blocksDone.load() == blocksAsked.load())
                {
                    std::this_thread::yield();
                    continue;
                }
                b.clear();
                plugin->processBlock (b, midi);
                ++blocksDone;
            }
        });
        auto runBlocks = [&] (int n) {
            blocksAsked += n;
            while (blocksDone.load() != blocksAsked.load())
                std::this_thread::yield();
        };
        auto witness = load();
        ASSERT_NE (witness, nullptr);
        auto* witnessAB = named (*witness, "Preset A/B");
        ASSERT_NE (witnessAB, nullptr);
        auto queuedWorkHasRun = [&] { witnessQueuedWork (*witness, *witnessAB); };
        auto switchTo = [&] (bool slotB) {
            presetAB->setValueNotifyingHost (slotB ? 1.0f : 0.0f);
            runBlocks (1);
            waitUntil ([&] { return savedSlotIsB (*plugin) == slotB; }, "a switch");
            runBlocks (2);
        };
        switchTo (true);
        lmfGain->setValueNotifyingHost (0.2f);
        runBlocks (2);
        switchTo (false);
        lmfGain->setValueNotifyingHost (0.8f);
        runBlocks (2);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        constexpr int phases = 4;
        int lost[phases] = {};
        for (int i = 0; i < 300; ++i)
        {
            const int phase = i % phases;
            std::thread ([&] { presetAB->setValueNotifyingHost (1.0f); }).join();
            if (phase >= 1)
                runBlocks (1);
            if (phase >= 2)
                waitUntil ([&] { return savedSlotIsB (*plugin); }, "the switch before the restore");
            if (phase >= 3)
                runBlocks (2);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            // Everything the host still holds comes back with the next blocks, and anything the
            // plug-in had queued runs: the restored state holds, whole.
            runBlocks (2);
            queuedWorkHasRun();
            runBlocks (2);
            juce::MemoryBlock now;
            plugin->getStateInformation (now);
            lost[phase] += (now == state && presetAB->getValue() == 0.0f) ? 0 : 1;
        }
        stop.store (true);
        audio.join();
        for (int phase = 0; phase < phases; ++phase)
            EXPECT_EQ (lost[phase], 0) << "restore landing in phase " << phase;
        witness->releaseResources();
    }
    plugin->releaseResources();
#endif
}

#if JUCE_PLUGINHOST_LV2
namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (juce::LV2PluginFormat& format, double rate, int block)
{
    const juce::File bundle (lv2Bundle());
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    auto plugin = loadPlugin (format, "https://harlund.audio/plugins/oxlade", rate, block);
    if (plugin != nullptr)
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        plugin->setBusesLayout (stereo);
        plugin->prepareToPlay (rate, block);
    }
    return plugin;
}

juce::AudioProcessorParameter* findParam (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

/** The plug-in's own parameter values inside an LV2 host's saved state (JUCE stores the
    processor's state as a string property in the LV2 state). */
juce::StringPairArray pluginValuesInLv2State (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock lv2State;
    p.getStateInformation (lv2State);
    const auto turtle = lv2State.toString();
    const auto afterKey = turtle.fromFirstOccurrenceOf ("StateString>", false, false);
    const auto text = afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock data;
    juce::StringPairArray values;
    if (!data.fromBase64Encoding (text))
    {
        ADD_FAILURE() << "no plug-in state in the LV2 state";
        return values;
    }
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values.set (param->getStringAttribute ("id"), param->getStringAttribute ("value"));
    return values;
}

void runSilentBlocks (juce::AudioPluginInstance& p, int blocks, int size)
{
    juce::AudioBuffer<float> b (2, size);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        b.clear();
        p.processBlock (b, midi);
    }
}
} // namespace

// An LV2 host that builds a menu from a choice parameter's listed values must select the mode
// each entry names: the value listed with a label is the value that selects it.
TEST (Hosting, Lv2ChoiceLabelsSelectTheModesTheyName)
{
    juce::LV2PluginFormat format;
    auto plugin = loadLv2 (format, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    struct Choice
    {
        const char* name;
        const char* id;
        juce::StringArray labels;
    };
    const Choice choices[] = {
        { "Style", "styleA", { "Style B", "Style A", "Style BA" } },
        { "Clipper Mode", "clipper", { "OFF", "Practical", "Accurate" } },
        { "Oversample", "oversample", { "x1", "x2", "x4" } },
        { "Hybrid", "hybridMode", { "OFF", "Hybrid", "Boost Hybrid" } },
        { "Mode", "mode", { "Standard", "Hybrid" } },
    };
    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.name);
        auto* param = findParam (*plugin, choice.name);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getAllValueStrings(), choice.labels);
        // Every label, in an order that moves the value both ways.
        for (const int index : { 2, 0, 1, 2, 1, 0 })
        {
            if (index >= choice.labels.size())
                continue;
            const auto& label = choice.labels[index];
            param->setValueNotifyingHost (param->getValueForText (label));
            runSilentBlocks (*plugin, 2, 256); // the host sends the change with the next block
            EXPECT_EQ (param->getText (param->getValue(), 100), label);
            EXPECT_EQ (pluginValuesInLv2State (*plugin)[choice.id].getIntValue(), index) << label;
        }
    }
    plugin->releaseResources();
}

// jalv stops calling run() while it restores a preset or state and then resumes. It restores
// from its UI thread: with the plug-in's editor open that thread drives the plug-in's message
// loop, without it the plug-in's own message thread runs beside it. Either way the restored
// settings must be in force once processing resumes, as they are when a host restores while
// audio runs.
class Lv2PausedRestore : public ::testing::TestWithParam<bool>
{
};

TEST_P (Lv2PausedRestore, TakesEffectWhenProcessingResumes)
{
    const bool withEditor = GetParam();
    juce::LV2PluginFormat format;
    auto plugin = loadLv2 (format, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    auto* trim = findParam (*plugin, "Output Trim");
    auto* clipper = findParam (*plugin, "Clipper Mode");
    ASSERT_TRUE (trim != nullptr && clipper != nullptr);
    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (withEditor)
    {
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        pump (300);
    }

    clipper->setValueNotifyingHost (clipper->getValueForText ("OFF"));
    trim->setValueNotifyingHost ((float) ((-12.0 + 24.0) / 48.0));
    runSilentBlocks (*plugin, 4, 256);
    pump (50);
    ASSERT_EQ (pluginValuesInLv2State (*plugin)["outputTrim"].getDoubleValue(), -12.0);
    juce::MemoryBlock quiet;
    plugin->getStateInformation (quiet);

    trim->setValueNotifyingHost (0.5f); // 0 dB
    runSilentBlocks (*plugin, 4, 256);
    pump (50);
    ASSERT_EQ (pluginValuesInLv2State (*plugin)["outputTrim"].getDoubleValue(), 0.0);

    // Paused: no block runs while the state is restored (with the editor open, on the thread
    // that runs the plug-in's message loop; otherwise on a thread of the host's own).
    if (withEditor)
    {
        plugin->setStateInformation (quiet.getData(), (int) quiet.getSize());
        pump (100);
    }
    else
    {
        std::thread restorer ([&] { plugin->setStateInformation (quiet.getData(), (int) quiet.getSize()); });
        restorer.join();
    }

    // Resumed: the restored trim holds and is what the audio gets.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    double inSum = 0.0, outSum = 0.0;
    for (int block = 0; block < 60; ++block)
    {
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 256 + i) / 48000.0));
        if (block >= 30)
            for (int i = 0; i < 256; ++i)
                inSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        plugin->processBlock (buffer, midi);
        if (block >= 30)
            for (int i = 0; i < 256; ++i)
                outSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    EXPECT_EQ (pluginValuesInLv2State (*plugin)["outputTrim"].getDoubleValue(), -12.0);
    EXPECT_NEAR (10.0 * std::log10 (outSum / inSum), -12.0, 0.1);
    if (editor != nullptr)
    {
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        pump (100);
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Hosting, Lv2PausedRestore, ::testing::Values (false, true), [] (const auto& info) { return info.param ? "EditorOpen" : "NoEditor"; });
#endif // JUCE_PLUGINHOST_LV2

//==============================================================================
// The CLAP plug-in beside the VST3 (our own CLAP host, tests/clap/ClapHost.h): the same parameter
// IDs and texts, the same output for the same settings and automation, states that load both ways.

#if !JUCE_WINDOWS
namespace
{
namespace clap = oxlade::test::clap;

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::VST3PluginFormat& format, double rate, int block, bool doublePrecision = false)
{
    auto plugin = loadPlugin (format, vst3Module(), rate, block);
    if (plugin != nullptr)
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        plugin->setBusesLayout (stereo);
        plugin->setProcessingPrecision (doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        plugin->prepareToPlay (rate, block);
    }
    return plugin;
}

void setVst3ComponentState (juce::AudioPluginInstance& vst3, const std::vector<uint8_t>& bytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    vst3.setStateInformation (hosted.getData(), (int) hosted.getSize());
}

/** The CLAP plain value of a normalised value (stepped parameters count in steps). */
double plainValue (const clap_param_info_t& info, float normalised)
{
    return (info.flags & CLAP_PARAM_IS_STEPPED) ? std::round (normalised * info.max_value) : (double) normalised;
}

struct Automation
{
    int time; ///< sample of the input at which the change is made
    const char* id;
    float normalised;
};
} // namespace

TEST (CrossFormat, ClapParametersAreTheVst3Parameters)
{
    juce::VST3PluginFormat format;
    auto vst3 = loadVst3 (format, 48000.0, 256);
    ASSERT_NE (vst3, nullptr);
    clap::ClapModule module (clap::modulePath());
    ASSERT_TRUE (module.isLoaded()) << module.error;
    clap::TestHost host;
    clap::Instance plugin (module, host);
    ASSERT_EQ (plugin.parameterCount(), 49u);
    const auto& params = vst3->getParameters();
    ASSERT_GE (params.size(), 49);

    juce::Random random (3);
    for (uint32_t i = 0; i < 49; ++i)
    {
        const auto info = plugin.parameterInfo (i);
        auto* p = params[(int) i];
        SCOPED_TRACE (info.name);
        // The ID a VST3 host sees, as JUCE's VST3 host shows it (a decimal number).
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID(), juce::String (info.id));
        EXPECT_EQ (p->getName (256), juce::String (info.name));
        for (const float v : { 0.0f, 1.0f, p->getDefaultValue(), random.nextFloat() })
        {
            // Stepped parameters hold step values: the VST3 is asked for the one CLAP rounds to.
            const double plain = plainValue (info, v);
            const float normalised = (info.flags & CLAP_PARAM_IS_STEPPED) ? (float) (plain / info.max_value) : v;
            EXPECT_EQ (juce::String (plugin.text (info.id, plain)), p->getText (normalised, 256)) << v;
        }
    }
    vst3->releaseResources();
}

// Settings and automation (changes inside blocks, switches that fade, bypass) rendered through
// the CLAP (events at their sample offsets) and through the VST3 (JUCE's host, the block split
// at every change, as a host with sample-accurate automation does): the same samples, at 32 and
// at 64 bits.
class CrossFormatRender : public ::testing::TestWithParam<bool>
{
};

TEST_P (CrossFormatRender, SameAutomationSameSamples)
{
    const bool doublePrecision = GetParam();
    const double rate = 44100.0;
    const int block = 512, length = 44100;
    const Automation automation[] = {
        { 0, "mode", 1.0f },
        { 0, "hybridMode", 0.5f },
        { 0, "drive", 0.6f },
        { 0, "lmfGain", 0.7f },
        { 0, "clipper", 1.0f },
        { 0, "clipperDrive", 0.6f },
        { 0, "oversample", 0.5f },
        { 3000, "lmfGain", 0.9f },
        { 7001, "outputTrim", 0.4f },
        { 11111, "msStereoMode", 0.0f },
        { 16384, "hfGain", 0.2f },
        { 20000, "eqOn", 0.0f },
        { 25000, "eqOn", 1.0f },
        { 30011, "hmfFreq", 0.8f },
        { 33333, "bypass", 1.0f },
        { 38001, "bypass", 0.0f },
    };

    // The same programme for both: a sweep on the left, noise and a low tone on the right.
    juce::AudioBuffer<double> input (2, length);
    juce::Random random (11);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        input.setSample (0, i, 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * (60.0 * t + 2000.0 * t * t)));
        input.setSample (1, i, 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t) + 0.2 * (random.nextDouble() * 2.0 - 1.0));
    }
    if (!doublePrecision) // both formats get the same float samples
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample (ch, i, (double) (float) input.getSample (ch, i));

    // VST3.
    juce::VST3PluginFormat format;
    auto vst3 = loadVst3 (format, rate, block, doublePrecision);
    ASSERT_NE (vst3, nullptr);
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    for (auto* p : vst3->getParameters())
        byId[dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID()] = p;
    juce::AudioBuffer<double> vst3Out (2, length);
    {
        juce::AudioBuffer<float> f32 (2, length);
        f32.makeCopyOf (input);
        vst3Out.makeCopyOf (input);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int pos = 0; pos < length;)
        {
            while (next < std::size (automation) && automation[next].time <= pos)
            {
                byId[juce::String (clap::vst3Id (automation[next].id))]->setValueNotifyingHost (automation[next].normalised);
                ++next;
            }
            int n = std::min (block - pos % block, length - pos);
            if (next < std::size (automation))
                n = std::min (n, automation[next].time - pos);
            if (doublePrecision)
            {
                juce::AudioBuffer<double> part (vst3Out.getArrayOfWritePointers(), 2, pos, n);
                vst3->processBlock (part, midi);
            }
            else
            {
                juce::AudioBuffer<float> part (f32.getArrayOfWritePointers(), 2, pos, n);
                vst3->processBlock (part, midi);
            }
            pos += n;
        }
        if (!doublePrecision)
            vst3Out.makeCopyOf (f32);
    }
    vst3->releaseResources();

    // CLAP: whole blocks, every change an event at its offset.
    clap::ClapModule module (clap::modulePath());
    ASSERT_TRUE (module.isLoaded()) << module.error;
    clap::TestHost host;
    clap::Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (rate, (uint32_t) block));
    EXPECT_EQ (plugin.latency->get (plugin.plugin), 32u);
    std::map<clap_id, clap_param_info_t> infos;
    for (uint32_t i = 0; i < plugin.parameterCount(); ++i)
    {
        const auto info = plugin.parameterInfo (i);
        infos[info.id] = info;
    }
    std::vector<std::vector<double>> io64 (2, std::vector<double> ((size_t) length));
    std::vector<std::vector<float>> io32 (2, std::vector<float> ((size_t) length));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            io64[(size_t) ch][(size_t) i] = input.getSample (ch, i);
            io32[(size_t) ch][(size_t) i] = (float) input.getSample (ch, i);
        }
    for (int pos = 0; pos < length; pos += block)
    {
        const int n = std::min (block, length - pos);
        clap::EventList events;
        for (const auto& a : automation)
            if (a.time >= pos && a.time < pos + n)
            {
                const auto id = clap::vst3Id (a.id);
                events.addValue ((uint32_t) (a.time - pos), id, plainValue (infos[id], a.normalised));
            }
        if (doublePrecision)
            plugin.process (io64, (uint32_t) pos, (uint32_t) n, pos % 2 == 0, &events);
        else
            plugin.process (io32, (uint32_t) pos, (uint32_t) n, pos % 2 == 0, &events);
    }

    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const double c = doublePrecision ? io64[(size_t) ch][(size_t) i] : (double) io32[(size_t) ch][(size_t) i];
            differing += c != vst3Out.getSample (ch, i) ? 1 : 0;
        }
    EXPECT_EQ (differing, 0) << "samples differ between the CLAP and the VST3";
    // The automation was heard: the output is not the input.
    EXPECT_GT (std::abs (vst3Out.getSample (0, 30000) - input.getSample (0, 30000)), 1e-4);
}

INSTANTIATE_TEST_SUITE_P (CrossFormat, CrossFormatRender, ::testing::Values (false, true), [] (const auto& info) { return info.param ? "Double" : "Float"; });

// A state saved by the VST3 loads in the CLAP and the reverse: the same bytes, the same values.
TEST (CrossFormat, StatesLoadBothWays)
{
    juce::VST3PluginFormat format;
    clap::ClapModule module (clap::modulePath());
    ASSERT_TRUE (module.isLoaded()) << module.error;
    clap::TestHost host;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (2, 256);

    auto compareValues = [] (juce::AudioPluginInstance& vst3, clap::Instance& plugin) {
        for (uint32_t i = 0; i < 49; ++i)
        {
            const auto info = plugin.parameterInfo (i);
            EXPECT_EQ (plugin.value (info.id), plainValue (info, vst3.getParameters()[(int) i]->getValue())) << info.name;
        }
    };

    // VST3 -> CLAP.
    {
        auto vst3 = loadVst3 (format, 48000.0, 256);
        ASSERT_NE (vst3, nullptr);
        std::map<juce::String, juce::AudioProcessorParameter*> byId;
        for (auto* p : vst3->getParameters())
            byId[dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID()] = p;
        for (const auto& [id, v] : { std::pair<const char*, float>{ "lmfGain", 0.8f }, { "oversample", 1.0f }, { "clipper", 0.0f }, { "lecfFreq", 0.35f }, { "stereoLink", 0.0f } })
            byId[juce::String (clap::vst3Id (id))]->setValueNotifyingHost (v);
        silence.clear();
        vst3->processBlock (silence, midi);
        const auto saved = vst3ComponentState (*vst3);
        ASSERT_GT (saved.size(), 100u);

        clap::Instance plugin (module, host);
        ASSERT_TRUE (plugin.load (saved));
        std::vector<uint8_t> again;
        ASSERT_TRUE (plugin.save (again));
        EXPECT_TRUE (again == saved) << clap::describe (again) << "\n"
                                     << clap::describe (saved);
        compareValues (*vst3, plugin);
        vst3->releaseResources();
    }

    // CLAP -> VST3.
    {
        clap::Instance plugin (module, host);
        clap::EventList settings;
        settings.addValue (0, clap::vst3Id ("hfGain"), 0.1);
        settings.addValue (0, clap::vst3Id ("hybridMode"), 2.0);
        settings.addValue (0, clap::vst3Id ("inputTrim"), 0.6);
        settings.addValue (0, clap::vst3Id ("eqOnB"), 0.0);
        plugin.flush (&settings, nullptr);
        std::vector<uint8_t> saved;
        ASSERT_TRUE (plugin.save (saved));

        auto vst3 = loadVst3 (format, 48000.0, 256);
        ASSERT_NE (vst3, nullptr);
        setVst3ComponentState (*vst3, saved);
        silence.clear();
        vst3->processBlock (silence, midi);
        EXPECT_TRUE (vst3ComponentState (*vst3) == saved);
        compareValues (*vst3, plugin);
        vst3->releaseResources();
    }
}
#endif // !JUCE_WINDOWS
