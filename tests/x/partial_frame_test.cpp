// Partial frames of the main window on a real X server: after each event the
// back buffer, of which only the changed part was composed again, holds
// exactly the pixels a whole frame composed from scratch holds, under every
// look; and an event that changes nothing drawn composes no frame at all.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "app_window.h"
#include "draw/card.h"
#include "draw/design.h"
#include "draw/frame.h"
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
#include "widgets/x_graph.h"

using namespace harness;

namespace {

std::string first_difference(const std::vector<unsigned long>& got, const std::vector<unsigned long>& want) {
    if (got.size() != want.size()) return "sizes differ";
    long wrong = 0;
    size_t first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && wrong++ == 0) first = i;
    if (!wrong) return {};
    int w = xf::retained_scene().width;
    return std::to_string(wrong) + " pixels differ, the first at (" + std::to_string(first % w) + "," +
           std::to_string(first / w) + ")";
}

// The main window built in-process under `theme_id` (null: no theme): a new
// window with new widgets for each look.
void build_main_window(const char* theme_id) {
    MainWindowVariant variant;
    variant.theme = find_theme(theme_id);
    tn_theme_active_ref() = variant.theme;
    xf::design_ref() = xf::Design{};
    tn_apply_design(variant.theme);
    ::build_main_window(g_display, variant);
}

XMotionEvent motion(int x, int y) {
    XMotionEvent ev{};
    ev.type = MotionNotify;
    ev.window = g_window;
    ev.x = x;
    ev.y = y;
    return ev;
}

XButtonEvent button_event(int type, int x, int y) {
    XButtonEvent ev{};
    ev.type = type;
    ev.window = g_window;
    ev.x = x;
    ev.y = y;
    ev.button = 1;
    return ev;
}

class PartialFrames : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared_xvfb().ok());
        if (!g_display) g_display = XOpenDisplay(shared_xvfb().display().c_str());
        ASSERT_NE(g_display, nullptr);
        saved_root_ = g_proc_root;
        g_proc_root = proc_.root().c_str();
        proc_.set_cpu(0, 0);
        build_main_window(GetParam());
        draw_all();
    }
    void TearDown() override { g_proc_root = saved_root_; }

    // After the step, the back buffer equals a whole frame composed anew.
    void expect_whole_frame(const std::string& step) {
        std::vector<unsigned long> partial = back_buffer();
        ASSERT_FALSE(partial.empty()) << step;
        draw_all();
        EXPECT_EQ("", first_difference(partial, back_buffer())) << step;
    }

    ProcFixture proc_;
    const char* saved_root_ = nullptr;
};

