// What the real binary's window shows is readable, per look (no theme, a dark
// and a light theme): texts are whole and uncovered inside their own boxes,
// table headings end inside the table's frame, the graph's shadow fades out
// before the table, the graph's series stay inside the plot after zooming and
// panning, and the time labels stay on their samples as the graph fills.
// Text pixels are those of the exact text colour (the fixed font has no
// anti-aliasing); a text is whole when its box holds as many of them as the
// same text drawn alone in the same font.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "framework/themes.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kFont = "-misc-fixed-medium-r-normal--13-*";

// The layout: graph (20, 100)-(940, 290) with its plot, table from y = 300.
constexpr int kGraphX1 = 20, kGraphY1 = 100, kGraphX2 = 940, kGraphY2 = 290, kTableY1 = 300, kTableX2 = 940;
constexpr int kPlotX = 76, kPlotY = 106, kPlotX2 = 932, kPlotY2 = 264;  // axis 56 wide, bottom band 20
constexpr int kExampleX = 590, kButtonY = 562;

struct Box {
    int x1, y1, x2, y2;  // x2, y2 exclusive
};

uint32_t at(const RgbImage& img, int x, int y) {
    size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
    return uint32_t(img.rgb[i]) << 16 | uint32_t(img.rgb[i + 1]) << 8 | img.rgb[i + 2];
}

// Pixels of colour c inside the box.
std::vector<std::pair<int, int>> pixels_of(const RgbImage& img, const Box& b, uint32_t c) {
    std::vector<std::pair<int, int>> out;
    for (int y = std::max(b.y1, 0); y < std::min(b.y2, img.height); ++y)
        for (int x = std::max(b.x1, 0); x < std::min(b.x2, img.width); ++x)
            if (at(img, x, y) == c) out.push_back({x, y});
    return out;
}

// Pixels that `text` covers when drawn alone in the program's font.
int ink_of(Display* dpy, const std::string& text) {
    XFontStruct* font = XLoadQueryFont(dpy, kFont);
    if (!font) return -1;
    int w = XTextWidth(font, text.data(), static_cast<int>(text.size())) + 4, h = font->ascent + font->descent + 4;
    XImage* img = text_mask(dpy, font, text, w, h, 2, 2 + font->ascent);
    int ink = 0;
    for (int y = 0; img && y < h; ++y)
        for (int x = 0; x < w; ++x) ink += (XGetPixel(img, x, y) & 0xffffff) != 0;
    if (img) XDestroyImage(img);
    XFreeFont(dpy, font);
    return ink;
}

