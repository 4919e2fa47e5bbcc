// The editor beside a running audio thread: opening, ticking, painting and closing it never makes
// processBlock allocate; tearing down an instance with its editor open leaves nothing behind that
// runs later.

#include "../core/AllocationGuard.h"
#include "EditorTestAccess.h"

#include <atomic>
#include <thread>

using namespace oxlade;
using oxlade::test::drainMessages;

TEST (EditorLifetime, OpeningAndClosingTheEditorKeepsProcessBlockAllocationFree)
{
    // Under the sanitizers allocations are not counted; the threads still run (ThreadSanitizer
    // watches them in the test command).
    OxladeEQProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.ui.uiEqCurveExpanded = true; // the analyser feed switches on and off with the editor

    std::atomic<bool> running{ true };
    std::atomic<size_t> allocations{ 0 };
    std::atomic<int> blocks{ 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        // One block outside the count: first-use set-up of thread-local state.
        buffer.clear();
        processor.processBlock (buffer, midi);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
            oxlade::test::AllocationGuard guard;
            processor.processBlock (buffer, midi);
            allocations += guard.count() + guard.locks(); // allocations and blocking locks
            ++blocks;
        }
    });

    // Under ThreadSanitizer a full paint takes seconds: two rounds there (one with the curve view
    // toggled, one without) are what its race checks need.
#if defined(__SANITIZE_THREAD__)
    const int rounds = 2;
#else
    const int rounds = 6;
#endif
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<OxladeEQEditor> editor (dynamic_cast<OxladeEQEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        for (int tick = 0; tick < 20; ++tick)
            editor->timerCallback();
        if (round % 2 == 1)
            editor->toggleEqCurve();
        (void) editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        drainMessages();
    }

    // Let the audio thread run on while the last editor is gone.
    const int target = blocks.load() + 20;
    while (blocks.load() < target)
        std::this_thread::yield();
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 20);
    if (oxlade::test::allocationCountingAvailable())
    {
        EXPECT_EQ (allocations.load(), 0u);
    }
    processor.releaseResources();
}

TEST (EditorLifetime, InstanceTornDownWithItsEditorOpenLeavesNothingPending)
{
    // The way a host closes a project with the window open: the editor goes, then the processor,
    // in the same message-loop turn, while the editor still has work queued (an aspect correction,
    // a value-editor commit) and the processor an asynchronous parameter update.
    auto processor = std::make_unique<OxladeEQProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    std::unique_ptr<OxladeEQEditor> editor (dynamic_cast<OxladeEQEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    auto knob = std::make_unique<KnobComponent> (KnobComponent::gainType);
    editor->addAndMakeVisible (*knob);
    knob->setBounds (100, 100, 80, 80);
    KnobTestAccess::openValueEditor (*knob);

    editor->setSize (1140, 730); // off-ratio: a correction is queued
    std::thread host ([&] { processor->parameters.getParameter ("lfStep")->setValueNotifyingHost (0.5f); });
    host.join(); // a change from another thread: the processor queues its own update

    for (int tick = 0; tick < 5; ++tick)
        editor->timerCallback();

    knob.reset();
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor->releaseResources();
    processor.reset();
    drainMessages(); // under AddressSanitizer: no queued task may touch the freed objects
}

// The editor's timer and paints on the message loop (running on a thread of its own, as JUCE 7
// runs it inside a plug-in on Linux) while an audio thread processes, a host thread automates
// every kind of control and the host's own thread saves, restores, switches slots and loads
// presets. Run under ThreadSanitizer by the test command; here it must simply end well.
TEST (Threads, EditorTimerBesideAudioAutomationAndHostRestores)
{
    OxladeEQProcessor processor (InstanceOptions{ false, false });
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (44100.0, 128);
    processor.prepareToPlay (44100.0, 128);
    processor.ui.uiEqCurveExpanded = true;
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    std::atomic<bool> stop{ false };
    std::atomic<size_t> allocationsAndLocks{ 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        for (int n = 0; !stop.load(); ++n)
        {
            for (int i = 0; i < 128; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (n * 128 + i) + (float) ch));
            oxlade::test::AllocationGuard guard;
            processor.processBlock (block, midi);
            if (n > 0) // the first block sets up thread-local state
                allocationsAndLocks += guard.count() + guard.locks();
        }
    });
    std::thread automation ([&] {
        juce::Random r (5);
        auto& params = processor.getParameters();
        while (!stop.load())
        {
            auto* param = params[r.nextInt (params.size())];
            if (param != processor.getBypassParameter())
                param->setValueNotifyingHost (r.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    {
        oxlade::test::ScopedMessageThread loop;
        std::unique_ptr<OxladeEQEditor> editor;
        juce::MessageManager::callAsync ([&] {
            editor.reset (dynamic_cast<OxladeEQEditor*> (processor.createEditorIfNeeded()));
            editor->setSize (1140, 1044);
        });
        loop.sync();
        ASSERT_NE (editor, nullptr);

        for (int i = 0; i < 40; ++i)
        {
            juce::MessageManager::callAsync ([&, i] {
                editor->timerCallback();
                (void) editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.5f);
                if (i % 4 == 0)
                    processor.switchToSlot (!processor.isSlotBActive());
                if (i % 10 == 5)
                    processor.loadFactoryDefault();
            });
            if (i % 3 == 0)
                processor.setStateInformation (state.getData(), (int) state.getSize());
            else
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        loop.sync();
        juce::MessageManager::callAsync ([&] {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        });
        loop.sync();
    }
    stop.store (true);
    audio.join();
    automation.join();
    processor.releaseResources();
    if (oxlade::test::allocationCountingAvailable())
    {
        EXPECT_EQ (allocationsAndLocks.load(), 0u);
    }
}

TEST (EditorLifetime, ClosingTheEditorClosesItsAboutBox)
{
    oxlade::test::EditorHarness h (100, false, true);
    auto findBox = [] { return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)); };

    // Dismissed with OK, the box deletes itself.
    h.editor->showAboutBox();
    juce::Component::SafePointer<juce::AlertWindow> box (findBox());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (&box->getLookAndFeel(), h.editor->getCustomLookAndFeel().get());
    // The window's accessible description is its title and message: the build's own version.
    EXPECT_TRUE (box->getDescription().startsWith ("Oxlade. Version " JucePlugin_VersionString "  (build " OXLADE_BUILD_NUMBER ")\n\n"))
        << box->getDescription();
    box->triggerButtonClick ("OK");
    drainMessages();
    EXPECT_EQ (box, nullptr);

    // Still open when the host closes the editor: it goes first, before the look and feel it
    // draws with, and nothing it queued runs later.
    h.editor->showAboutBox();
    h.editor->showAboutBox(); // a second request brings the same box to the front
    box = findBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    h.processor->editorBeingDeleted (h.editor.get());
    h.editor.reset();
    EXPECT_EQ (box, nullptr);
    drainMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
