// TDetailView without drawing (8 pixels per byte): where each cell of a line
// goes and how it is cut, the scroll range by keys and the wheel, closing by
// keys and by a press outside, and the scroll bar's thumb.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/t_detail_view.h"

namespace {

// The panel (10, 20) 400 x 230: a 22-pixel title band, then (230 - 22 - 4) /
// 16 = 12 lines; texts from x 18 to 402 (394 with the scroll bar).
class DetailLogic : public WidgetLogic {
protected:
    // The panel gets no display and `lines` one-cell lines, so a count above 12 is all a test
    // needs to bring in scrolling and the scroll bar. The on_close callback captures the fixture
    // and not the panel, so the counter it raises stays valid after the panel is returned by
    // value.
    TDetailView make(int lines = 0) {
        TDetailView v(nullptr, 0, 0, nullptr, &registry_, 10, 20, 400, 230);
        for (int i = 0; i < lines; ++i) v.lines.push_back({{"line " + std::to_string(i)}});
        v.on_close = [this] { ++closed_; };
        return v;
    }
    // Counts the on_close calls. The fixture lives for a whole TEST_F, so the tests that loop over
    // cases set it back to 0 for each one.
    int closed_ = 0;
};

std::vector<std::pair<int, std::string>> as_pairs(const std::vector<TDetailView::Placed>& placed) {
    std::vector<std::pair<int, std::string>> out;
    for (const TDetailView::Placed& p : placed) out.push_back({p.x, p.text});
    return out;
}

// Columns start at 18, 18 + 80 = 98 and 98 + 120 = 218. The first has 80 - 8 = 72 pixels, 9 bytes,
// so ten bytes become six and "...": the dots count towards the room. The last column has 402 -
// 218 = 184 pixels, 23 bytes, or 22 with the scroll bar. Two widths make three columns, so a
// fourth cell is not placed.
TEST_F(DetailLogic, CellsGoToTheirColumnsAndAreCutWithAnEllipsis) {
    struct Case {
        const char* name;
        int line_count;  // 12 fit; more add the scroll bar
        TDetailView::Line line;
        std::vector<std::pair<int, std::string>> placed;
    };
    // Layout 0: 80, 120 wide columns; a cell keeps 8 pixels before the next.
    const std::vector<Case> cases = {
        {"cells at the column edges", 1, {{"42", "make", "cc1plus -O2"}, 0},
         {{18, "42"}, {98, "make"}, {218, "cc1plus -O2"}}},
        {"a cell one byte too wide ends in ...", 1, {{"1234567890", "x"}, 0}, {{18, "123456..."}, {98, "x"}}},
        {"a cell of exactly its room stays whole", 1, {{"123456789", "x"}, 0}, {{18, "123456789"}, {98, "x"}}},
        {"the last cell runs to the right end", 1, {{"a", "b", std::string(48, 'c')}, 0},
         {{18, "a"}, {98, "b"}, {218, std::string(20, 'c') + "..."}}},
        {"the scroll bar narrows the last cell", 13, {{"a", "b", std::string(48, 'c')}, 0},
         {{18, "a"}, {98, "b"}, {218, std::string(19, 'c') + "..."}}},
        {"a cell beyond the layout's widths takes the rest", 1, {{"a", "b", "c", "d"}, 0},
         {{18, "a"}, {98, "b"}, {218, "c"}}},
        {"no layout: the cells joined, one text", 1, {{"a", "b"}, -1}, {{18, "a  b"}}},
        {"an unknown layout is no layout", 1, {{"a", "b"}, 7}, {{18, "a  b"}}},
        {"a whole-width text is cut at the right end", 1, {{std::string(60, 'z')}, -1},
         {{18, std::string(45, 'z') + "..."}}},
        {"an empty cell draws nothing", 1, {{"", "b"}, 0}, {{98, "b"}}},
    };
    for (const Case& c : cases) {
        // The line under test goes straight to place_line and is never added to v.lines; the
        // panel's own lines only decide whether the scroll bar takes its 8 pixels.
        TDetailView v = make(c.line_count);
        v.layouts = {{80, 120}};
        EXPECT_EQ(as_pairs(v.place_line(c.line, nullptr)), c.placed) << c.name;
    }
}

TEST_F(DetailLogic, TitleAndHintShareTheBand) {
    TDetailView v = make();
    v.title = "Burst 12:00:00";
    v.hint = "Esc closes";
    TDetailView::Placed hint = v.place_hint(nullptr), title = v.place_title(nullptr);
    EXPECT_EQ(hint.x, 402 - 80);
    EXPECT_EQ(hint.text, "Esc closes");
    EXPECT_EQ(title.x, 18);
    EXPECT_EQ(title.text, "Burst 12:00:00");
    // A title reaching the hint is cut 16 pixels before it.
    v.title = std::string(60, 't');
    // The hint starts at 322, so the title has 322 - 16 - 18 = 288 pixels, 36 bytes: 33 and the
    // dots.
    EXPECT_EQ(v.place_title(nullptr).text, std::string(33, 't') + "...");
    // Without a hint the title runs to 402: 384 pixels, 48 bytes, 45 of them before the dots.
    v.hint = "";
    EXPECT_EQ(v.place_title(nullptr).text, std::string(45, 't') + "...");
}

// Moves are clamped to the range: a page down from 11 would reach 22 and stops at 30 - 12 = 18, a
// page up from 5 would reach -6 and stops at 0.
TEST_F(DetailLogic, KeysScrollWithinTheLinesAndCloseThePanel) {
    struct Case {
        const char* name;
        int lines, top;
        KeySym key;
        int top_after;
        bool closes;
    };
    // 30 lines, 12 shown: top runs 0..18; a page is 11 lines.
    const std::vector<Case> cases = {
        {"Down scrolls one line", 30, 0, XK_Down, 1, false},
        {"Up at the first line stays", 30, 0, XK_Up, 0, false},
        {"Down at the last page stays", 30, 18, XK_Down, 18, false},
        {"Page Down keeps a line in view", 30, 0, XK_Page_Down, 11, false},
        {"Page Down stops at the last page", 30, 11, XK_Page_Down, 18, false},
        {"Page Up stops at the first line", 30, 5, XK_Page_Up, 0, false},
        {"End shows the last page", 30, 0, XK_End, 18, false},
        {"Home shows the first line", 30, 12, XK_Home, 0, false},
        {"lines that all fit do not scroll", 12, 0, XK_Down, 0, false},
        {"Escape closes", 30, 3, XK_Escape, 3, true},
        {"Return closes", 30, 3, XK_Return, 3, true},
        {"keypad Enter closes", 30, 3, XK_KP_Enter, 3, true},
        {"another key is taken and does nothing", 30, 3, XK_a, 3, false},
    };
    for (const Case& c : cases) {
        closed_ = 0;
        TDetailView v = make(c.lines);
        v.open();
        // Set after open(), which puts `top` back to 0.
        v.top = c.top;
        // A visible panel takes even the keys it has no use for, so they do not go on to what lies
        // behind it.
        EXPECT_TRUE(v.on_key(c.key)) << c.name;
        EXPECT_EQ(v.top, c.top_after) << c.name;
        EXPECT_EQ(v.visible, !c.closes) << c.name;
        EXPECT_EQ(closed_, c.closes ? 1 : 0) << c.name;
    }
}

// The box covers x 10 to 409 and y 20 to 249, so 410 is the first column outside. The place is
// tested before the button: a wheel turn outside closes the panel and leaves `top` at 5.
TEST_F(DetailLogic, APressOutsideClosesAndTheWheelScrolls) {
    struct Case {
        const char* name;
        int x, y;
        unsigned button;
        int top_after;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"a press above the box closes", 200, 19, 1, 5, true},
        {"a press right of the box closes", 410, 100, 1, 5, true},
        {"a wheel turn outside closes too", 5, 100, 5, 5, true},
        {"a press inside does nothing", 200, 100, 1, 5, false},
        {"the box's last row is inside", 409, 249, 1, 5, false},
        {"the wheel up scrolls three lines", 200, 100, 4, 2, false},
        {"the wheel down scrolls three lines", 200, 100, 5, 8, false},
    };
    for (const Case& c : cases) {
        closed_ = 0;
        // With 30 lines `top` may be 0 to 18, so from 5 a three-line step fits both ways without
        // being clamped.
        TDetailView v = make(30);
        v.open();
        v.top = 5;
        EXPECT_TRUE(v.on_button_press(c.x, c.y, c.button)) << c.name;
        EXPECT_EQ(v.top, c.top_after) << c.name;
        EXPECT_EQ(v.visible, !c.closes) << c.name;
        EXPECT_EQ(closed_, c.closes ? 1 : 0) << c.name;
    }
}

