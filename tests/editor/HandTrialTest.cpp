// Faults found by trying the editor by hand, replayed through the window's own mouse and key
// events: typed values and the settings they land in, the measurement buttons without signal.

#include "EditorTestAccess.h"

using namespace oxlade;
using oxlade::test::drainMessages;
using oxlade::test::EditorHarness;
using Access = oxlade::EditorTestAccess;

namespace
{
float value (OxladeEQProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

void set (OxladeEQProcessor& p, const char* id, float real)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (real));
    drainMessages();
}

/** The editor in a window of its own, driven as the system drives it: mouse and key events
    enter through the window's peer and find their component by hit testing. */
struct Window
{
    EditorHarness h;
    OxladeEQEditor& editor;
    juce::int64 time = juce::Time::currentTimeMillis();

    explicit Window (int scalePercent = 100, bool curveExpanded = false, bool knobsVisible = true)
        : h (scalePercent, curveExpanded, knobsVisible)
        , editor (*h.editor)
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
        drainMessages();
    }

    OxladeEQProcessor& processor() { return *h.processor; }

    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        time += 20;
        editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Point<float> at (juce::Component& c, juce::Point<float> local) { return editor.getLocalPoint (&c, local); }
    juce::Point<float> centreOf (juce::Component& c) { return at (c, c.getLocalBounds().getCentre().toFloat()); }

    /** Moves there, presses and releases the left button `count` times (a double-click for 2). */
    void click (juce::Point<float> position, int count = 1)
    {
        send (position, {});
        for (int i = 0; i < count; ++i)
        {
            send (position, juce::ModifierKeys::leftButtonModifier);
            send (position, {});
        }
        drainMessages();
    }

    void click (juce::Component& c, int count = 1) { click (centreOf (c), count); }

    void type (const juce::String& text)
    {
        for (auto ch : text)
            editor.getPeer()->handleKeyPress (juce::KeyPress (0, {}, ch));
    }

    void key (int keyCode)
    {
        editor.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        drainMessages();
    }
};
} // namespace

TEST (AutoGainButtons, NoSignalLeavesTheTrimsAndEndsTheCountdown)
{
    // The floor is -70 dB RMS; without processed audio the countdown gives up after as long as a
    // measurement takes (90 ticks of the editor's 30 Hz timer) with the same message.
    struct Case
    {
        const char* name;
        bool autoInput;
        int silentSeconds; // 0: no audio processed at all
    };
    for (const auto& c : { Case{ "Auto Input, no audio", true, 0 }, Case{ "Auto Input, digital silence", true, 3 }, Case{ "Auto Output, no audio", false, 0 }, Case{ "Auto Output, digital silence", false, 3 } })
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto& p = w.processor();
        auto& mic = Access::micLine (w.editor);
        p.prepareToPlay (48000.0, 480);
        set (p, "inputTrim", 3.0f);
        set (p, "outputTrim", -2.0f);
        auto& button = c.autoInput ? mic.autoInputButton : mic.autoOutputButton;
        auto& other = c.autoInput ? mic.autoOutputButton : mic.autoInputButton;
        const juce::String idleText = c.autoInput ? "Auto Input" : "Auto Output";

        w.click (button);
        mic.updateAutoGainStatus();
        EXPECT_EQ (button.getButtonText(), juce::String (c.autoInput ? "Cal... " : "Output... ") + "3.0s");

        juce::AudioBuffer<float> silence (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < c.silentSeconds * 100; ++i)
        {
            silence.clear();
            p.processBlock (silence, midi);
        }
        int ticks = 1;
        while (button.getButtonText() != "no signal" && ticks < 200)
        {
            mic.updateAutoGainStatus();
            ++ticks;
        }
        EXPECT_EQ (button.getButtonText(), "no signal");
        EXPECT_EQ (ticks, c.silentSeconds == 0 ? 91 : 2);
        EXPECT_EQ (other.getButtonText(), c.autoInput ? "Auto Output" : "Auto Input");
        EXPECT_TRUE (other.isEnabled());
        EXPECT_EQ (p.getAutoGainMeasurement().state(), AutoGainMeasurement::idle); // no Auto Output follows
        EXPECT_FLOAT_EQ (value (p, "inputTrim"), 3.0f);
        EXPECT_FLOAT_EQ (value (p, "outputTrim"), -2.0f);
        EXPECT_FLOAT_EQ (p.refCalInDb.load(), 0.0f);

        // The message stays a while, then the button reads as before.
        for (int i = 0; i < 90; ++i)
            mic.updateAutoGainStatus();
        EXPECT_EQ (button.getButtonText(), idleText);
        p.releaseResources();
    }
}