uint32_t packed(TnRgb8 c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

struct Look {
    const char* name;
    const char* theme;  // null: no theme
    uint32_t window_bg, text;
};

std::vector<Look> looks() {
    auto themed = [](const char* id) {
        const TnTheme* t = find_theme(id);
        return Look{id, id, packed(t->bg), packed(t->fg)};
    };
    return {{"no theme", nullptr, 0xffffff, 0x141414}, themed("github-dark"), themed("github-light")};
}

std::vector<std::string> args_for(const Look& look) {
    if (!look.theme) return {};
    return {"--theme", look.theme};
}

// The window once the program has drawn what it was asked to.
bool settle_and_capture(AppSession& s, RgbImage& img) {
    std::this_thread::sleep_for(1500ms);
    return capture_window(s.dpy(), s.window(), img);
}

TEST(ReadableView, TextsHeadingsShadowAndSeriesStayInsideTheirBoxes) {
    for (const Look& look : looks()) {
        SCOPED_TRACE(look.name);
        AppSession s;
        ASSERT_TRUE(s.start(args_for(look), {{"TANSY_THEME", ""}}));
        ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
        ASSERT_TRUE(s.click(kExampleX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("example: ok ", 10s));
        RgbImage img;
        ASSERT_TRUE(settle_and_capture(s, img));

        // Each caption, whole and uncovered, inside its own box; the box ends
        // where the entry beside it begins.
        struct Caption {
            const char* text;
            Box box;
        } captions[] = {{"Threshold%:", {20, 545, 105, 579}}, {"Top:", {175, 545, 220, 579}}};
        for (const Caption& c : captions) {
            EXPECT_EQ(static_cast<int>(pixels_of(img, c.box, look.text).size()), ink_of(s.dpy(), c.text))
                << "\"" << c.text << "\": every pixel of its text shows";
        }
        // The series' colours, read at the example's points: sample 1 (95 %)
        // of 12, and the threshold at 80 % between the low samples 3 and 4.
        const uint32_t usage = at(img, kPlotX + 856 * 3 / 24, kPlotY + 7);
        const uint32_t threshold = at(img, kPlotX + 856 * 7 / 24 + 36, kPlotY + 31);
        EXPECT_NE(usage, look.window_bg);
        EXPECT_NE(threshold, usage);
        // The legend sits in a corner of the plot; where no corner is free of
        // the data the lines are drawn over it (it never hides a point), so
        // its text shows whole but where a line crosses it.
        EXPECT_TRUE(shows_text(s.dpy(), img, kFont, "threshold 80", look.text, kPlotX, kPlotY, kPlotX2, kPlotY2,
                               {usage, threshold}))
            << "the legend's threshold row";
        // The top value label lies inside the panel, clear of its border.
        std::vector<std::pair<int, int>> hundred = pixels_of(img, {kGraphX1, kGraphY1 - 12, kPlotX, 122}, look.text);
        EXPECT_EQ(static_cast<int>(hundred.size()), ink_of(s.dpy(), "100")) << "\"100\" whole";
        for (auto [x, y] : hundred) EXPECT_GE(y, kGraphY1 + 3) << "\"100\" at (" << x << ", " << y << ")";
        // Nothing of the headings beyond the table's frame (its right line at 939).
        for (int y = kTableY1 + 1; y < kTableY1 + 21; ++y)
            for (int x = kTableX2; x < kTableX2 + 4; ++x)
                EXPECT_EQ(at(img, x, y), look.window_bg) << "beside the headings at (" << x << ", " << y << ")";
        // The graph's shadow has faded out in the row above the table.
        for (int x : {100, 480, 860}) EXPECT_EQ(at(img, x, kTableY1 - 1), look.window_bg) << "shadow at x " << x;

        // Zoomed in around the middle with 12 wheel turns, then dragged.
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(s.click(500, 190, 4));
        ASSERT_EQ(xdotool(s.server().display(), {"mousemove", "--window", std::to_string(s.window()), "600", "190",
                                                  "mousedown", "1", "mousemove", "--window",
                                                  std::to_string(s.window()), "420", "190", "mouseup", "1"}),
                  0);
        ASSERT_TRUE(settle_and_capture(s, img));
        int outside = 0, inside = 0;
        for (uint32_t series : {usage, threshold}) {
            for (auto [x, y] : pixels_of(img, {kGraphX1, kGraphY1, kGraphX2, kGraphY2}, series)) {
                bool in_plot = x >= kPlotX && x <= kPlotX2 && y >= kPlotY && y <= kPlotY2;
                (in_plot ? inside : outside)++;
            }
        }
        EXPECT_GT(inside, 100) << "the zoomed series are drawn";
        EXPECT_EQ(outside, 0) << "series pixels outside the plot";
        EXPECT_TRUE(s.no_x_errors()) << s.app().stderr_text();
    }
}

// A label's text and where it is: the pattern of its text pixels, keyed by
// their offsets from the label's left end, and its centre.
struct SeenLabel {
    std::string pattern;
    int centre;
};

// The labels under the plot: text pixels grouped into runs of columns that
// lie closer than 6 columns to each other.
std::vector<SeenLabel> time_labels(const RgbImage& img, uint32_t text) {
    const int top = kPlotY2 + 4, bottom = kGraphY2;
    std::vector<int> columns;
    for (int x = kGraphX1; x < kGraphX2; ++x)
        for (int y = top; y < bottom; ++y)
            if (at(img, x, y) == text) {
                columns.push_back(x);
                break;
            }
    std::vector<SeenLabel> out;
    for (size_t i = 0; i < columns.size();) {
        size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] - columns[j] < 6) ++j;
        SeenLabel l{"", (columns[i] + columns[j]) / 2};
        for (int x = columns[i]; x <= columns[j]; ++x)
            for (int y = top; y < bottom; ++y)
                if (at(img, x, y) == text) l.pattern += std::to_string(x - columns[i]) + "," + std::to_string(y) + ";";
        out.push_back(l);
        i = j + 1;
    }
    return out;
}

// Live watching from the start: captures every 0.5 s over 20 samples each
// show labels, and a label once shown stays, on its sample: as the graph
// fills, its samples only ever move left.
TEST(ReadableView, TimeLabelsShowSteadilyAndMoveWithTheirSamples) {
    const Look look = looks()[0];
    AppSession s;
    ASSERT_TRUE(s.start(args_for(look), {{"TANSY_THEME", ""}}));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
    std::this_thread::sleep_for(1500ms);  // the first labelled sample is the second
    std::vector<SeenLabel> before;
    // The labels of `now` that `before` showed, moved right or lost; empty
    // when all of them stay, on their samples.
    auto unsteady = [&](const std::vector<SeenLabel>& now) {
        std::string out = now.empty() ? "no time label; " : "";
        for (const SeenLabel& old : before) {
            auto same = std::find_if(now.begin(), now.end(), [&](const SeenLabel& l) { return l.pattern == old.pattern; });
            if (same == now.end()) out += "the label at x " + std::to_string(old.centre) + " vanished; ";
            else if (same->centre > old.centre + 1) out += "the label at x " + std::to_string(old.centre) + " moved right; ";
        }
        return out;
    };
    for (int capture = 0; capture < 20; ++capture) {
        RgbImage img;
        ASSERT_TRUE(capture_window(s.dpy(), s.window(), img));
        std::vector<SeenLabel> now = time_labels(img, look.text);
        if (!unsteady(now).empty()) {
            // A capture may catch the window between two frames; a label
            // that blinks stays away for a whole sample, so look again.
            std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(capture_window(s.dpy(), s.window(), img));
            now = time_labels(img, look.text);
        }
        EXPECT_EQ(unsteady(now), "") << "capture " << capture;
        before = now;
        std::this_thread::sleep_for(500ms);
    }
}

}  // namespace
