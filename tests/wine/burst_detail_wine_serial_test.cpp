// The burst detail view and the graph's bands in the Windows build under
// Wine, over the example data: the view is drawn in the window's own frame
// by the Windows layer as on X. Return on a clicked row opens it over the
// table and nothing outside the table's box changes; Escape gives back the
// frame it covered; a double click opens it and a click outside closes it.
// The selected burst's band shows over its samples. Runs alone: Wine's
// start-up is slow on a busy machine.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <thread>

#include "harness.h"
#include "image_util.h"
#include "wine_session.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The table's box; the detail view's title band fills row 302 inside its
// frame in the plain look's (230, 230, 230).
constexpr int kTableX1 = 20, kTableY1 = 300, kTableX2 = 940, kTableY2 = 530;
constexpr unsigned long kTitleBand = 0xe6e6e6, kSelectedBand = 0xd0d0d0;
int table_row_y(int row) { return kTableY1 + 20 + 2 + row * 18 + 9; }

unsigned long rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3];
    return (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
}

bool view_open(const RgbImage& img) {
    for (int x = kTableX1 + 1; x < kTableX2 - 1; ++x)
        if (rgb_at(img, x, kTableY1 + 2) != kTitleBand) return false;
    return true;
}

int changed_outside_table(const RgbImage& a, const RgbImage& b) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((x < kTableX1 || x >= kTableX2 || y < kTableY1 || y >= kTableY2) && rgb_at(a, x, y) != rgb_at(b, x, y))
                ++n;
    return n;
}

// The window's pixels once `test` holds for them, polled; false when it
// never does within six seconds.
bool capture_when(Display* dpy, unsigned long w, RgbImage& img, const std::function<bool(const RgbImage&)>& test) {
    for (int i = 0; i < 60; ++i) {
        if (capture_window(dpy, w, img) && test(img)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(BurstDetailWine, OpensAndClosesOverTheTableOnly) {
    WineSession s;
    ASSERT_TRUE(s.start({}, 60s)) << s.app().stderr_text();
    Display* dpy = XOpenDisplay(s.server().display().c_str());
    ASSERT_NE(dpy, nullptr);
    const unsigned long w = s.window();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(s.click(590, 562));
    ASSERT_TRUE(s.app().wait_for_prefix("example: ok ", 30s)) << s.app().stderr_text();
    ASSERT_TRUE(s.click(100, table_row_y(0)));
    // The first burst (samples 1..2 of 12, columns 147..288) is selected.
    RgbImage closed;
    auto band_shown = [](const RgbImage& i) {
        for (int y = 107; y < 264; ++y)
            if (rgb_at(i, 200, y) == kSelectedBand) return true;
        return false;
    };
    EXPECT_TRUE(capture_when(dpy, w, closed, band_shown)) << "no selected band over the first burst's samples";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(capture_window(dpy, w, closed));
    ASSERT_FALSE(view_open(closed));

    ASSERT_EQ(xdotool(s.server().display(), {"key", "Return"}), 0);
    RgbImage open;
    ASSERT_TRUE(capture_when(dpy, w, open, view_open)) << "Return did not open the detail view";
    EXPECT_EQ(changed_outside_table(closed, open), 0) << "the view changed the window outside the table's box";

    ASSERT_EQ(xdotool(s.server().display(), {"key", "Escape"}), 0);
    RgbImage after;
    EXPECT_TRUE(capture_when(dpy, w, after, [&](const RgbImage& i) { return i == closed; }))
        << "Escape did not give back the frame the view covered";

    ASSERT_EQ(xdotool(s.server().display(), {"mousemove", "--window", std::to_string(w), "100",
                                             std::to_string(table_row_y(1)), "click", "--repeat", "2", "--delay",
                                             "80", "1"}),
              0);
    EXPECT_TRUE(capture_when(dpy, w, open, view_open)) << "a double click did not open the detail view";
    ASSERT_TRUE(s.click(400, 25));
    EXPECT_TRUE(capture_when(dpy, w, after, [](const RgbImage& i) { return !view_open(i); }))
        << "a click outside did not close the detail view";
    XCloseDisplay(dpy);
    auto status = s.close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
}

}  // namespace
