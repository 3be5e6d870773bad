// GtkButton drawn on a real X server and read back, in the plain look and
// as a card: the pressed fill, the default and focus rectangles, the greyed
// caption, the fitted and centred caption, and boxes too small for frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "widgets/gtk_button.h"

namespace {

using drawtest::Box;
using drawtest::kAlt;
using drawtest::kBg;
using drawtest::kBorder;
using drawtest::kFence;
using drawtest::kFg;
using drawtest::str;

// Each test draws a button into the fixture's pixmap, calls grab() to read the pixels back, and
// then checks colours at chosen points. Drawing done after grab() would not be seen by the checks.
class ButtonDraw : public drawtest::DrawTest {
protected:
    // x2 and y2 lie on the outline, so a button of 100 by 34 covers 101 by 35 pixels, from (20,
    // 30) to (120, 64) inclusive.
    GtkButton make(int w = 100, int h = 34) { return GtkButton(dpy_, screen_, pix_, gc_, &registry_, 20, 30, w, h); }
};

struct FillCase {
    const char* name;
    const char* theme;  // null: plain look
    bool pressed;
    Srgb base;  // the colour the box is drawn in
};

TEST_F(ButtonDraw, PressedButtonIsFilledWithTheAltColour) {
    const std::vector<FillCase> cases = {
        {"plain, released", nullptr, false, kBg},
        {"plain, pressed", nullptr, true, kAlt},
        {"card, released", "github-dark", false, kBg},
        {"card, pressed", "github-dark", true, kAlt},
        {"light card, pressed", "github-light", true, kAlt},
    };
    for (const FillCase& c : cases) {
        // Every case starts from a fresh surface and look, so pixels left by the case before
        // cannot satisfy or spoil the counts.
        reset(c.theme);
        GtkButton b = make();
        b.text = "OK";
        b.pressed = c.pressed;
        b.draw();
        grab();
        // Sample left of the caption, inside the card's flat middle.
        for (int k : {4, 17, 29}) {
            // A card is shaded from top to bottom, so the wanted colour depends on the row; the
            // plain look has one flat colour for all rows.
            Srgb want = c.theme ? drawtest::card_row(c.base, k, 34) : c.base;
            Srgb got = at(b.x1 + 10, b.y1 + k);
            EXPECT_TRUE(drawtest::same(got, want)) << c.name << " row " << k << ": " << str(got) << " want " << str(want);
        }
        if (c.theme) continue;  // the plain form: nothing in the other colour, nothing outside
        Srgb other = c.pressed ? kBg : kAlt;
        EXPECT_EQ(count(other, Box{b.x1, b.y1, b.x2 + 1, b.y2 + 1}), 0) << c.name;
        // Every pixel outside the 101 by 35 box must still hold the fence colour, so the count has
        // to equal the whole surface less 3535.
        EXPECT_EQ(count_outside(kFence, Box{b.x1, b.y1, b.x2 + 1, b.y2 + 1}),
                  drawtest::kWidth * drawtest::kHeight - 101 * 35)
            << c.name << ": drew outside the box and its outline";
    }
}

struct FrameCase {
    const char* name;
    const char* theme;
    bool is_default, focused;
};

// The default rectangle runs 1 pixel inside the box and the focus rectangle 3 pixels inside.
// Columns 2 and 4 must stay free of the border colour, which shows that each line is one pixel
// thick and that the two never touch.
TEST_F(ButtonDraw, DefaultAndFocusRectanglesSitInsideTheBox) {
    const std::vector<FrameCase> cases = {
        {"neither", nullptr, false, false},
        {"default", nullptr, true, false},
        {"focused", nullptr, false, true},
        {"both", nullptr, true, true},
        {"focused card", "nord", false, true},
        {"default card", "nord", true, false},
    };
    for (const FrameCase& c : cases) {
        reset(c.theme);
        GtkButton b = make();
        b.text = "";
        b.is_default = c.is_default;
        b.focused = c.focused;
        b.draw();
        grab();
        // Half way down the 34 pixel height, away from the corners, where only vertical lines are
        // met.
        int mid = b.y1 + 17;
        auto border_at = [&](int x, int y) { return drawtest::same(at(x, y), kBorder); };
        EXPECT_EQ(border_at(b.x1 + 1, mid), c.is_default) << c.name;
        EXPECT_EQ(border_at(b.x2 - 1, mid), c.is_default) << c.name;
        EXPECT_EQ(border_at(b.x1 + 50, b.y1 + 1), c.is_default) << c.name;
        EXPECT_EQ(border_at(b.x1 + 3, mid), c.focused) << c.name;
        EXPECT_EQ(border_at(b.x2 - 3, mid), c.focused) << c.name;
        EXPECT_EQ(border_at(b.x1 + 50, b.y2 - 3), c.focused) << c.name;
        EXPECT_FALSE(border_at(b.x1 + 2, mid)) << c.name;
        EXPECT_FALSE(border_at(b.x1 + 4, mid)) << c.name;
    }
}

// A focus frame set in by 3 on each side of a 4 pixel box would be 4 - 6 = -2 wide. X takes widths
// as unsigned, so such a frame has to be left out. The box with its outline covers 5 by 5 pixels.
TEST_F(ButtonDraw, TinyFocusedButtonDrawsNothingOutsideItsBox) {
    add_style(0);  // square corners: the outline itself stays on the box
    GtkButton b = make(4, 4);
    b.text = "";
    b.focused = true;
    b.is_default = true;
    b.draw();
    grab();
    Box box{b.x1, b.y1, b.x2 + 1, b.y2 + 1};
    EXPECT_EQ(count_outside(kFence, box), drawtest::kWidth * drawtest::kHeight - 5 * 5)
        << "a frame wider than the box wrapped round to a huge rectangle";
}

struct CaptionCase {
    const char* name;
    const char* theme;
    bool sensitive;
    std::string text;
    int width;
};

TEST_F(ButtonDraw, CaptionIsFittedCentredAndGreyedWhenInsensitive) {
    const std::vector<CaptionCase> cases = {
        {"short caption", nullptr, true, "Stop", 80},
        {"short caption, card", "github-dark", true, "Stop", 80},
        {"caption cut with an ellipsis", nullptr, true, "Show example data now", 100},
        {"caption cut with an ellipsis, card", "github-light", true, "Show example data now", 100},
        {"insensitive caption", nullptr, false, "Refresh", 100},
        {"insensitive caption, card", "dracula", false, "Refresh", 100},
    };
    for (const CaptionCase& c : cases) {
        reset(c.theme);
        GtkButton b = make(c.width, 34);
        b.text = c.text;
        b.sensitive = c.sensitive;
        b.draw();
        grab();
        const SStyle& style = registry_.styles[0];
        Srgb ink = c.sensitive ? kFg : Srgb{140, 140, 140};
        // The ink that should not appear is counted over the whole surface, so a caption drawn in
        // both colours fails as well.
        Srgb unused = c.sensitive ? Srgb{140, 140, 140} : kFg;
        Box text = bounds(ink);
        // This has to stop the test, since the position checks below mean nothing without caption
        // pixels.
        ASSERT_LT(text.x1, text.x2) << c.name << ": no caption drawn";
        EXPECT_EQ(count(unused, Box{0, 0, drawtest::kWidth, drawtest::kHeight}), 0) << c.name;
        int inset = xf::text_inset(style);
        EXPECT_GE(text.x1, b.x1 + inset) << c.name;
        EXPECT_LE(text.x2, b.x2 - inset) << c.name;
        // The expected string comes from the same fitting function the toolkit offers, so the
        // checks below are about where the text is placed. The inset is taken off both sides of
        // the width.
        std::string shown = xf::fit_text(style, c.text, c.width - 2 * inset);
        int tw = XTextWidth(style.font, shown.data(), static_cast<int>(shown.size()));
        // A text 60 wide in a button 100 wide leaves 40, so it starts 20 to the right of x1.
        int left = b.x1 + (c.width - tw) / 2;
        EXPECT_GE(text.x1, left) << c.name << ": caption not centred";
        EXPECT_LE(text.x2, left + tw) << c.name << ": caption not centred";
        // The first letter's ink may begin a little to the right of its origin, so the test allows
        // a gap of less than one "m" instead of asking for equality.
        EXPECT_LT(text.x1 - left, XTextWidth(style.font, "m", 1)) << c.name << ": caption not centred";
        // Centres the font's full height, not the ink. With ascent 11 and descent 3 the baseline
        // is (34 + 8) / 2 = 21 below y1, and the text takes rows 10 to 24, with 10 left above and
        // below.
        int baseline = b.y1 + (34 + style.font->ascent - style.font->descent) / 2;
        EXPECT_GE(text.y1, baseline - style.font->ascent) << c.name;
        EXPECT_LE(text.y2, baseline + style.font->descent) << c.name;
        if (c.text.size() > shown.size()) {
            EXPECT_EQ(shown.substr(shown.size() - 3), "...") << c.name;
        }
    }
}

}  // namespace
