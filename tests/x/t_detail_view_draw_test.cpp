// TDetailView drawn on a real X server and read back: it covers its box
// wholly and paints nothing outside it, however long its texts; each shown
// line's text is exactly the expected (cut) text in its colour; scrolling
// shows later lines; the scroll bar appears only when the lines do not fit;
// a hidden panel paints nothing.

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "image_util.h"
#include "widgets/t_detail_view.h"

namespace {

using drawtest::Box;
using drawtest::kFence;
using drawtest::kFg;

// The panel (10, 10) 300 x 140 on the 320 x 160 surface: a 22-pixel title
// band, then (140 - 22 - 4) / 16 = 7 lines of 16 pixels from y 34.
constexpr int kX = 10, kY = 10, kW = 300, kH = 140;
constexpr Box kPanel{kX, kY, kX + kW, kY + kH};

class DetailDraw : public drawtest::DrawTest {
protected:
    TDetailView make(int lines) {
        TDetailView v(dpy_, screen_, pix_, gc_, &registry_, kX, kY, kW, kH);
        v.title = "Burst 12:00:00 with a title long enough to meet the hint";
        v.hint = "Esc closes";
        v.layouts = {{60, 100}};
        for (int i = 0; i < lines; ++i)
            v.lines.push_back({{std::to_string(1000 + i), "name" + std::to_string(i),
                                "a command line far wider than the panel --with --many --options " + std::string(80, 'x')},
                               0, i % 4 == 0});
        return v;
    }
    XFontStruct* font() { return registry_.styles[0].font; }

    // Pixels of colour c in the band of shown line i.
    int line_ink(const TDetailView& v, int i, Srgb c) {
        return count(c, Box{kX + 1, v.line_y(i), kX + kW - 1, v.line_y(i) + v.line_height});
    }

    // The pixels `text` covers drawn alone in the style's font.
    int ink_of(const std::string& text) {
        int w = XTextWidth(font(), text.data(), static_cast<int>(text.size())) + 4;
        int h = font()->ascent + font()->descent + 4;
        XImage* img = harness::text_mask(dpy_, font(), text, w, h, 2, 2 + font()->ascent);
        int ink = 0;
        for (int y = 0; img && y < h; ++y)
            for (int x = 0; x < w; ++x) ink += (XGetPixel(img, x, y) & 0xffffff) != 0;
        if (img) XDestroyImage(img);
        return ink;
    }

    // What line `line` shows: its placed cells' texts together.
    int expected_ink(const TDetailView& v, const TDetailView::Line& line) {
        int ink = 0;
        for (const TDetailView::Placed& p : v.place_line(line, font())) ink += ink_of(p.text);
        return ink;
    }
};

TEST_F(DetailDraw, CoversItsBoxAndPaintsNothingOutsideIt) {
    for (const char* theme : {static_cast<const char*>(nullptr), "github-dark", "github-light"}) {
        SCOPED_TRACE(theme ? theme : "plain");
        reset(theme);
        TDetailView v = make(20);
        v.draw();
        grab();
        EXPECT_EQ(count(kFence, kPanel), 0) << "what lies under the panel shows through";
        EXPECT_EQ(count_outside(kFence, kPanel), drawtest::kWidth * drawtest::kHeight - kW * kH)
            << "the panel paints beyond its box";
    }
}

TEST_F(DetailDraw, EachShownLineShowsItsCutTextInItsColour) {
    struct Case {
        const char* name;
        int lines, top;
    };
    const std::vector<Case> cases = {{"from the first line", 20, 0}, {"scrolled to line 5", 20, 5},
                                     {"scrolled to the end", 20, 13}, {"fewer lines than fit", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(nullptr);
        TDetailView v = make(c.lines);
        v.top = c.top;
        v.draw();
        grab();
        for (int i = 0; i < v.visible_lines(); ++i) {
            int k = c.top + i;
            if (k >= c.lines) {
                EXPECT_EQ(line_ink(v, i, kFg) + line_ink(v, i, v.heading_fg), 0) << "line " << i << " after the last";
                continue;
            }
            const TDetailView::Line& line = v.lines[static_cast<size_t>(k)];
            Srgb colour = line.heading ? v.heading_fg : kFg, other = line.heading ? kFg : v.heading_fg;
            EXPECT_EQ(line_ink(v, i, colour), expected_ink(v, line)) << "line " << k;
            EXPECT_EQ(line_ink(v, i, other), 0) << "line " << k;
        }
        // The command line is cut: it ends in "...".
        std::string last = v.place_line(v.lines[0], font()).back().text;
        EXPECT_EQ(last.substr(last.size() - 3), "...");
    }
}

TEST_F(DetailDraw, TheScrollBarShowsOnlyWhenTheLinesDoNotFit) {
    struct Case {
        const char* name;
        int lines, top;
        bool bar;
    };
    const std::vector<Case> cases = {{"seven lines fit", 7, 0, false}, {"eight do not", 8, 0, true},
                                     {"scrolled to the end", 30, 23, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(nullptr);
        TDetailView v = make(c.lines);
        v.top = c.top;
        v.draw();
        grab();
        // The thumb: the muted colour across the bar's width where thumb() says.
        const Box column{kX + kW - TDetailView::kPad / 2 - TDetailView::kScrollBarW, kY + v.title_height + 1,
                         kX + kW - TDetailView::kPad / 2, kY + kH - 1};
        if (!c.bar) {
            EXPECT_EQ(count(v.muted, column), 0);
            continue;
        }
        int y = 0, h = 0;
        v.thumb(y, h);
        EXPECT_EQ(count(v.muted, Box{column.x1, y, column.x2, y + h}), TDetailView::kScrollBarW * h);
        EXPECT_EQ(at(column.x1, y - 1), v.bg) << "above the thumb";
        EXPECT_EQ(at(column.x1, y + h), v.bg) << "below the thumb";
    }
}

TEST_F(DetailDraw, AHiddenPanelPaintsNothing) {
    reset(nullptr);
    TDetailView v = make(20);
    v.visible = false;
    v.draw();
    grab();
    EXPECT_EQ(count_outside(kFence, Box{0, 0, 0, 0}), drawtest::kWidth * drawtest::kHeight);
}

}  // namespace
