// The burst detail view and the graph's bands on the real binary, driven
// through xdotool and read back from the window, in the looks the window is
// checked in (no theme, a dark and a light theme), over the example data:
// Return on a clicked row opens the view and it changes nothing outside the
// table's box; it shows the title and, scrolled by the keys, every entry;
// Escape gives back the very frame it covered; a double click opens it and
// a click outside and Return close it. The graph shades every burst's
// samples, the selected one in the stronger colour, exactly over its items'
// columns.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "framework/themes.h"
#include "image_util.h"
#include "widgets/x_graph.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kFont = "-misc-fixed-medium-r-normal--13-*";
// The table's box, and the graph's plot: 856 pixels from x 76, rows 106..264.
constexpr int kTableX1 = 20, kTableY1 = 300, kTableX2 = 940, kTableY2 = 530;
constexpr int kPlotX = 76, kPlotW = 856, kPlotY = 106, kPlotY2 = 264;
constexpr int kExampleX = 590, kButtonY = 562;
constexpr int kExampleSamples = 12;
int table_row_y(int row) { return kTableY1 + 20 + 2 + row * 18 + 9; }

struct Look {
    const char* name;
    const char* theme;  // null: none
};

uint32_t at(const RgbImage& img, int x, int y) {
    size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
    return uint32_t(img.rgb[i]) << 16 | uint32_t(img.rgb[i + 1]) << 8 | img.rgb[i + 2];
}

