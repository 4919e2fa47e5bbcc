// The CLAP plug-in's editor in a window of an X11 host (run on a virtual display): embedding,
// the host's scale, resizing by the editor's rules, painting and timers driven by the host's
// timer or by the plug-in's own message thread, editor edits reaching the host as gestures, and
// closing, all while audio runs on another thread.

#include "tests/clap/ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

// Xlib after GoogleTest: its macros (Bool, None) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Bool
#undef None

using namespace oxlade::test::clap;

namespace
{
/** A top-level window of the host's own X connection, at the screen's origin. */
struct HostWindow
{
    Display* display = nullptr;
    Window window = 0;

    HostWindow()
    {
        // The X server resets when its last client leaves (the previous test's windows), and
        // refuses connections meanwhile.
        for (int attempt = 0; attempt < 40 && display == nullptr; ++attempt)
            if ((display = XOpenDisplay (nullptr)) == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 2400, 1600, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    /** The plug-in's window inside ours (0 when there is none). */
    Window child() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree (display, window, &root, &parent, &children, &count);
        const Window first = count > 0 ? children[0] : 0;
        if (children != nullptr)
            XFree (children);
        return first;
    }

    /** Distinct colours in a w x h area of the plug-in's window: a painted editor has many. */
    size_t coloursShown (int w, int h) const
    {
        const Window c = child();
        if (c == 0)
            return 0;
        XImage* image = XGetImage (display, c, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 3)
                colours.insert (XGetPixel (image, x, y));
        XDestroyImage (image);
        return colours.size();
    }

    void click (int x, int y) const
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
    }
};

/** Runs the host's main thread for a while: its timers every 15 ms. */
void runMainThread (TestHost& host, const clap_plugin_t* plugin, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        host.fireTimers (plugin);
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }
}

/** Audio on a thread of its own: blocks of 256 with an automated output trim. */
struct AudioThread
{
    Instance& plugin;
    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread thread;

