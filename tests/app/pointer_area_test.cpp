// The graph's hover on the real binary, which hears pointer motion only over
// the graph or while a button is held: the crosshair follows the pointer into
// the plot (also straight from outside the window), leaves with it onto the
// table, and follows a drag across the plot.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "harness.h"
#include "image_util.h"

namespace {

using namespace std::chrono_literals;
using namespace harness;

constexpr unsigned long kAxisColour = 0x969696;  // the crosshair, without a theme

unsigned long rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3];
    return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
}

// Crosshair pixels in one column of the plot (its vertical dashed line).
int crosshair_pixels(AppSession& s, int x) {
    RgbImage img;
    XSync(s.dpy(), False);
    if (!capture_window(s.dpy(), s.window(), img)) return -1;
    int n = 0;
    for (int y = 110; y < 260; ++y) n += rgb_at(img, x, y) == kAxisColour;
    return n;
}

// Whether the crosshair stands in column x (or is gone from it) within 2 s.
bool crosshair_becomes(AppSession& s, int x, bool drawn) {
    for (int i = 0; i < 40; ++i) {
        int n = crosshair_pixels(s, x);
        if (drawn ? n > 20 : n == 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

struct HoverCase {
    const char* name;
    std::vector<std::vector<std::string>> moves;  // xdotool commands; "W" is the window's id
    int column;                                   // where to look for the crosshair
    bool drawn;
};

void PrintTo(const HoverCase& c, std::ostream* os) { *os << c.name; }

class PointerArea : public ::testing::TestWithParam<HoverCase> {};

TEST_P(PointerArea, TheCrosshairFollowsThePointer) {
    const HoverCase& c = GetParam();
    AppSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
    std::this_thread::sleep_for(1200ms);  // a few samples in the graph
    const std::string w = std::to_string(s.window());
    for (std::vector<std::string> move : c.moves) {
        for (std::string& arg : move)
            if (arg == "W") arg = w;
        ASSERT_EQ(xdotool(s.server().display(), move), 0) << c.name;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(crosshair_becomes(s, c.column, c.drawn)) << c.name;
    ASSERT_EQ(xdotool(s.server().display(), {"mouseup", "1"}), 0);
    EXPECT_TRUE(s.no_x_errors()) << s.app().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PointerArea,
    ::testing::Values(
        HoverCase{"into_the_plot", {{"mousemove", "--window", "W", "300", "400"}, {"mousemove", "--window", "W", "500", "180"}},
                  500, true},
        HoverCase{"from_the_plot_onto_the_table",
                  {{"mousemove", "--window", "W", "500", "180"}, {"mousemove", "--window", "W", "500", "420"}}, 500, false},
        HoverCase{"straight_from_outside_the_window",
                  {{"mousemove", "1200", "950"}, {"mousemove", "--window", "W", "600", "200"}}, 600, true},
        HoverCase{"dragged_across_the_plot",
                  {{"mousemove", "--window", "W", "400", "180"}, {"mousedown", "1"},
                   {"mousemove", "--window", "W", "520", "180"}, {"mousemove", "--window", "W", "650", "180"}},
                  650, true},
        HoverCase{"dragged_from_the_table_into_the_plot",
                  {{"mousemove", "--window", "W", "500", "420"}, {"mousedown", "1"},
                   {"mousemove", "--window", "W", "700", "200"}},
                  700, true}),
    [](const ::testing::TestParamInfo<HoverCase>& i) { return std::string(i.param.name); });

}  // namespace
