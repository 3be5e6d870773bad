// GtkEntry drawn on a real X server and read back, plain and as a card:
// where the selection rectangle and the 2-pixel caret land (also scrolled),
// the focus ring, the placeholder, masking and the insensitive look.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "widgets/gtk_entry.h"

namespace {

using drawtest::Box;
using drawtest::kBorder;
using drawtest::kFg;
using drawtest::str;

// Checks a GtkEntry's pixels against positions worked out here from the character width and the
// entry's inset. A test builds the entry with make(), sets its fields directly, then calls draw()
// and grab() in that order, because at(), count(), bounds() and region() read the last grab and
// not the pixmap. Parts are found by colour, mostly taken from the entry's own fields, so a check
// on one part holds only while nothing else is painted in that colour.
class EntryDraw : public drawtest::DrawTest {
protected:
    GtkEntry make(int w = 200, int h = 34) { return GtkEntry(dpy_, screen_, pix_, gc_, &registry_, 20, 30, w, h); }

    // One "m" stands for every character because the style font has a single width; the index *
    // width sums below depend on that. It needs a registered style, as it reads styles[0].
    int char_w() { return XTextWidth(registry_.styles[0].font, "m", 1); }

    // Pixels of the box region, to compare two drawings.
    std::vector<Srgb> region(const GtkEntry& e) {
        // Row by row over the box only, so two results compare equal only if the boxes have the
        // same size.
        std::vector<Srgb> out;
        for (int y = e.y1; y < e.y2; ++y)
            for (int x = e.x1; x < e.x2; ++x) out.push_back(at(x, y));
        return out;
    }
};

struct SelectionCase {
    const char* name;
    const char* theme;
    int width;
    std::string text;
    int cursor, anchor;  // after set_text and ensure_cursor_visible
    // A negative value stands for "scrolled to the end", where the scroll depends on the box width
    // and is computed in the test.
    int scroll;          // expected scroll, in character widths
};

TEST_F(EntryDraw, SelectionAndCaretLandWhereTheFormulasSay) {
    const std::vector<SelectionCase> cases = {
        {"forward selection, plain", nullptr, 200, "abcdef", 4, 1, 0},
        {"backward selection, plain", nullptr, 200, "abcdef", 1, 4, 0},
        {"scrolled to the end, plain", nullptr, 60, "abcdefghij", 10, 7, -1},
        {"forward selection, card", "github-dark", 200, "abcdef", 4, 1, 0},
        {"scrolled to the end, card", "github-light", 60, "abcdefghij", 10, 7, -1},
    };
    for (const SelectionCase& c : cases) {
        reset(c.theme);
        GtkEntry e = make(c.width);
        e.set_text(c.text);
        // Set after set_text and before ensure_cursor_visible, which has to work out the scroll
        // from this cursor.
        e.cursor = c.cursor;
        e.anchor = c.anchor;
        e.focused = true;
        e.ensure_cursor_visible();
        int cw = char_w();
        int avail = c.width - 2 * xf::entry_inset();
        // With 7-pixel characters and an inset of 8, say, a 60-pixel box shows 44 pixels: cursor
        // 10 gives 70 - 44 = 26, and the selection from 7 to 10 spans u + 23 to u + 44.
        int scroll = c.scroll >= 0 ? c.scroll * cw : c.cursor * cw - avail;
        ASSERT_EQ(e.scroll, scroll) << c.name;
        e.draw();
        grab();
        int u = e.x1 + xf::entry_inset();
        int lo = std::min(c.cursor, c.anchor), hi = std::max(c.cursor, c.anchor);
        // bounds() searches the whole pixmap, so a stray selection pixel anywhere widens this box
        // and fails the checks; glyphs drawn over its middle do not.
        Box sel = bounds(e.selection);
        EXPECT_EQ(sel.x1, u + lo * cw - scroll) << c.name;
        EXPECT_EQ(sel.x2, u + hi * cw - scroll) << c.name;
        EXPECT_EQ(sel.y1, e.y1 + 4) << c.name;
        EXPECT_EQ(sel.y2, e.y2 - 4) << c.name;
        int x = u + c.cursor * cw - scroll;
        Box caret = bounds(e.caret);
        EXPECT_EQ(caret.x1, x - 1) << c.name << ": the caret is 2 pixels wide, ending at x";
        EXPECT_EQ(caret.x2, x + 1) << c.name;
        EXPECT_EQ(caret.y1, e.y1 + 5) << c.name;
        EXPECT_EQ(caret.y2, e.y2 - 5) << c.name;
        // In a box 34 high the caret covers rows 5 to 28, so 2 * 24 = 48 pixels; a gap or a glyph
        // over it lowers the count.
        EXPECT_EQ(count(e.caret, caret), 2 * (caret.y2 - caret.y1)) << c.name << ": the caret is a solid line";
        // Row 17 is halfway down the left edge, clear of any rounded corner.
        EXPECT_TRUE(drawtest::same(at(e.x1, e.y1 + 17), e.focus_ring))
            << c.name << ": focus ring " << str(at(e.x1, e.y1 + 17));
    }
}

TEST_F(EntryDraw, SelectionOfAnUnfocusedEntryCanBeHidden) {
    for (bool hide : {false, true}) {
        reset(nullptr);
        GtkEntry e = make();
        e.set_text("abcdef");
        e.anchor = 2;
        e.hide_selection_unfocused = hide;
        e.draw();
        grab();
        Box box{e.x1, e.y1, e.x2, e.y2};
        EXPECT_EQ(count(e.selection, box) > 0, !hide) << "hide " << hide;
        EXPECT_EQ(count(e.caret, box), 0) << "an unfocused entry has no caret";
        EXPECT_TRUE(drawtest::same(at(e.x1, e.y1 + 17), e.border_colour())) << "unfocused: the 1-pixel frame";
    }
}

TEST_F(EntryDraw, FocusedEmptyEntryShowsThePlaceholderAndTheCaretAtTheOrigin) {
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not let the loop deduce one.
    for (const char* theme : {static_cast<const char*>(nullptr), "catppuccin-latte"}) {
        reset(theme);
        GtkEntry e = make();
        e.set_text("");
        e.focused = true;
        e.draw();
        grab();
        int u = e.x1 + xf::entry_inset();
        Box ph = bounds(e.placeholder_fg);
        // With no such pixel, bounds() returns x1 = 320 and x2 = 0, so this fails before the
        // position checks can mislead.
        ASSERT_LT(ph.x1, ph.x2) << (theme ? theme : "plain") << ": no placeholder";
        EXPECT_GE(ph.x1, u);
        int tw = XTextWidth(registry_.styles[0].font, e.placeholder.data(), static_cast<int>(e.placeholder.size()));
        // The upper limit is the text's advance width, not an exact end, since glyphs may leave
        // blank columns at their sides.
        EXPECT_LE(ph.x2, u + tw);
        Box caret = bounds(e.caret);
        EXPECT_EQ(caret.x1, u - 1);
        EXPECT_EQ(caret.x2, u + 1);
        EXPECT_EQ(count(kFg, Box{e.x1, e.y1, e.x2, e.y2}), 0) << "no text";
    }
}

TEST_F(EntryDraw, PasswordShowsAsterisksSpacedByTheRealCharacters) {
    reset(nullptr);
    auto draw_entry = [&](const std::string& text, bool password, bool reveal) {
        clear();
        // A new entry for each drawing, so no state carries over between the compared pictures.
        GtkEntry e = make();
        e.set_text(text);
        e.password = password;
        e.reveal = reveal;
        e.draw();
        grab();
        return region(e);
    };
    std::vector<Srgb> masked = draw_entry("abc", true, false);
    EXPECT_EQ(masked, draw_entry("***", false, false)) << "three asterisks in the letters' places";
    // Rules out the equality above holding merely because no text was drawn or masking was
    // ignored.
    EXPECT_NE(masked, draw_entry("abc", false, false));
    EXPECT_EQ(draw_entry("abc", true, true), draw_entry("abc", false, false)) << "reveal shows the letters";
}

struct FillCase {
    const char* name;
    const char* theme;
    bool sensitive;
};

TEST_F(EntryDraw, BoxIsFilledInTheEntrysOwnColour) {
    const std::vector<FillCase> cases = {
        {"plain", nullptr, true},
        {"plain, insensitive", nullptr, false},
        {"card", "one-dark", true},
        {"card, insensitive", "one-dark", false},
    };
    for (const FillCase& c : cases) {
        reset(c.theme);
        GtkEntry e = make();
        e.set_text("");
        e.placeholder = "";
        e.sensitive = c.sensitive;
        e.draw();
        grab();
        // Flat, also with the card look: a text field, not a raised button.
        Srgb base = c.sensitive ? e.bg : e.insensitive_bg;
        for (int k : {3, 17, 30}) {
            Srgb want = base;
            Srgb got = at(e.x1 + 100, e.y1 + k);
            EXPECT_TRUE(drawtest::same(got, want)) << c.name << " row " << k << ": " << str(got) << " want " << str(want);
        }
    }
}

TEST_F(EntryDraw, InsensitiveEntryIsGreyedAndHasNoCaret) {
    reset(nullptr);
    GtkEntry e = make();
    e.set_text("80");
    // Focused on purpose, so the missing caret is due to the entry being insensitive and not to
    // lack of focus.
    e.focused = true;
    e.sensitive = false;
    e.draw();
    grab();
    Box box{e.x1, e.y1, e.x2, e.y2};
    EXPECT_TRUE(drawtest::same(at(e.x1 + 100, e.y1 + 3), e.insensitive_bg)) << str(at(e.x1 + 100, e.y1 + 3));
    EXPECT_GT(count(e.insensitive_fg, box), 10);
    EXPECT_EQ(count(kFg, box), 0);
    EXPECT_EQ(count(e.caret, box), 0);
}

TEST_F(EntryDraw, BoxTooLowForTheSelectionDrawsNothingOutside) {
    // No style at all: no font, so no glyphs stick out of the low box, and
    // square corners, so the outline stays on it.
    GtkEntry e = make(100, 6);
    e.set_text("abcdef");
    e.anchor = 1;
    e.focused = true;
    e.draw();
    grab();
    Box ring{e.x1 - 1, e.y1 - 1, e.x2 + 1, e.y2 + 1};  // the 2-pixel ring straddles the edges
    // 102 * 8 = 816 pixels, which leaves 51200 - 816 = 50384 that must still have the fence
    // colour.
    int inside = (ring.x2 - ring.x1) * (ring.y2 - ring.y1);
    EXPECT_EQ(count_outside(drawtest::kFence, ring), drawtest::kWidth * drawtest::kHeight - inside)
        << "a selection of negative height wrapped round to a huge rectangle";
    // Insets of 4 at top and bottom leave 6 - 8 = -2 rows, so there is no selection to paint.
    EXPECT_EQ(count(e.selection, ring), 0);
}

TEST_F(EntryDraw, CharactersCrossingTheEdgeMarginsAreLeftOut) {
    reset(nullptr);
    GtkEntry e = make(60);
    e.set_text("mmmmmmmmmmmmmmmmmmmm");  // scrolled far to the left
    // Undoes the scroll and selection by hand; ensure_cursor_visible is not called, so the text
    // starts at u and runs past the right edge.
    e.cursor = e.anchor = 0;
    e.scroll = 0;
    e.draw();
    grab();
    int cw = char_w();
    int u = e.x1 + 8;
    // The extra 1 makes the limit strict: a character must start before x2 - 3. With 7-pixel
    // characters, (52 - 4) / 7 = 6, so characters 0 to 6 are drawn and the ink ends after u + 42
    // and by u + 49.
    int last = (e.x2 - 3 - u - 1) / cw;  // the last character whose left end is inside the margin
    Box ink = bounds(kFg);
    EXPECT_GE(ink.x1, u);
    EXPECT_LE(ink.x2, u + (last + 1) * cw) << "characters past the right margin are not drawn";
    EXPECT_GT(ink.x2, u + last * cw) << "the last character that starts inside is drawn whole";
}

// An entry in every theme and without one, on its window's background: a
// flat field (no card: nothing drawn outside its box but the 2-pixel ring's
// outer half) whose left edge, in the middle row, is a border of
// border_colour() standing out from the window at 3:1 at least: the
// theme's border colour unfocused, the accent focused, the warning colour
// while the text is pending.
TEST_F(EntryDraw, BorderStandsOutFromTheWindowInEveryLook) {
    std::vector<const char*> looks = {nullptr};
    for (const TnTheme& t : kTnThemes) looks.push_back(t.id);
    for (const char* look : looks) {
        for (int state = 0; state < 3; ++state) {
            reset(look);
            GtkEntry e = make(60, 34);
            clear(e.surround);
            e.set_text("80");
            e.focused = state == 1;
            e.pending = state == 2;
            e.draw();
            grab();
            const char* name = look ? look : "no theme";
            Srgb edge = at(e.x1, e.y1 + 17);
            EXPECT_EQ(edge, e.border_colour()) << name << " state " << state;
            EXPECT_GE(tn_contrast(edge, e.surround), 3.0) << name << " state " << state;
            Srgb wanted = state == 2 ? e.pending_ring : state == 1 ? e.focus_ring : e.frame;
            EXPECT_EQ(e.border_colour(), tn_contrasting(e.surround, wanted)) << name << " state " << state;
            int reach = e.border_width() == 2 ? 1 : 0;  // a 2-pixel line straddles the edge
            Box ring{e.x1 - reach, e.y1 - reach, e.x2 + reach + 1, e.y2 + reach + 1};
            EXPECT_EQ(count_outside(e.surround, ring), drawtest::kWidth * drawtest::kHeight -
                                                           (ring.x2 - ring.x1) * (ring.y2 - ring.y1))
                << name << " state " << state << ": no shadow or card outside the field";
            EXPECT_TRUE(drawtest::same(at(e.x1 + 30, e.y1 + 3), e.bg)) << name << ": flat fill";
            EXPECT_TRUE(drawtest::same(at(e.x1 + 30, e.y2 - 4), e.bg)) << name << ": flat fill";
        }
    }
}

}  // namespace
