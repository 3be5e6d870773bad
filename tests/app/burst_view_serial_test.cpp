// The real binary watching a real burst on the real /proc, in the looks the
// window is checked in: a burner of the tests' own, named in UTF-8, keeps
// every core busy. Read back from the window: the usage line shows in every
// column from its first to its last sample, the full-load samples included,
// and nothing of it lies outside the plot; the burst's row is selected and
// stands out from the table with readable text; and the table names the
// burner with the characters of the console line. Runs alone, since it
// measures the CPU.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "app_session.h"
#include "framework/themes.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The graph's plot in window coordinates (box (20, 100) 920 x 190, value
// axis 56 wide) and the table's box.
constexpr int kPlotX = 76, kPlotY = 106, kPlotW = 856, kPlotH = 158;
constexpr int kLegendRight = kPlotX + 32 + 17 * 7 + 4;
constexpr int kTableX1 = 20, kTableY1 = 300, kTableX2 = 940;
constexpr int kFirstRowY = kTableY1 + 20 + 2;  // the first row spans 18 pixels from here
const char* const kFont = "-misc-fixed-medium-r-normal--13-*";
const std::string kName = "naïve-日本";  // 13 bytes: a whole process name

unsigned long rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3];
    return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
}

// A line's colour as the program draws it in the look of `t` (null: none):
// `wanted` moved the least way to 3:1 on the plot's background, the white
// of the plain look or the ends of the theme's card gradient (a white
// background shows the panels' colour).
unsigned long line_colour(const TnTheme* t, Srgb wanted) {
    Srgb c;
    if (!t) {
        c = tn_contrasting(Srgb{255, 255, 255}, wanted);
    } else {
        Srgb base = tn_srgb(t->bg);
        if (base == Srgb{255, 255, 255}) base = tn_srgb(t->surface);
        const Srgb under[3] = {base, xf::lightened(base), xf::darkened(base)};
        c = tn_contrasting(under, 3, wanted);
    }
    return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | static_cast<unsigned long>(c.b);
}

