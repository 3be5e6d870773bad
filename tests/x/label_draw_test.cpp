// GtkLabel drawn on a real X server and read back: where the highlight
// lands and when it is left out, the insensitive colour, which lines are
// drawn, and that the label paints nothing outside its text and highlight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "widgets/gtk_label.h"

namespace {

using drawtest::Box;
using drawtest::kFence;
using drawtest::kFg;

constexpr Srgb kHighlight{160, 190, 230};

class LabelDraw : public drawtest::DrawTest {
protected:
    GtkLabel make(int w, int h) { return GtkLabel(dpy_, screen_, pix_, gc_, &registry_, 20, 30, w, h); }
    XFontStruct* font() { return registry_.styles[0].font; }
    int char_w() { return XTextWidth(font(), "m", 1); }
    int line_h() { return font()->ascent + font()->descent + 2; }
};

struct HighlightCase {
    const char* name;
    bool themed;
    bool wrap;
    bool selectable;
    int width;  // in characters of the fixed font
    int sel_start, sel_end;
    int first, count;  // expected highlight: first byte and byte count; count 0 = none
};

TEST_F(LabelDraw, HighlightIsDrawnOnlyForASingleLine) {
    const std::vector<HighlightCase> cases = {
        {"one line, plain", false, false, true, 20, 6, 11, 6, 5},
        {"one line, cards", true, false, true, 20, 6, 11, 6, 5},
        {"wrap on but the text fits one line", false, true, true, 20, 0, 5, 0, 5},
        {"wrapped into two lines", false, true, true, 8, 6, 11, 0, 0},
        {"wrapped into two lines, cards", true, true, true, 9, 0, 5, 0, 0},
        {"end beyond the text runs to its end", false, false, true, 20, 8, 40, 8, 3},
        {"negative start", false, false, true, 20, -1, 5, 0, 0},
        {"empty range", false, false, true, 20, 3, 3, 0, 0},
        {"inverted range", false, false, true, 20, 5, 3, 0, 0},
        {"not selectable", false, false, false, 20, 6, 11, 0, 0},
        {"start beyond the text draws nothing", false, false, true, 20, 12, 14, 0, 0},
    };
    for (const HighlightCase& c : cases) {
        reset(c.themed ? "github-dark" : nullptr);
        GtkLabel l = make(c.width * char_w() + 2 * xf::text_inset(registry_.styles[0]), 60);
        l.text = "hello world";
        l.wrap = c.wrap;
        l.valign = 0.0;
        l.selectable = c.selectable;
        l.sel_start = c.sel_start;
        l.sel_end = c.sel_end;
        l.draw();
        grab();
        Box box{l.x1, l.y1, l.x2, l.y2};
        EXPECT_EQ(count_outside(kFence, box), drawtest::kWidth * drawtest::kHeight - (l.x2 - l.x1) * (l.y2 - l.y1))
            << c.name << ": drew outside its box";
        Box hl = bounds(kHighlight);
        if (c.count == 0) {
            EXPECT_EQ(count(kHighlight, box), 0) << c.name;
            continue;
        }
        int x = l.x1 + xf::text_inset(registry_.styles[0]) + c.first * char_w();
        EXPECT_EQ(hl.x1, x) << c.name;
        EXPECT_EQ(hl.x2, x + c.count * char_w()) << c.name;
        EXPECT_EQ(hl.y1, l.y1 + 1) << c.name;
        EXPECT_EQ(hl.y2, l.y1 + line_h() - 1) << c.name;
        EXPECT_GT(count(kFg, hl), 0) << c.name << ": text drawn over the highlight";
    }
}

TEST_F(LabelDraw, HighlightMeasuresTheRawTextWithItsAmpersands) {
    add_style();
    GtkLabel l = make(200, 40);
    l.text = "a&&b c";  // shown as "a&b c"
    l.selectable = true;
    l.sel_start = 4;  // the raw text's "b c" starts at 3; 4 is the blank
    l.sel_end = 6;
    l.valign = 0.0;
    l.draw();
    grab();
    Box hl = bounds(kHighlight);
    EXPECT_EQ(hl.x1, l.x1 + 2 + 4 * char_w());
    EXPECT_EQ(hl.x2, l.x1 + 2 + 6 * char_w());
}

struct ColourCase {
    const char* name;
    const char* theme;  // null: plain
    bool sensitive;
    Srgb expected;
};

TEST_F(LabelDraw, InsensitiveTextUsesTheInsensitiveColour) {
    const std::vector<ColourCase> cases = {
        {"sensitive, plain", nullptr, true, kFg},
        {"insensitive, plain", nullptr, false, Srgb{140, 140, 140}},
        {"insensitive, theme muted", "nord", false, Srgb{0xd8, 0xde, 0xe9}},
        {"sensitive, cards", "nord", true, kFg},
    };
    for (const ColourCase& c : cases) {
        reset(c.theme);
        GtkLabel l = make(200, 26);
        l.text = "Threshold%:";
        l.sensitive = c.sensitive;
        l.draw();
        grab();
        Box box{l.x1, l.y1, l.x2, l.y2};
        EXPECT_GT(count(c.expected, box), 20) << c.name;
        Srgb other = c.sensitive ? Srgb{140, 140, 140} : kFg;
        EXPECT_EQ(count(other, box), 0) << c.name;
    }
}

TEST_F(LabelDraw, OnlyLinesThatFitWhollyAreDrawn) {
    add_style();
    int lh = line_h();
    GtkLabel l = make(4 * char_w() + 4, lh + lh / 2);  // room for one and a half lines
    l.text = "abc def";
    l.wrap = true;  // two lines, centred: the block starts above the box
    l.draw();
    grab();
    int top = l.y1 + (l.y2 - l.y1 - 2 * lh) / 2;
    Box text = bounds(kFg);
    ASSERT_LT(text.x1, text.x2) << "the first line is drawn";
    EXPECT_GE(text.y1, top);
    EXPECT_LE(text.y2, top + lh) << "the second line would end below the box and is left out";
}

TEST_F(LabelDraw, RightAlignedLineEndsAtTheInset) {
    use_theme("github-light");
    add_style();
    GtkLabel l = make(200, 26);
    l.text = "mmmm";
    l.halign = 1.0;
    l.draw();
    grab();
    int inset = xf::text_inset(registry_.styles[0]);
    Box text = bounds(kFg);
    EXPECT_LE(text.x2, l.x2 - inset);
    EXPECT_GE(text.x1, l.x2 - inset - 4 * char_w());
}

// A UTF-8 text shows one glyph per character: the font's own for the ones it
// has, one placeholder for each other one or each broken sequence; a text
// too wide for the box is cut between characters before its "...". The
// label's pixels equal those of the expected glyphs drawn straight at its
// text position.
TEST_F(LabelDraw, Utf8TextShowsOneGlyphPerCharacter) {
    struct Case { const char* name; std::string text; int chars; std::string drawn; };
    const Case cases[] = {
        {"Latin-1 and CJK", "naïve-日本", 20, "na\xefve-??"},
        {"cut between characters", "naïve-日本xyz", 9, "na\xefve-..."},
        {"broken sequences", "a\xff\xe6\x97z", 20, "a??z"},
        {"mnemonic before a letter", "&ünter", 20, "\xfcnter"},
    };
    for (const Case& c : cases) {
        reset(nullptr);
        int inset = xf::text_inset(registry_.styles[0]);
        GtkLabel l = make(c.chars * char_w() + 2 * inset, 26);
        l.text = c.text;
        l.draw();
        grab();
        std::vector<Srgb> shown;
        for (int y = 30; y < 56; ++y)
            for (int x = 0; x < drawtest::kWidth; ++x) shown.push_back(at(x, y));
        clear();
        int top = l.block_top(line_h(), 1);
        XSetFont(dpy_, gc_, font()->fid);
        XSetForeground(dpy_, gc_, registry_.styles[0].fg_pixel);
        XDrawString(dpy_, pix_, gc_, l.x1 + inset, top + font()->ascent, c.drawn.data(), int(c.drawn.size()));
        grab();
        int differ = 0;
        size_t k = 0;
        for (int y = 30; y < 56; ++y)
            for (int x = 0; x < drawtest::kWidth; ++x) differ += !(shown[k++] == at(x, y));
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_GT(count(kFg, Box{0, 30, drawtest::kWidth, 56}), 20) << c.name;
    }
}

}  // namespace
