// The widget demo program on a private Xvfb: its window shows all five
// widgets with their demo content, plain and themed (captured and checked
// to be far from blank), closes with status 0 and raises no X error.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "framework/themes.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "Tansy widgets";

uint32_t rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[size_t(3 * (y * img.width + x))];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// How often each colour occurs inside the box (x1, y1)-(x2, y2).
std::map<uint32_t, int> colours_in(const RgbImage& img, int x1, int y1, int x2, int y2) {
    std::map<uint32_t, int> count;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) ++count[rgb_at(img, x, y)];
    return count;
}

int most_common(const std::map<uint32_t, int>& count) {
    int most = 0;
    for (const auto& entry : count) most = std::max(most, entry.second);
    return most;
}

// The selected row's fill of the plain demo: its list's colours through the
// toolkit's selection rule.
uint32_t plain_selection() {
    Srgb fill = tn_selection_colours(Srgb{255, 255, 255}, Srgb{180, 205, 240}, Srgb{30, 34, 40}).fill;
    return uint32_t(fill.r) << 16 | uint32_t(fill.g) << 8 | uint32_t(fill.b);
}

TEST(WidgetDemo, ShowsEveryWidgetWithItsDemoContent) {
    struct Case { const char* name; std::vector<std::string> args; uint32_t window_bg, selection; };
    const Case cases[] = {
        // The plain list's light blue (180, 205, 240) stands out from its
        // white rows too faintly for an indicator (below 3:1): the one drawn
        // is that blue moved the least way there, the rule's own choice.
        {"plain", {}, 0xeceff3, plain_selection()},
        {"github-dark: the selection follows the theme", {"github-dark"}, 0x0d1117, 0x1f6feb},
    };
    for (const Case& c : cases) {
        Xvfb x;
        ASSERT_TRUE(x.ok()) << c.name;
        Process demo;
        std::vector<std::string> argv = {tool_path("widget_demo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(demo.start(argv, x.env())) << c.name;
        ASSERT_TRUE(demo.wait_for_prefix("widget_demo: drawn", 15s)) << c.name << ": " << demo.stderr_text();
        unsigned long win = find_window(x.display(), kTitle, 10s);
        ASSERT_NE(win, 0u) << c.name;

        Display* dpy = XOpenDisplay(x.display().c_str());
        ASSERT_NE(dpy, nullptr) << c.name;
        RgbImage img;
        bool captured = capture_window(dpy, win, img);
        XCloseDisplay(dpy);
        ASSERT_TRUE(captured) << c.name;
        ASSERT_EQ(img.width, 760) << c.name;
        ASSERT_EQ(img.height, 560) << c.name;

        // Not blank: many colours, none covering nearly everything.
        auto all = colours_in(img, 0, 0, img.width, img.height);
        EXPECT_GE(all.size(), 10u) << c.name;
        EXPECT_LT(most_common(all), img.width * img.height * 7 / 10) << c.name;
        EXPECT_EQ(rgb_at(img, 5, 5), c.window_bg) << c.name << ": window background";
        // The graph (20, 100)-(740, 360) shows rising and falling candles.
        auto graph = colours_in(img, 20, 100, 740, 360);
        EXPECT_GT(graph[0x009600], 50) << c.name << ": rising candles";
        EXPECT_GT(graph[0xc81e1e], 50) << c.name << ": falling candles";
        EXPECT_GT(graph[0xe67e22], 50) << c.name << ": moving average";
        // The list (20, 376)-(740, 540) has its first row selected.
        EXPECT_EQ(rgb_at(img, 700, 376 + 22 + 9), c.selection) << c.name << ": selected row";
        // The label, button and entry row (20, 14)-(420, 84) is not empty.
        auto controls = colours_in(img, 20, 14, 420, 84);
        EXPECT_GE(controls.size(), 4u) << c.name << ": label, button and entry";
        // (The entry is a flat field; in a theme whose entry colour is the
        // window's, only its border and text tell it from the window.)
        EXPECT_LT(most_common(controls), 400 * 70 * 85 / 100) << c.name << ": label, button and entry";

        ASSERT_TRUE(send_wm_delete(x.display(), win)) << c.name;
        auto status = demo.wait_exit(10s);
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited) << c.name;
        EXPECT_EQ(status->code, 0) << c.name;
        EXPECT_EQ(demo.stderr_text(), "") << c.name;
    }
}

TEST(WidgetDemo, RejectsAnUnknownTheme) {
    Process demo;
    ASSERT_TRUE(demo.start({tool_path("widget_demo"), "no-such-theme"}, {{"DISPLAY", ""}}));
    auto status = demo.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 2);
    EXPECT_EQ(demo.stderr_text(), "error: unknown theme 'no-such-theme'\n");
}

}  // namespace