TEST_F(DetailLogic, AHiddenPanelTakesNothing) {
    TDetailView v = make(30);
    // Hidden by the flag alone, so on_close has not run and closed_ must still be 0 at the end.
    // The point (5, 5) lies outside the box, where a press would close a visible panel.
    v.visible = false;
    EXPECT_FALSE(v.on_key(XK_Escape));
    EXPECT_FALSE(v.on_key(XK_Down));
    EXPECT_FALSE(v.on_button_press(5, 5, 1));
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(closed_, 0);
}

TEST_F(DetailLogic, OpenStartsAtTheFirstLine) {
    TDetailView v = make(30);
    v.visible = false;
    // A position left over from an earlier showing, which open() must drop.
    v.top = 9;
    v.open();
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.top, 0);
}

TEST_F(DetailLogic, TheThumbShowsTheShareAndPlaceOfTheShownLines) {
    // Track from y 44, 204 pixels: 12 of 48 lines give a 51-pixel thumb.
    TDetailView v = make(48);
    int y = 0, h = 0;
    // thumb() writes its results into y and h. The height is 204 * 12 / 48 = 51, which leaves 153
    // pixels for the thumb to travel while `top` goes from 0 to 48 - 12 = 36.
    v.thumb(y, h);
    EXPECT_EQ(h, 51);
    EXPECT_EQ(y, 44);
    v.scroll_to(v.max_top());
    v.thumb(y, h);
    EXPECT_EQ(y + h, 44 + 204);
    v.scroll_to(18);
    v.thumb(y, h);
    // Halfway through the range, 153 * 18 / 36 is 76 in whole pixels, so the thumb starts at 120.
    EXPECT_EQ(y, 44 + 153 * 18 / 36);
    // A thousand lines still give a thumb one can see.
    TDetailView many = make(1000);
    many.thumb(y, h);
    // The plain share would be 204 * 12 / 1000 = 2 pixels; 6 is the least height.
    EXPECT_EQ(h, 6);
}

}  // namespace
