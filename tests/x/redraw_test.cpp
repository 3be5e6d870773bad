// Repeated full redraws of the themed main window on a real X server: every
// frame must show exactly what the first one did, although cards blend their
// shadows with what is already on the window.

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "app_window.h"

namespace {

std::vector<uint32_t> read_area(int x, int y, int w, int h) {
    XSync(g_display, False);
    std::vector<uint32_t> out;
    XImage* img = XGetImage(g_display, g_window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
    if (!img) return out;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out.push_back(static_cast<uint32_t>(XGetPixel(img, c, r) & 0xffffff));
    XDestroyImage(img);
    return out;
}

// Pixels that differ between two reads of the same area.
size_t count_changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(Redraw, FiftiethFrameEqualsTheFirstOnALightTheme) {
    ASSERT_TRUE(harness::ensure_app_window("github-light"));
    ASSERT_TRUE(xf::rounded_enabled());
    draw_all();
    // Under and around the Refresh button (300..400 x 545..579): its shadow
    // falls below it, onto the window background.
    const int x = 290, y = 540, w = 130, h = 60;
    std::vector<uint32_t> first = read_area(x, y, w, h);
    ASSERT_FALSE(first.empty());
    // The shadow really is there: some pixels differ from the background.
    uint32_t bg = first.back();
    size_t shaded = 0;
    for (uint32_t p : first) shaded += p != bg;
    ASSERT_GT(shaded, 0u);

    for (int i = 0; i < 49; ++i) draw_all();
    EXPECT_EQ(count_changed(first, read_area(x, y, w, h)), 0u) << "pixels darkened by repeated redraws";
}

TEST(Redraw, GraphPanelAndTableHeadingsStayTheSame) {
    ASSERT_TRUE(harness::ensure_app_window("github-light"));
    draw_all();
    std::vector<uint32_t> first = read_area(0, 90, 960, 250);
    for (int i = 0; i < 20; ++i) draw_all();
    EXPECT_EQ(count_changed(first, read_area(0, 90, 960, 250)), 0u);
}

}  // namespace
