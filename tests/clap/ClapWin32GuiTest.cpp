// The Windows CLAP plug-in's editor in a Win32 window of the host (run under wine on a virtual
// display): embedding as a child window, the host's scale, resizing by the editor's rules,
// painting, and closing, while audio runs on another thread.

#include "tests/clap/ClapHost.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <windows.h>

using namespace oxlade::test::clap;

namespace
{
/** Runs the host's message loop (the plug-in's windows and JUCE's messages) for a while. */
void pumpMessages (int milliseconds)
{
    // Each pass drains every queued message, then sleeps 10 ms so the wait does not spin. The loop
    // can overrun the deadline by up to one sleep plus dispatch time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG message;
        // A null window handle takes the messages of every window on this thread, including the
        // editor's child windows.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (10);
    }
}

// A plain top-level window that parents the editor. DefWindowProcW handles its messages, and its
// 2400 x 1600 size holds the editor at scale 1.5 (1710 x 1029) as well as the adjusted size.
struct HostWindow
{
    HWND window = nullptr;

    HostWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW (nullptr);
        wc.lpszClassName = L"OxladeClapTestHost";
        RegisterClassW (&wc);
        window = CreateWindowExW (0, wc.lpszClassName, L"Oxlade CLAP test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 2400, 1600, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow (window);
    }

    /** Distinct colours in the top-left w x h of the plug-in's child window. */
    size_t coloursShown (int w, int h) const
    {
        // With only the editor embedded, the first child in Z order is the editor's window.
        // Without one, the count is 0.
        HWND child = GetWindow (window, GW_CHILD);
        if (child == nullptr)
            return 0;
        HDC dc = GetDC (child);
        std::set<COLORREF> colours;
        // Sampling every 7th pixel reads 163 x 98 points for a 1140 x 686 editor, enough to tell a
        // painted editor from a blank window.
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 7)
                colours.insert (GetPixel (dc, x, y));
        ReleaseDC (child, dc);
        return colours.size();
    }
};
} // namespace

TEST (ClapWin32Gui, EmbedsScalesResizesAndClosesWhileAudioRuns)
{
    ClapModule module (modulePath());
    ASSERT_TRUE (module.isLoaded()) << module.error;
    HostWindow host;
    ASSERT_NE (host.window, nullptr);
    TestHost clapHost;
    Instance plugin (module, clapHost);
    ASSERT_TRUE (plugin.activate (48000.0, 256));

    // running stops the audio thread. blocks counts the processed blocks and also sets the sine's
    // phase, so the tone continues from one block to the next.
    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audio ([&] {
        std::vector<std::vector<float>> io (2, std::vector<float> (256));
        while (running.load())
        {
            for (uint32_t i = 0; i < 256; ++i)
                io[0][i] = io[1][i] = 0.3f * (float) std::sin (0.05 * (blocks.load() * 256 + (int) i));
            plugin.process (io, 0, 256, true);
            ++blocks;
            Sleep (1);
        }
    });

    const auto* gui = plugin.gui;
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_TRUE (clapHost.timers().empty()) << "Windows needs no host timer: its message loop serves JUCE";
    EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.0));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
    EXPECT_EQ (w, 1140u);
    EXPECT_EQ (h, 686u);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = host.window;
    ASSERT_TRUE (gui->set_parent (plugin.plugin, &parent));
    ASSERT_TRUE (gui->show (plugin.plugin));
    pumpMessages (2000);
    EXPECT_NE (GetWindow (host.window, GW_CHILD), nullptr) << "no plug-in window inside the host's";
    EXPECT_GT (host.coloursShown ((int) w, (int) h), 50u) << "the editor did not paint";

    EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.5));
    ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
    // Scale 1.5 multiplies the unscaled size: 1140 * 1.5 = 1710 and 686 * 1.5 = 1029.
    EXPECT_EQ (w, 1710u);
    EXPECT_EQ (h, 1029u);
    // 2000 x 900 has a ratio of 2.22 against the editor's 1.66, so adjust_size has to change it to
    // keep the editor's proportions.
    uint32_t aw = 2000, ah = 900;
    ASSERT_TRUE (gui->adjust_size (plugin.plugin, &aw, &ah));
    EXPECT_NEAR ((double) aw / ah, 1140.0 / 686.0, 0.01);
    ASSERT_TRUE (gui->set_size (plugin.plugin, aw, ah));
    pumpMessages (300);
    ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
    // Two pixels of slack allow for rounding between the host's pixels and the editor's scaled
    // size.
    EXPECT_NEAR ((double) w, (double) aw, 2.0);

    EXPECT_TRUE (gui->hide (plugin.plugin));
    pumpMessages (100);
    EXPECT_TRUE (gui->show (plugin.plugin));
    pumpMessages (100);
    gui->destroy (plugin.plugin);
    pumpMessages (100);
    EXPECT_EQ (GetWindow (host.window, GW_CHILD), nullptr) << "plug-in window left behind";

    // Audio stops only after the editor is gone, so every GUI call above ran while process calls
    // were going on. Each audio pass sleeps at least 1 ms over about 4.6 s of pumping, so 100
    // blocks is well within reach.
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 100);
}