    explicit AudioThread (Instance& p)
        : plugin (p)
        , thread ([this] { run(); })
    {
    }
    ~AudioThread() { stop(); }
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    void run()
    {
        std::vector<std::vector<float>> io (2, std::vector<float> (256));
        while (running.load())
        {
            const int b = blocks.load();
            for (uint32_t i = 0; i < 256; ++i)
                io[0][i] = io[1][i] = 0.3f * (float) std::sin (0.05 * (b * 256 + (int) i));
            EventList events;
            events.addValue ((uint32_t) (b % 256), vst3Id ("outputTrim"), 0.4 + 0.2 * ((b / 8) % 2));
            plugin.process (io, 0, 256, true, &events);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
};

struct ClapGuiFixture : ::testing::TestWithParam<bool>
{
    ClapModule module{ modulePath() };
    HostWindow window;

    void SetUp() override
    {
        ASSERT_TRUE (module.isLoaded()) << module.error;
        ASSERT_NE (window.display, nullptr) << "no X display";
    }
    clap_window_t parent() const
    {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = window.window;
        return w;
    }
};

std::string loopName (const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "HostTimer" : "OwnMessageThread";
}
} // namespace

//==============================================================================
class ClapGui : public ClapGuiFixture
{
protected:
    void editorResizeAsksTheHost (bool accepted);
};

TEST_P (ClapGui, EmbedsScalesResizesAndClosesWhileAudioRuns)
{
    const bool hostTimer = GetParam();
    TestHost host (hostTimer);
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    AudioThread audio (plugin);
    const auto* gui = plugin.gui;
    ASSERT_NE (gui, nullptr);

    EXPECT_TRUE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_WIN32, false));

    // The editor opens at 100 % (1140 x 686, its folded layout at the design width), and when
    // reopened at the window scale it was left at (a whole percentage, so within 1 %).
    uint32_t leftW = 1140, leftH = 686;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
        // With the host's timer the editor runs on the host's main thread from that timer.
        EXPECT_EQ (host.timers().empty(), !hostTimer);
        for (const auto& [id, period] : host.timers())
            EXPECT_LE (period, 33u) << "timer " << id;

        EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.0));
        EXPECT_TRUE (gui->can_resize (plugin.plugin));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
        EXPECT_NEAR ((double) w, (double) leftW, round == 0 ? 0.0 : 0.01 * leftW);
        EXPECT_NEAR ((double) h, (double) leftH, round == 0 ? 0.0 : 0.01 * leftH);
        const uint32_t openW = w, openH = h;
        const auto wx11 = parent();
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &wx11));
        ASSERT_TRUE (gui->show (plugin.plugin));

        // The host's main thread (its timers) while audio runs, two seconds the first time: the
        // editor paints (in time: a first paint may take seconds on a busy machine).
        if (round == 0)
            runMainThread (host, plugin.plugin, 2000);
        for (int i = 0; i < 100 && window.coloursShown ((int) w, (int) h) <= 50; ++i)
            runMainThread (host, plugin.plugin, 100);
        EXPECT_NE (window.child(), 0u) << "no plug-in window inside the host's";
        EXPECT_GT (window.coloursShown ((int) w, (int) h), 50u) << "the editor did not paint";

        // The host's scale multiplies the size; the host's sizes follow the editor's proportions
        // (1140 : 686 while the curve is folded), whichever side it moved more.
        EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.5));
        ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
        EXPECT_NEAR ((double) w, openW * 1.5, 1.0);
        EXPECT_NEAR ((double) h, openH * 1.5, 1.0);
        for (const auto& proposal : { std::make_pair (2000u, 900u), std::make_pair (1500u, 1400u) })
        {
            uint32_t aw = proposal.first, ah = proposal.second;
            ASSERT_TRUE (gui->adjust_size (plugin.plugin, &aw, &ah));
            EXPECT_NEAR ((double) aw / ah, 1140.0 / 686.0, 0.01) << aw << " x " << ah;
            ASSERT_TRUE (gui->set_size (plugin.plugin, aw, ah));
            runMainThread (host, plugin.plugin, 100);
            ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
            EXPECT_NEAR ((double) w, (double) aw, 2.0);
            EXPECT_NEAR ((double) h, (double) ah, 2.0);
        }
        // Below the smallest size (75 % of the design, times the host's scale): held there.
        uint32_t tinyW = 100, tinyH = 60;
        ASSERT_TRUE (gui->adjust_size (plugin.plugin, &tinyW, &tinyH));
        EXPECT_NEAR ((double) tinyW, 855.0 * 1.5, 2.0);

        EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.0));
        ASSERT_TRUE (gui->get_size (plugin.plugin, &leftW, &leftH));
        EXPECT_NEAR ((double) leftW / leftH, 1140.0 / 686.0, 0.01);
        EXPECT_TRUE (gui->hide (plugin.plugin));
        runMainThread (host, plugin.plugin, 100);
        EXPECT_TRUE (gui->show (plugin.plugin));
        runMainThread (host, plugin.plugin, 100);
        gui->destroy (plugin.plugin);
        EXPECT_TRUE (host.timers().empty()) << "timer left registered";
        EXPECT_EQ (window.child(), 0u) << "plug-in window left behind";
        runMainThread (host, plugin.plugin, 50);
    }
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 100);
}

// A click on the editor's bypass button reaches the host as one gesture with its value.
TEST_P (ClapGui, EditorEditsReachTheHostAsGestures)
{
    const bool hostTimer = GetParam();
    TestHost host (hostTimer);
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    const auto* gui = plugin.gui;
    ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
    const auto wx11 = parent();
    ASSERT_TRUE (gui->set_parent (plugin.plugin, &wx11));
    ASSERT_TRUE (gui->show (plugin.plugin));
    // Clicked once it is on screen (its window mapped and painted).
    for (int i = 0; i < 100 && window.coloursShown (400, 300) <= 50; ++i)
        runMainThread (host, plugin.plugin, 100);
    ASSERT_GT (window.coloursShown (400, 300), 50u);

    // Opening the editor changed nothing the host saves.
    EXPECT_EQ (host.callsTo ("clap_host_state.mark_dirty"), 0);

    // The bypass button is the top bar's first (design units: x 10 to 42, y 6 to 34).
    const int flushesBefore = host.flushRequests.load();
    window.click (26, 20);
    std::vector<OutputEvent> events;
    for (int i = 0; i < 100 && events.empty(); ++i)
    {
        runMainThread (host, plugin.plugin, 20);
        if (host.flushRequests.load() > flushesBefore)
        {
            OutputEventList out;
            plugin.flush (nullptr, &out);
            events = out.events;
        }
    }
    const clap_id bypass = vst3Id ("bypass");
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (events[1].value, 1.0);
    EXPECT_EQ (events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : events)
        EXPECT_EQ (e.param, bypass);
    EXPECT_EQ (plugin.value (bypass), 1.0);

    // Nothing more to send; a value the host sets while the editor is open is not sent back.
    EventList hostChange;
    hostChange.addValue (0, bypass, 0.0);
    OutputEventList out;
    plugin.flush (&hostChange, &out);
    runMainThread (host, plugin.plugin, 200);
    plugin.flush (nullptr, &out);
    EXPECT_TRUE (out.events.empty());
    EXPECT_EQ (plugin.value (bypass), 0.0);
    gui->destroy (plugin.plugin);
}

