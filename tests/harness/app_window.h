// spikewatch's main window for in-process tests: built once per test binary
// on the shared Xvfb, so tests see the widgets and texts the program shows.
// Without a theme the window stays unmapped; with one it is mapped (cards
// read back what is under them). The widgets live until the process ends.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "draw/render_mode.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "harness.h"
#include "proc_fixture.h"
#include "spikewatch.h"
#include "widgets/gtk_button.h"
#include "widgets/gtk_entry.h"
#include "widgets/gtk_label.h"
#include "widgets/t_list_view.h"
#include "widgets/x_graph.h"

namespace harness {

// The theme id counts only on the first call of a process.
inline bool ensure_app_window(const char* theme_id = nullptr) {
    static bool built = [theme_id] {
        if (!shared_xvfb().ok()) return false;
        Display* dpy = XOpenDisplay(shared_xvfb().display().c_str());
        if (!dpy) return false;
        MainWindowVariant variant;
        if (theme_id) {
            variant.theme = find_theme(theme_id);
            if (!variant.theme) return false;
            tn_theme_active_ref() = variant.theme;
            tn_apply_design(variant.theme);
            variant.show = MainWindowVariant::kExposed;
        }
        return build_main_window(dpy, variant).window != 0;
    }();
    return built;
}

inline const std::string& status_text() { return g_status_label->text; }
inline const std::string& info_text() { return g_info_label->text; }
inline const std::string& summary_text() { return g_summary_label->text; }

// The main window's back buffer, pixel by pixel, row by row (0xRRGGBB).
inline std::vector<unsigned long> back_buffer() {
    const xf::RetainedScene& scene = xf::retained_scene();
    XImage* img = XGetImage(g_display, scene.back_buffer, 0, 0, static_cast<unsigned>(scene.width),
                            static_cast<unsigned>(scene.height), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!img) return out;
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) out.push_back(XGetPixel(img, x, y) & 0xffffff);
    XDestroyImage(img);
    return out;
}
// The threshold entry's text, committed as Return in the entry commits it.
inline void set_threshold_text(const std::string& text) {
    if (!g_threshold_entry) return;
    g_threshold_entry->text = text;
    commit_threshold();
}
inline void set_top_text(const std::string& text) {
    if (g_top_entry) g_top_entry->text = text;
}

// The window gaining or losing the keyboard focus as a window manager
// moves it between top-level windows.
inline void focus_window(int type, int detail = NotifyNonlinear, int mode = NotifyNormal) {
    XFocusChangeEvent ev{};
    ev.type = type;
    ev.display = g_display;
    ev.window = g_window;
    ev.mode = mode;
    ev.detail = detail;
    route_focus_change(ev);
}

// A test of the program's state on its main window over a fake /proc, which
// the readers use for the test's length; the entries hold their start-up
// texts before and after each test.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensure_app_window());
        saved_root_ = g_proc_root;
        g_proc_root = fx_.root().c_str();
        fx_.set_cpu(0, 0);
        reset_entries();
    }
    void TearDown() override {
        g_proc_root = saved_root_;
        reset_entries();
    }
    static void reset_entries() {
        set_threshold_text(std::to_string(kDefaultThreshold));
        set_top_text(std::to_string(kDefaultTableRows));
    }
    ProcFixture fx_;
    const char* saved_root_ = nullptr;
};

}  // namespace harness