uint32_t packed(Srgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The pixels that differ between two captures outside the box.
int changed_outside(const RgbImage& a, const RgbImage& b, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((x < x1 || x >= x2 || y < y1 || y >= y2) && at(a, x, y) != at(b, x, y)) ++n;
    return n;
}

// True when `text` shows somewhere in the box in colour `fg`: exactly its
// glyph pixels, as the program's font draws it.
bool shows(Display* dpy, const RgbImage& img, const std::string& text, uint32_t fg, int x1, int y1, int x2, int y2) {
    XFontStruct* font = XLoadQueryFont(dpy, kFont);
    if (!font) return false;
    int w = XTextWidth(font, text.data(), int(text.size())), h = font->ascent + font->descent;
    XImage* mask = text_mask(dpy, font, text, w, h, 0, font->ascent);
    bool found = false;
    for (int y = y1; mask && y + h <= y2 && !found; ++y)
        for (int x = x1; x + w <= x2 && !found; ++x) {
            bool match = true;
            for (int gy = 0; gy < h && match; ++gy)
                for (int gx = 0; gx < w && match; ++gx)
                    match = ((XGetPixel(mask, gx, gy) & 0xffffff) != 0) == (at(img, x + gx, y + gy) == fg);
            found = match;
        }
    if (mask) XDestroyImage(mask);
    XFreeFont(dpy, font);
    return found;
}

bool in_table(Display* dpy, const RgbImage& img, const std::string& text, uint32_t fg) {
    return shows(dpy, img, text, fg, kTableX1, kTableY1, kTableX2, kTableY2);
}

// True when some row of the plot in column x has colour c.
bool column_has(const RgbImage& img, int x, uint32_t c) {
    for (int y = kPlotY + 1; y < kPlotY2; ++y)
        if (at(img, x, y) == c) return true;
    return false;
}

// The columns of the example's samples first..last among its 12 plotted.
int item_left(int item) { return kPlotX + kPlotW * item / kExampleSamples; }

class BurstDetailView : public ::testing::TestWithParam<Look> {
protected:
    bool settle_and_capture(RgbImage& img) {
        std::this_thread::sleep_for(700ms);
        return capture_window(s_.dpy(), s_.window(), img);
    }
    AppSession s_;
};

TEST_P(BurstDetailView, OpensAndClosesByKeysAndMouseOverTheTableOnly) {
    const Look& look = GetParam();
    std::vector<std::string> args;
    if (look.theme) args = {"--theme", look.theme};
    ASSERT_TRUE(s_.start(args, {{"TANSY_THEME", ""}}));
    ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching", 10s));
    ASSERT_TRUE(s_.click(kExampleX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("example: ok ", 10s));
    const TnTheme* theme = look.theme ? find_theme(look.theme) : nullptr;
    const uint32_t fg = theme ? packed(tn_srgb(theme->fg)) : 0x141414;

    // The first burst's row selected: its band is the strong one.
    ASSERT_TRUE(s_.click(100, table_row_y(0)));
    RgbImage closed;
    ASSERT_TRUE(settle_and_capture(closed));
    ASSERT_TRUE(in_table(s_.dpy(), closed, "START", fg)) << "the table shows";
    const Srgb bg = theme ? tn_srgb(theme->bg) : Srgb{255, 255, 255};
    const Srgb sel = theme ? tn_srgb(theme->selection) : Srgb{0, 0, 0};
    const uint32_t band = theme ? packed(tn_mix(bg, sel, XGraph::kBandShade)) : packed(XGraph::kPlainBand);
    const uint32_t strong =
        theme ? packed(tn_mix(bg, sel, XGraph::kSelectedBandShade)) : packed(XGraph::kPlainSelectedBand);
    // The example's bursts: samples 1..2 (selected), 5..7 and 9..10.
    struct Span {
        int first, last;
        uint32_t colour;
    } spans[] = {{1, 2, strong}, {5, 7, band}, {9, 10, band}};
    for (const Span& sp : spans) {
        int left = item_left(sp.first), right = item_left(sp.last + 1);
        for (int x = left; x < right; ++x)
            EXPECT_TRUE(column_has(closed, x, sp.colour)) << "band of samples " << sp.first << ".." << sp.last
                                                          << " missing in column " << x;
        EXPECT_FALSE(column_has(closed, left - 1, sp.colour)) << "band left of sample " << sp.first;
        EXPECT_FALSE(column_has(closed, right, sp.colour)) << "band right of sample " << sp.last;
    }
    for (int x : {item_left(0) + 5, item_left(4) + 5, item_left(8) + 5, item_left(11) + 5})
        EXPECT_FALSE(column_has(closed, x, band) || column_has(closed, x, strong)) << "a band between bursts at " << x;

    // Return opens the first burst over the table; nothing else changes.
    ASSERT_TRUE(s_.key("Return"));
    RgbImage open;
    ASSERT_TRUE(settle_and_capture(open));
    EXPECT_TRUE(in_table(s_.dpy(), open, "Burst at 00:00:01", fg)) << "the title";
    EXPECT_TRUE(in_table(s_.dpy(), open, "mockproc", fg)) << "the first entry";
    EXPECT_FALSE(in_table(s_.dpy(), open, "START", fg)) << "the table shows through";
    EXPECT_EQ(changed_outside(closed, open, kTableX1, kTableY1, kTableX2, kTableY2), 0)
        << "the view draws outside the table's box";
    // Scrolled to its end, it shows every entry of the burst.
    ASSERT_TRUE(s_.key("End"));
    RgbImage end;
    ASSERT_TRUE(settle_and_capture(end));
    for (const char* name : {"mockproc", "otherproc", "idleproc"})
        EXPECT_TRUE(in_table(s_.dpy(), end, name, fg)) << name << " after End";
    EXPECT_EQ(changed_outside(closed, end, kTableX1, kTableY1, kTableX2, kTableY2), 0);

    // Escape gives back the frame the view covered.
    ASSERT_TRUE(s_.key("Escape"));
    RgbImage after_escape;
    ASSERT_TRUE(settle_and_capture(after_escape));
    EXPECT_TRUE(after_escape == closed) << "the frame after Escape differs from the one before Return";

    // A double click on the second row opens its burst; a click outside
    // (on the title line, where nothing takes it) closes it.
    ASSERT_EQ(xdotool(s_.server().display(), {"mousemove", "--window", std::to_string(s_.window()), "100",
                                              std::to_string(table_row_y(1)), "click", "--repeat", "2", "--delay",
                                              "80", "1"}),
              0);
    ASSERT_TRUE(settle_and_capture(open));
    EXPECT_TRUE(in_table(s_.dpy(), open, "Burst at 00:00:03", fg)) << "a double click opens the burst";
    ASSERT_TRUE(s_.click(400, 25));
    RgbImage after_click;
    ASSERT_TRUE(settle_and_capture(after_click));
    EXPECT_TRUE(in_table(s_.dpy(), after_click, "START", fg)) << "a click outside closes the view";
    EXPECT_FALSE(in_table(s_.dpy(), after_click, "Burst at 00:00:03", fg));

    // Return opens the selected (second) burst and Return again closes it.
    ASSERT_TRUE(s_.key("Return"));
    ASSERT_TRUE(settle_and_capture(open));
    EXPECT_TRUE(in_table(s_.dpy(), open, "Burst at 00:00:03", fg));
    ASSERT_TRUE(s_.key("Return"));
    ASSERT_TRUE(settle_and_capture(after_click));
    EXPECT_TRUE(in_table(s_.dpy(), after_click, "START", fg)) << "Return again closes the view";
    EXPECT_TRUE(s_.no_x_errors()) << s_.app().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Looks, BurstDetailView,
                         ::testing::Values(Look{"plain", nullptr}, Look{"github_dark", "github-dark"},
                                           Look{"github_light", "github-light"}),
                         [](const ::testing::TestParamInfo<Look>& i) { return std::string(i.param.name); });

}  // namespace