TEST_P(PartialFrames, EachEventLeavesTheBufferOfAWholeFrame) {
    do_example();
    struct Step {
        const char* name;
        void (*run)();
    } steps[] = {
        {"the window gets the keyboard", [] { focus_window(FocusIn); }},
        {"hover onto the plot", [] { route_motion(motion(300, 180)); }},
        {"hover along the plot", [] { route_motion(motion(520, 140)); }},
        {"hover near the plot's right end", [] { route_motion(motion(920, 260)); }},
        {"leave the plot for the table", [] { route_motion(motion(600, 450)); }},
        {"press a table row", [] { route_button_press(button_event(ButtonPress, 200, 340)); }},
        {"release on the row", [] { route_button_release(button_event(ButtonRelease, 200, 340)); }},
        {"press in the threshold entry", [] { route_button_press(button_event(ButtonPress, 108, 562)); }},
        {"drag across the entry", [] { route_motion(motion(160, 562)); }},
        {"release the drag", [] { route_button_release(button_event(ButtonRelease, 160, 562)); }},
        {"press Refresh", [] { route_button_press(button_event(ButtonPress, 350, 562)); }},
        {"release outside Refresh", [] { route_button_release(button_event(ButtonRelease, 350, 640)); }},
        {"back over the plot", [] { route_motion(motion(400, 200)); }},
        {"press the plot", [] { route_button_press(button_event(ButtonPress, 400, 200)); }},
        {"release on the plot", [] { route_button_release(button_event(ButtonRelease, 400, 200)); }},
        {"a live sample", [] {
             do_track();
             tick();
         }},
        {"hover after the sample", [] { route_motion(motion(450, 170)); }},
    };
    for (const Step& step : steps) {
        step.run();
        expect_whole_frame(step.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, PartialFrames,
                         ::testing::Values(static_cast<const char*>(nullptr), "github-dark", "github-light", "nord"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param ? info.param : "no_theme";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Pointer motion that changes nothing drawn (over the buttons, over the
// table) composes no frame: the back buffer is not touched.
TEST_P(PartialFrames, MotionAwayFromThePlotComposesNothing) {
    do_example();
    route_motion(motion(600, 450));
    // Mark the buffer where a frame would clear it: a frame would repaint it.
    XSetForeground(g_display, g_gc, 0x123456);
    XFillRectangle(g_display, xf::retained_scene().back_buffer, g_gc, 0, 0, static_cast<unsigned>(g_window_width),
                   static_cast<unsigned>(g_window_height));
    for (auto [x, y] : {std::pair{350, 562}, {600, 400}, {700, 520}, {30, 650}}) route_motion(motion(x, y));
    std::vector<unsigned long> after = back_buffer();
    ASSERT_FALSE(after.empty());
    long repainted = 0;
    for (unsigned long p : after) repainted += p != 0x123456;
    EXPECT_EQ(0, repainted);
}

// A hover over the plot composes the crosshair's parts only: a mark put in
// the back buffer beside the plot stays, the crosshair arrives.
TEST_P(PartialFrames, HoverComposesOnlyTheCrosshairsParts) {
    do_example();
    route_motion(motion(600, 450));
    XSetForeground(g_display, g_gc, 0x123456);
    XFillRectangle(g_display, xf::retained_scene().back_buffer, g_gc, 0, 600, 960, 80);  // the summary line
    std::vector<unsigned long> before = back_buffer();
    route_motion(motion(400, 200));
    std::vector<unsigned long> after = back_buffer();
    ASSERT_EQ(before.size(), after.size());
    long mark_lost = 0, changed_in_plot = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        size_t y = i / 960;
        if (y >= 600) mark_lost += after[i] != 0x123456;
        if (y > 100 && y < 290) changed_in_plot += after[i] != before[i];
    }
    EXPECT_EQ(0, mark_lost);
    EXPECT_GT(changed_in_plot, 300) << "the crosshair spans the plot";
}

// A live sample changes the graph, the info line and the summary: the frame
// it causes composes those again (with what they paint into) and leaves
// every other widget's pixels alone, even those within a card shadow's
// reach of them; under a theme the graph's card is copied from its kept
// look, so no pixels are read back from the server.
TEST_P(PartialFrames, ASampleComposesOnlyTheGraphAndTheTextsItChanged) {
    do_track();
    tick();
    tick();  // live, with a graph and a first look of every card kept
    XSetForeground(g_display, g_gc, 0x123456);
    XFillRectangle(g_display, xf::retained_scene().back_buffer, g_gc, 0, 0, 960, 680);
    unsigned long read_backs = xf::card_read_backs();
    proc_.set_cpu(700, 1000);  // 30 % busy since the last sample
    tick();
    std::vector<unsigned long> after = back_buffer();
    ASSERT_EQ(after.size(), 960u * 680u);
    auto marked = [&](int x1, int y1, int x2, int y2) {
        long n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += after[size_t(y) * 960 + size_t(x)] == 0x123456;
        return n;
    };
    const struct {
        const char* name;
        int x1, y1, x2, y2;
        bool composed;
    } boxes[] = {
        {"info line", 20, 68, 940, 94, true},       {"graph", 20, 100, 940, 290, true},
        {"summary", 20, 600, 940, 628, true},       {"title", 20, 12, 940, 38, false},
        {"table", 20, 300, 940, 530, false},        {"entries and buttons", 105, 545, 855, 579, false},
        {"below the buttons", 300, 580, 855, 598, false},
    };
    for (const auto& b : boxes) {
        long left = marked(b.x1, b.y1, b.x2, b.y2), all = long(b.x2 - b.x1) * (b.y2 - b.y1);
        if (b.composed)
            EXPECT_EQ(0, left) << b.name << " is composed again";
        else
            EXPECT_EQ(all, left) << b.name << " is left alone";
    }
    EXPECT_EQ(read_backs, xf::card_read_backs());
}

// A widget that now paints beyond where it painted before (a wider box, a
// graph whose shadow may reach into the table) is still shown whole: the
// frame composed from where it painted is dropped and a whole one made.
TEST_P(PartialFrames, AWidgetPaintingBeyondWhereItDidStillLeavesAWholeFrame) {
    do_example();
    const struct {
        const char* name;
        void (*change)();
    } changes[] = {
        {"a wider button", [] { g_refresh_button->x2 += 6; }},
        {"a taller summary line", [] { g_summary_label->y2 += 20; }},
        {"the graph's shadow let into the table", [] { g_graph->shadow_room = -1; }},
    };
    for (const auto& c : changes) {
        c.change();
        show_changes();
        expect_whole_frame(c.name);
    }
}

}  // namespace