Srgb srgb_at(const RgbImage& img, int x, int y) {
    unsigned long p = rgb_at(img, x, y);
    return Srgb{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

// True when the bytes `drawn`, drawn in the program's font, appear in the
// text colour `fg` in the row band y0..y0+h: exactly their glyph pixels.
bool row_shows(Display* dpy, const RgbImage& img, const std::string& drawn, unsigned long fg, int y0, int h) {
    XFontStruct* font = XLoadQueryFont(dpy, kFont);
    if (!font) return false;
    int w = XTextWidth(font, drawn.data(), int(drawn.size())), gh = font->ascent + font->descent;
    XImage* mask = text_mask(dpy, font, drawn, w, gh, 0, font->ascent);
    bool found = false;
    for (int y = y0; mask && y + gh <= y0 + h && !found; ++y)
        for (int x = kTableX1; x + w <= kTableX2 && !found; ++x) {
            bool match = true;
            for (int gy = 0; gy < gh && match; ++gy)
                for (int gx = 0; gx < w && match; ++gx)
                    match = ((XGetPixel(mask, gx, gy) & 0xffffff) != 0) == (rgb_at(img, x + gx, y + gy) == fg);
            found = match;
        }
    if (mask) XDestroyImage(mask);
    XFreeFontInfo(nullptr, font, 1);
    return found;
}

struct Look {
    const char* theme;  // null: none
};

class BurstView : public ::testing::TestWithParam<Look> {};

TEST_P(BurstView, FullLoadLineSelectionAndName) {
    const char* theme = GetParam().theme;
    AppSession s;
    std::vector<std::string> args = {spikewatch_path()};
    if (theme) args.insert(args.end(), {"--theme", theme});
    ASSERT_TRUE(s.start(args));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
    std::this_thread::sleep_for(1500ms);  // a few samples before the burst

    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), kName, "3"}));
    std::string tag = "(" + std::to_string(burner.pid()) + ")+";
    auto names_burner = [&](const std::string& l) { return l.rfind("BURST ", 0) == 0 && l.find(tag) != std::string::npos; };
    auto report = s.app().wait_for_line(names_burner, 8s);
    auto commit_threshold = [&](const std::string& text) {
        return s.click(135, 562) && s.key("End") && s.key("BackSpace") && s.key("BackSpace") &&
               s.key("BackSpace") && s.type(text) && s.key("Return");
    };
    if (!report) {
        // A machine kept busy by others stays above 80 %: end the burst by
        // committing a threshold of 100, then put 80 back, so that the
        // threshold line leaves the plot's top row to the usage line.
        ASSERT_TRUE(commit_threshold("100"));
        report = s.app().wait_for_line(names_burner, 15s);
        ASSERT_TRUE(commit_threshold("80"));
    }
    burner.kill_all();
    ASSERT_TRUE(report) << "no BURST line names the burner";
    EXPECT_NE(report->find(" " + kName + tag), std::string::npos) << *report;
    // The pointer off the plot, so that no crosshair crosses the line.
    ASSERT_TRUE(s.move(480, 660));
    std::this_thread::sleep_for(700ms);  // the table row is drawn
    XSync(s.dpy(), False);
    RgbImage img;
    ASSERT_TRUE(capture_window(s.dpy(), s.window(), img));
    const std::string look = theme ? theme : "no theme";
    // The usage and threshold lines: the theme's error and warning colours,
    // red and orange without one.
    const TnTheme* line_theme = theme ? find_theme(theme) : nullptr;
    const unsigned long kUsage = line_colour(line_theme, line_theme ? tn_srgb(line_theme->error) : Srgb{200, 30, 30});
    const unsigned long kThreshold =
        line_colour(line_theme, line_theme ? tn_srgb(line_theme->warning) : Srgb{200, 140, 20});

    // The usage line: every column from its first to its last has it, right
    // of the legend, whose box covers the series (at most 17 characters of 7
    // pixels after the swatch).
    int first = -1, last = -1;
    for (int x = kLegendRight + 1; x < kPlotX + kPlotW; ++x)
        for (int y = kPlotY + 1; y < kPlotY + kPlotH; ++y)
            if (rgb_at(img, x, y) == kUsage) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    ASSERT_GE(first, 0) << look << ": no usage line";
    // Where the line crosses the threshold line, drawn after it, a column
    // may show only the threshold: its neighbours then have the usage line
    // next to the threshold's rows.
    auto usage_rows = [&](int x, int from, int to) {
        for (int y = std::max(from, kPlotY + 1); y < std::min(to, kPlotY + kPlotH); ++y)
            if (rgb_at(img, x, y) == kUsage) return true;
        return false;
    };
    auto crossing = [&](int x) {
        for (int y = kPlotY + 1; y < kPlotY + kPlotH; ++y)
            if (rgb_at(img, x, y) == kThreshold)
                return usage_rows(x - 1, y - 3, y + 4) && usage_rows(x + 1, y - 3, y + 4);
        return false;
    };
    int empty = 0, at_top = 0;
    std::string empty_at;
    for (int x = first; x <= last; ++x) {
        bool seen = usage_rows(x, kPlotY + 1, kPlotY + kPlotH) || crossing(x);
        empty += seen ? 0 : 1;
        if (!seen) empty_at += " " + std::to_string(x);
        at_top += rgb_at(img, x, kPlotY + 1) == kUsage ? 1 : 0;
    }
    EXPECT_EQ(empty, 0) << look << ": empty columns between x " << first << " and " << last << ":" << empty_at;
    EXPECT_GT(at_top, 0) << look << ": the full-load samples are not on the plot's top row";
    int outside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (rgb_at(img, x, y) != kUsage) continue;
            bool in_plot = x > kPlotX && x < kPlotX + kPlotW && y > kPlotY && y < kPlotY + kPlotH;
            bool swatch = y >= 116 && y <= 119 && x >= kPlotX + 8 && x <= kPlotX + 26;
            outside += in_plot || swatch ? 0 : 1;
        }
    EXPECT_EQ(outside, 0) << look << ": usage pixels outside the plot";

    // The selected row (the only one whose fill differs from the rows'
    // background, the theme's surface or white) stands out, its text reads.
    const TnTheme* t = theme ? find_theme(theme) : nullptr;
    const Srgb rows = t ? tn_srgb(t->surface) : Srgb{255, 255, 255};
    const unsigned long fg = t ? (unsigned long)(t->fg.r << 16 | t->fg.g << 8 | t->fg.b) : 0x141414;
    int selected = -1;
    for (int i = 0; i < 11; ++i)
        if (!(srgb_at(img, 930, kFirstRowY + 18 * i + 9) == rows)) {
            EXPECT_EQ(selected, -1) << look << ": rows " << selected << " and " << i << " both look selected";
            selected = i;
        }
    ASSERT_GE(selected, 0) << look << ": no selected row";
    const int sel_y = kFirstRowY + 18 * selected;
    Srgb fill = srgb_at(img, 930, sel_y + 9);
    EXPECT_GE(tn_contrast(fill, rows), 1.3) << look;
    double worst = 21;
    int text_pixels = 0;
    unsigned long sel_text = 0;
    for (int y = sel_y + 1; y < sel_y + 17; ++y)
        for (int x = kTableX1 + 4; x < kTableX2 - 20; ++x) {
            Srgb p = srgb_at(img, x, y);
            if (p == fill) continue;
            ++text_pixels;
            sel_text = rgb_at(img, x, y);
            worst = std::min(worst, tn_contrast(p, fill));
        }
    EXPECT_GT(text_pixels, 100) << look;
    EXPECT_GE(worst, 4.5) << look << ": the selected row's text";

    // The name as on the console line: its Latin-1 letter as that glyph,
    // each CJK character (not in the font) as one placeholder; in the
    // burst's row, selected or not. The table names the first-ranked
    // process only: on a machine loaded by others the burner may come second.
    const std::string drawn = "na\xefve-?" "?" + tag;
    bool shown = row_shows(s.dpy(), img, drawn, sel_text, sel_y, 18) ||
                 row_shows(s.dpy(), img, drawn, fg, kFirstRowY, 18 * 11);
    if (report->find("top: " + kName + tag) != std::string::npos)
        EXPECT_TRUE(shown) << look << ": the table does not show " << kName << tag;
    else
        std::printf("%s: the burner was not ranked first (%s); its name is not in the table\n", look.c_str(),
                    report->c_str());
    auto status = s.close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(s.no_x_errors()) << s.app().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Looks, BurstView,
                         ::testing::Values(Look{nullptr}, Look{"github-dark"}, Look{"github-light"},
                                           Look{"solarized-dark"}, Look{"solarized-light"}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string n = info.param.theme ? info.param.theme : "none";
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
