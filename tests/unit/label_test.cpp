// GtkLabel without drawing: mnemonic stripping, word wrapping, the vertical
// block and horizontal line placement, and the default colours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/gtk_label.h"

namespace {

class LabelLogic : public WidgetLogic {
protected:
    // The default box runs from (10, 20) to (110, 46). Tests that measure widths or heights pass
    // their own size.
    GtkLabel make(int w = 100, int h = 26) { return GtkLabel(nullptr, 0, 0, nullptr, &registry_, 10, 20, w, h); }
    SStyle no_font_;  // 8 pixels per byte
};

struct MnemonicCase {
    const char* name;
    bool mnemonics;
    std::string text, shown;
};

// An ampersand is dropped and the character after it is kept as it is, even when that is another
// ampersand. In "a&&&b" the first two therefore show one, and the third drops before the b.
TEST_F(LabelLogic, MnemonicAmpersandsAreRemoved) {
    const std::vector<MnemonicCase> cases = {
        {"single ampersand before a letter", true, "&File", "File"},
        {"ampersand inside a word", true, "Sa&ve as", "Save as"},
        {"doubled ampersand shows as one", true, "Fish && Chips", "Fish & Chips"},
        {"three in a row: one shown, the third drops", true, "a&&&b", "a&b"},
        {"ampersand before a blank keeps the blank", true, "a& b", "a b"},
        {"trailing ampersand vanishes", true, "Stop&", "Stop"},
        {"lone ampersand", true, "&", ""},
        {"no ampersands", true, "plain", "plain"},
        {"mnemonics off shows the text as written", false, "&File && Stop&", "&File && Stop&"},
    };
    for (const MnemonicCase& c : cases) {
        GtkLabel l = make();
        l.mnemonics = c.mnemonics;
        l.text = c.text;
        // The stripped text is seen through `wrap_lines`, which gives a single line because
        // wrapping is off by default: the last row is 14 bytes, or 112 pixels, and still isn't
        // split. A lone "&" gives one empty line, not an empty list.
        EXPECT_EQ(l.wrap_lines(no_font_), std::vector<std::string>{c.shown}) << c.name;
    }
}

struct WrapCase {
    const char* name;
    bool wrap;
    int width;
    std::string text;
    std::vector<std::string> lines;
};

// A line takes another word as long as the blank and the word still fit. "aaaa bbbb" is 72 pixels
// and adding " cccc" would make 112, so a new line starts. The blank at a break is dropped, while
// other blanks stay. In the 40-pixel box 36 are left, too few for the 40 of "ab cd".
TEST_F(LabelLogic, WrappingBreaksAtBlanksWithinTheInsets) {
    // Plain look: inset 2, so a 100-pixel box leaves 96 pixels (12 bytes).
    const std::vector<WrapCase> cases = {
        {"three four-letter words make two lines", true, 100, "aaaa bbbb cccc", {"aaaa bbbb", "cccc"}},
        {"two blanks make an empty word and stay", true, 100, "a  b", {"a  b"}},
        {"exactly the available width fits", true, 100, "aaaaa bbbbbb", {"aaaaa bbbbbb"}},
        {"one byte more breaks", true, 100, "aaaaaa bbbbbb", {"aaaaaa", "bbbbbb"}},
        {"a word wider than the box stays one line", true, 100, "abcdefghijklmnop q", {"abcdefghijklmnop", "q"}},
        {"a long word after a short one moves down", true, 100, "q abcdefghijklmnop", {"q", "abcdefghijklmnop"}},
        {"a trailing blank stays on the last line", true, 100, "ab ", {"ab "}},
        {"empty text gives one empty line", true, 100, "", {""}},
        {"wrapping off gives one line whatever its width", false, 40, "aaaa bbbb cccc", {"aaaa bbbb cccc"}},
        {"mnemonics are removed before wrapping", true, 100, "&aaaa &bbbb cccc", {"aaaa bbbb", "cccc"}},
        {"narrow box: one word per line", true, 40, "ab cd ef", {"ab", "cd", "ef"}},
    };
    for (const WrapCase& c : cases) {
        GtkLabel l = make(c.width);
        l.wrap = c.wrap;
        l.text = c.text;
        EXPECT_EQ(l.wrap_lines(no_font_), c.lines) << c.name;
    }
}

// 72 pixels hold nine bytes: "aaaa bbbb" just fits and "aaaa bbbbb" breaks. With the plain inset
// the ten bytes of the second text would have stayed on one line.
TEST_F(LabelLogic, RoundedDrawingNarrowsTheWrapWidth) {
    use_theme("tokyo-night");  // inset lround(16 * 0.9) = 14: 72 of 100 pixels
    GtkLabel l = make(100);
    l.wrap = true;
    l.text = "aaaa bbbb cccc";
    EXPECT_EQ(l.wrap_lines(no_font_), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    l.text = "aaaa bbbbb";
    EXPECT_EQ(l.wrap_lines(no_font_), (std::vector<std::string>{"aaaa", "bbbbb"}));
}

struct BlockCase {
    const char* name;
    double valign;
    int lines;
    int top;  // relative to y1 of a 26-pixel box, line height 16
};

// The top is `valign` times the free height, which is negative when the lines are taller than the
// box. Two lines of 16 in 26 pixels leave -6, so 0.25 gives -1.5 and truncation makes that -1,
// where rounding down would give -2.
TEST_F(LabelLogic, BlockOfLinesIsPlacedByValign) {
    const std::vector<BlockCase> cases = {
        {"one line centred", 0.5, 1, 5},
        {"two lines centred start above the box", 0.5, 2, -3},
        {"top", 0.0, 1, 0},
        {"bottom", 1.0, 1, 10},
        {"a third of the way truncates", 0.33, 1, 3},
        {"negative shift truncates towards zero", 0.25, 2, -1},
    };
    GtkLabel l = make(100, 26);
    for (const BlockCase& c : cases) {
        l.valign = c.valign;
        EXPECT_EQ(l.block_top(16, c.lines) - l.y1, c.top) << c.name;
    }
}

struct LineCase {
    const char* name;
    double halign;
    int tw, inset;
    int left;  // relative to x1 of a 100-pixel box
};

// The free width is the box less both insets and the text, and `halign` takes its share of it. For
// 41 pixels that is 100 - 4 - 41 = 55, half of which truncates to 27. When the text is too wide
// the share would be negative, and the line starts at the inset instead.
TEST_F(LabelLogic, LinesArePlacedByHalignButNeverLeftOfTheInset) {
    const std::vector<LineCase> cases = {
        {"left", 0.0, 40, 2, 2},
        {"right: ends at x2 minus the inset", 1.0, 40, 2, 58},
        {"centred", 0.5, 40, 2, 2 + 28},
        {"centred, odd free width truncates", 0.5, 41, 2, 2 + 27},
        {"rounded inset, right", 1.0, 40, 14, 46},
        {"wider than the box starts at the inset", 1.0, 140, 2, 2},
        {"wider than the box, centred", 0.5, 140, 14, 14},
    };
    GtkLabel l = make(100, 26);
    for (const LineCase& c : cases) {
        l.halign = c.halign;
        EXPECT_EQ(l.line_left(c.tw, c.inset) - l.x1, c.left) << c.name;
    }
}

// Without a font every byte is 8 pixels and "..." 24; an 85-pixel box is
// the monitor's "Threshold%:" label. Plain cases first, then rounded ones
// (inset 14).
TEST_F(LabelLogic, LinesAreFittedIntoTheirBox) {
    // Three steps are tried in order: the look's own inset, the plain inset of 2, and then
    // shortening. In 85 pixels the rounded inset leaves 57, enough for seven bytes but not for
    // nine, whose 72 pixels fit the 81 left by the plain one. "Threshold%:" needs 88, which a
    // 92-pixel box just offers.
    struct Case {
        const char* name;
        bool rounded;
        int box_w;
        std::string line;
        std::string text;
        int inset;
    } cases[] = {
        {"fits inside the inset", false, 85, "Top:", "Top:", 2},
        {"wider than the box: shortened", false, 85, "Threshold%:", "Thresho...", 2},
        {"fits inside the rounded inset", true, 85, "abcdefg", "abcdefg", 14},
        {"too wide for the rounded inset: the plain inset", true, 85, "abcdefghi", "abcdefghi", 2},
        {"exactly the box within the plain insets", true, 92, "Threshold%:", "Threshold%:", 2},
        {"one pixel more: shortened", true, 91, "Threshold%:", "Thresho...", 2},
        {"empty", true, 85, "", "", 14},
    };
    for (const Case& c : cases) {
        // The theme stays on once chosen, so a plain row placed after a rounded one would be
        // measured with the wrong inset.
        if (c.rounded && !xf::rounded_enabled()) use_theme("tokyo-night");
        GtkLabel l = make(c.box_w, 34);
        GtkLabel::FittedLine f = l.fit_line(no_font_, c.line);
        EXPECT_EQ(f.text, c.text) << c.name;
        EXPECT_EQ(f.inset, c.inset) << c.name;
        // The width belongs to the shortened text, not to the original line. Placing the line by
        // the old width would put it in the wrong spot.
        EXPECT_EQ(f.width, 8 * static_cast<int>(f.text.size())) << c.name;
        EXPECT_LE(l.line_left(f.width, f.inset) + f.width, l.x2) << c.name << ": ends inside the box";
        EXPECT_GE(l.line_left(f.width, f.inset), l.x1) << c.name << ": starts inside the box";
    }
}

TEST_F(LabelLogic, LineHeightIsTheFontHeightPlusTwo) {
    // Without a font the height counts as 12, which gives 14 with the two extra pixels.
    EXPECT_EQ(GtkLabel::line_height(no_font_), 14);
    XFontStruct font{};
    font.ascent = 11;
    font.descent = 2;
    SStyle with_font;
    with_font.font = &font;
    EXPECT_EQ(GtkLabel::line_height(with_font), 15);
}

// `insensitive_fg` follows the theme, while `highlight` keeps the same value with and without one.
// Both selection ends start at -1, which is no position in a text.
TEST_F(LabelLogic, InsensitiveColourComesFromTheActiveTheme) {
    GtkLabel plain = make();
    EXPECT_EQ(plain.class_name, "GtkLabel");
    EXPECT_EQ(plain.text, "Label");
    EXPECT_EQ(plain.insensitive_fg, (Srgb{140, 140, 140}));
    EXPECT_EQ(plain.highlight, (Srgb{160, 190, 230}));
    EXPECT_EQ(plain.sel_start, -1);
    EXPECT_EQ(plain.sel_end, -1);
    tn_theme_active_ref() = find_theme("nord");
    GtkLabel themed = make();
    EXPECT_EQ(themed.insensitive_fg, (Srgb{0xd8, 0xde, 0xe9}));
    EXPECT_EQ(themed.highlight, (Srgb{160, 190, 230}));
}

}  // namespace