// With the editor open the host's main thread may be JUCE's message thread (host timer), where a
// host change runs its write-backs at once ("clipperDrive" becomes minus "inputTrim" under
// Unity > Clip): they reach the host all the same, and the host's own changes are not echoed.
TEST_P (ClapGui, WriteBacksOfHostChangesReachTheHost)
{
    TestHost host (GetParam());
    Instance plugin (module, host);
    const auto* gui = plugin.gui;
    ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
    const auto wx11 = parent();
    ASSERT_TRUE (gui->set_parent (plugin.plugin, &wx11));
    ASSERT_TRUE (gui->show (plugin.plugin));
    runMainThread (host, plugin.plugin, 300);

    EventList changes;
    changes.addValue (0, vst3Id ("unityToClip"), 1.0);
    changes.addValue (0, vst3Id ("inputTrim"), (9.0 + 24.0) / 48.0);
    OutputEventList out;
    plugin.flush (&changes, &out);
    // The last "clipperDrive" value sent (a write-back may also run between the two changes).
    const clap_id drive = vst3Id ("clipperDrive");
    auto lastDrive = [&] {
        const auto it = std::find_if (out.events.rbegin(), out.events.rend(), [&] (auto& e) { return e.param == drive; });
        return it == out.events.rend() ? std::string() : plugin.text (drive, it->value);
    };
    // (The editor's first paint after opening may keep its own message thread busy for seconds.)
    for (int i = 0; i < 500 && lastDrive() != "-9.00 dB"; ++i)
    {
        runMainThread (host, plugin.plugin, 20);
        plugin.flush (nullptr, &out);
    }
    EXPECT_EQ (lastDrive(), "-9.00 dB");
    for (const auto& e : out.events)
        EXPECT_TRUE (e.param != vst3Id ("inputTrim") && e.param != vst3Id ("unityToClip")) << "host value echoed";
    gui->destroy (plugin.plugin);
}

// The editor resizing itself (here: a restored state brings another window scale, which the
// editor adopts) asks the host for the new size; when the host refuses, the editor keeps the
// size the host holds.
TEST_P (ClapGui, EditorResizeAsksTheHost)
{
    for (const bool accepted : { true, false })
    {
        SCOPED_TRACE (accepted ? "accepted" : "refused");
        editorResizeAsksTheHost (accepted);
    }
}

void ClapGui::editorResizeAsksTheHost (bool accepted)
{
    TestHost host (GetParam());
    host.acceptResizes = accepted;
    Instance plugin (module, host);
    std::vector<uint8_t> state;
    ASSERT_TRUE (plugin.save (state));
    // The state's XML says uiScalePercent="100"; the same state at 150 %. The binary XML keeps
    // its text's length at bytes 4 to 7, which does not change: "100" and "150" are as long.
    const std::string text (state.begin(), state.end());
    const auto at = text.find ("uiScalePercent=\"100\"");
    ASSERT_NE (at, std::string::npos);
    std::memcpy (state.data() + at + std::strlen ("uiScalePercent=\""), "150", 3);

    const auto* gui = plugin.gui;
    ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
    const auto wx11 = parent();
    ASSERT_TRUE (gui->set_parent (plugin.plugin, &wx11));
    ASSERT_TRUE (gui->show (plugin.plugin));
    runMainThread (host, plugin.plugin, 300);
    ASSERT_TRUE (host.resizeRequests().empty());

    ASSERT_TRUE (plugin.load (state));
    for (int i = 0; i < 500 && host.resizeRequests().empty(); ++i)
        runMainThread (host, plugin.plugin, 20);
    const auto requests = host.resizeRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().width, 1710u);
    EXPECT_EQ (requests.back().height, 1029u);
    uint32_t w = 0, h = 0;
    runMainThread (host, plugin.plugin, 100);
    ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
    EXPECT_EQ (w, accepted ? 1710u : 1140u);
    EXPECT_EQ (h, accepted ? 1029u : 686u);
    gui->destroy (plugin.plugin);
}

INSTANTIATE_TEST_SUITE_P (Clap, ClapGui, ::testing::Values (true, false), loopName);
