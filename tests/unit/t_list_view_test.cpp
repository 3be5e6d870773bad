// TListView without a server: the example content, visible rows per layout,
// scrolling to the selection, selection by keys and clicks, and shortened
// cells. Drawing is covered by the list view drawing test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/t_list_view.h"
#include "look_scope.h"

namespace {

// A list view at (20, 300), 920 wide and `h` high, as the monitor places its
// table, without a display: nothing here draws.
TListView make_list(int h = 230, int mode = TListView::kReport, int rows = 6, int w = 920) {
    // The constructor fills in six example rows. The resize keeps those that fit and adds one-cell
    // rows "row" beyond them, so the tests can rely on the number of rows but not on their text
    // being alike.
    TListView v(nullptr, 0, 0, nullptr, nullptr, 20, 300, w, h);
    v.mode = mode;
    v.rows.resize(size_t(rows), {"row"});
    return v;
}

// Built without make_list, which would change the rows and the mode, so these are the
// constructor's own values. With the origin at (0, 0), x2 and y2 equal the width and height.
TEST(TListViewContent, StartsWithThreeColumnsAndSixExampleRows) {
    TListView v(nullptr, 0, 0, nullptr, nullptr, 0, 0, 100, 100);
    ASSERT_EQ(v.columns.size(), 3u);
    EXPECT_EQ(v.columns[0].title, "Name");
    EXPECT_EQ(v.columns[0].width, 130);
    EXPECT_EQ(v.columns[1].title, "Size");
    EXPECT_EQ(v.columns[1].width, 70);
    EXPECT_EQ(v.columns[2].title, "Type");
    EXPECT_EQ(v.columns[2].width, 110);
    const std::vector<std::vector<std::string>> want = {
        {"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
        {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
        {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}};
    // The whole table is compared at once, so a missing, extra or reordered row fails as well as a
    // wrong cell.
    EXPECT_EQ(v.rows, want);
    EXPECT_EQ(v.mode, 3);
    EXPECT_EQ(v.selected, 0);
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(v.class_name, "TListView");
    EXPECT_EQ(v.x2, 100);
    EXPECT_EQ(v.y2, 100);
}

TEST(TListViewContent, TakesDefaultColoursFromTheActiveTheme) {
    // Made before a theme is set, so it holds the fallback colours.
    TListView plain = make_list();
    EXPECT_EQ(plain.bg, (Srgb{255, 255, 255}));
    EXPECT_EQ(plain.selection, (Srgb{180, 205, 240}));
    EXPECT_EQ(plain.grid, (Srgb{215, 215, 215}));
    EXPECT_EQ(plain.insensitive_fg, (Srgb{140, 140, 140}));
    harness::LookScope look;
    // The theme has to be active before the next list is made, because the colours are taken at
    // construction. The list holds the theme's own selection colour here; selection_colours()
    // adapts it to the rows later.
    tn_theme_active_ref() = find_theme("github-dark");
    TListView themed = make_list();
    EXPECT_EQ(themed.bg, (Srgb{0x0d, 0x11, 0x17}));
    EXPECT_EQ(themed.selection, (Srgb{0x1f, 0x6f, 0xeb})) << "the selected row follows the theme too";
    EXPECT_EQ(themed.grid, (Srgb{0x30, 0x36, 0x3d}));
    EXPECT_EQ(themed.insensitive_fg, (Srgb{0x8b, 0x94, 0x9e}));
}

// The count is the number of whole rows that fit. The report loses 20 pixels to its heading and 4
// more, so 42 leaves exactly one row of 18 and 41 leaves none. The icon lists have no heading and
// lose only the 4. The grid answers 0, as it has no scroll position.
TEST(TListViewGeometry, VisibleRowsPerLayout) {
    struct Case { const char* name; int mode, h; int want; };
    const Case cases[] = {
        {"report", TListView::kReport, 230, 11},  // (230 - 20 - 4) / 18
        {"report, one row", TListView::kReport, 42, 1},
        {"report, no room", TListView::kReport, 41, 0},
        {"small icons", TListView::kSmallIcons, 230, 11},  // 226 / 20
        {"large icons", TListView::kLargeIcons, 230, 7},   // 226 / 30
        {"icon grid", TListView::kIconGrid, 230, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(make_list(c.h, c.mode).visible_rows(), c.want) << c.name;
}

// A report row height below 1 must not divide by zero: it counts as 1.
TEST(TListViewGeometry, ZeroRowHeightCountsAsOne) {
    // 300 rows are more than the 206 one-pixel rows that fit, so the key below has to scroll.
    TListView v = make_list(230, TListView::kReport, 300);
    v.row_height = 0;
    EXPECT_EQ(v.visible_rows(), 206);
    // on_key() refuses keys while the list has no focus.
    v.focused = true;
    v.selected = 250;
    EXPECT_TRUE(v.on_key(XK_Down));
    // Row 251 becomes the last one shown: 251 - 206 + 1 = 46.
    EXPECT_EQ(v.top, 251 - 206 + 1);
    EXPECT_TRUE(v.on_button_press(100, 400, 1));
    // The click goes through the same height of 1: rows start at 322, so y 400 is 78 rows below
    // the top one, row 46 + 78 = 124.
    EXPECT_EQ(v.selected, v.top + (400 - 300 - 20 - 2));
}

// The list scrolls by the least that brings the selection into view. Below the view it becomes the
// last row shown, top = selected - visible + 1, as in 30 - 11 + 1 = 20. Above the view it becomes
// the first, top = selected. With top 2, rows 2 to 12 are shown, so row 12 needs no move. Large
// icons show 7 rows, hence 15 - 7 + 1 = 9.
TEST(TListViewGeometry, KeepSelectionVisible) {
    struct Case { const char* name; int mode, selected, top; int want_top; };
    const Case cases[] = {
        {"already visible", TListView::kReport, 5, 0, 0},
        {"just below", TListView::kReport, 11, 0, 1},
        {"far below", TListView::kReport, 30, 2, 20},
        {"above", TListView::kReport, 3, 8, 3},
        {"last visible row", TListView::kReport, 12, 2, 2},
        {"small icons", TListView::kSmallIcons, 15, 0, 5},
        {"large icons", TListView::kLargeIcons, 15, 0, 9},
        {"icon grid never scrolls", TListView::kIconGrid, 40, 0, 0},
        {"unknown layout", 7, 40, 0, 0},
    };
    for (const Case& c : cases) {
        // 50 rows keep every selection in the table a real row.
        TListView v = make_list(230, c.mode, 50);
        v.selected = c.selected;
        v.top = c.top;
        // Called directly, without a key, so only the scrolling is at work and the selection must
        // come out as it went in.
        v.keep_selection_visible();
        EXPECT_EQ(v.top, c.want_top) << c.name;
        EXPECT_EQ(v.selected, c.selected) << c.name;
    }
}

// A key moves the selection, clamps it to the rows and then scrolls to it: Page Down from 3 gives
// 14, and top becomes 14 - 11 + 1 = 4. With nothing selected it counts from -1 and lands on 10. In
// the grid Up and Down move by the 11 columns and a page is 33 cells, so 2 goes to 35 and 36 to 3.
// Up from 5 would be -6 and stops at 0.
TEST(TListViewInput, KeysMoveTheSelection) {
    struct Case {
        const char* name;
        int mode, rows, selected, top;
        KeySym key;
        bool focused, sensitive;
        // What on_key() returns. A key that cannot move the selection any further is still taken;
        // one is refused when the list is unfocused, insensitive or empty, or when the key has no
        // meaning here.
        bool taken;
        int want_selected, want_top;
    };
    const Case cases[] = {
        {"Down", TListView::kReport, 20, 3, 0, XK_Down, true, true, true, 4, 0},
        {"Right", TListView::kReport, 20, 3, 0, XK_Right, true, true, true, 4, 0},
        {"Up", TListView::kReport, 20, 3, 0, XK_Up, true, true, true, 2, 0},
        {"Left", TListView::kReport, 20, 3, 0, XK_Left, true, true, true, 2, 0},
        {"Up at the first row stays", TListView::kReport, 20, 0, 0, XK_Up, true, true, true, 0, 0},
        {"Down at the last row stays", TListView::kReport, 20, 19, 9, XK_Down, true, true, true, 19, 9},
        {"Down past the view scrolls", TListView::kReport, 20, 10, 0, XK_Down, true, true, true, 11, 1},
        {"Up above the view scrolls", TListView::kReport, 20, 5, 5, XK_Up, true, true, true, 4, 4},
        {"grid Down moves a grid row", TListView::kIconGrid, 40, 2, 0, XK_Down, true, true, true, 13, 0},
        {"grid Up moves a grid row", TListView::kIconGrid, 40, 13, 0, XK_Up, true, true, true, 2, 0},
        {"grid Up in the first grid row", TListView::kIconGrid, 40, 5, 0, XK_Up, true, true, true, 0, 0},
        {"grid Right moves one", TListView::kIconGrid, 40, 2, 0, XK_Right, true, true, true, 3, 0},
        // Page keys move by the 11 rows a 230-pixel report shows.
        {"Page Down moves a page and scrolls", TListView::kReport, 40, 3, 0, XK_Page_Down, true, true, true, 14, 4},
        {"Page Down stops at the last row", TListView::kReport, 20, 15, 9, XK_Page_Down, true, true, true, 19, 9},
        {"Page Down without a selection", TListView::kReport, 40, -1, 0, XK_Page_Down, true, true, true, 10, 0},
        {"Page Up moves a page and scrolls", TListView::kReport, 40, 20, 10, XK_Page_Up, true, true, true, 9, 9},
        {"Page Up stops at the first row", TListView::kReport, 40, 5, 0, XK_Page_Up, true, true, true, 0, 0},
        {"Home goes to the first row", TListView::kReport, 40, 20, 10, XK_Home, true, true, true, 0, 0},
        {"End goes to the last row", TListView::kReport, 40, 3, 0, XK_End, true, true, true, 39, 29},
        {"End at the last row stays", TListView::kReport, 40, 39, 29, XK_End, true, true, true, 39, 29},
        // The grid's page: 3 rows of 11 cells fit in 230 pixels.
        {"grid Page Down moves a screen", TListView::kIconGrid, 40, 2, 0, XK_Page_Down, true, true, true, 35, 0},
        {"grid Page Up moves a screen", TListView::kIconGrid, 40, 36, 0, XK_Page_Up, true, true, true, 3, 0},
        {"grid End", TListView::kIconGrid, 40, 2, 0, XK_End, true, true, true, 39, 0},
        {"other key", TListView::kReport, 20, 3, 0, XK_Insert, true, true, false, 3, 0},
        {"Home not focused", TListView::kReport, 20, 3, 0, XK_Home, false, true, false, 3, 0},
        {"End with no rows", TListView::kReport, 0, 0, 0, XK_End, true, true, false, 0, 0},
        {"not focused", TListView::kReport, 20, 3, 0, XK_Down, false, true, false, 3, 0},
        {"insensitive", TListView::kReport, 20, 3, 0, XK_Down, true, false, false, 3, 0},
        {"no rows", TListView::kReport, 0, 0, 0, XK_Down, true, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        TListView v = make_list(230, c.mode, c.rows);  // 920 wide: 11 grid columns
        // The fields are set directly, which neither scrolls nor calls on_select, so what is seen
        // below comes from the one key.
        v.selected = c.selected;
        v.top = c.top;
        v.focused = c.focused;
        v.sensitive = c.sensitive;
        // Declared inside the loop, so each case counts from 0.
        int told = 0;
        v.on_select = [&] { ++told; };
        EXPECT_EQ(v.on_key(c.key), c.taken) << c.name;
        EXPECT_EQ(v.selected, c.want_selected) << c.name;
        EXPECT_EQ(v.top, c.want_top) << c.name;
        EXPECT_EQ(told, c.taken ? 1 : 0) << c.name << ": on_select is called for every key taken";
    }
}

// The row is top + (y - 322) / 18 in a report: 41 pixels down with top 0 is row 2, 36 pixels down
// with top 10 is row 12. The icon lists start at 302, without a heading. Grid cells are 78 by 66
// from (24, 304), so column 2 of the second grid row is 11 + 2 = 13. A position past the last row
// or the last column belongs to no row.
TEST(TListViewInput, ClicksSelectTheRowUnderThePointer) {
    // Box (20, 300)-(940, 530); report rows start at y = 322, 18 high.
    struct Case {
        const char* name;
        int mode, rows, top, x, y, button;
        bool visible, sensitive;
        // Depends on the box, the button and the list's state, not on hitting a row: a press on
        // the heading, on blank space or in an empty list is taken too.
        bool taken;
        int want_selected;
    };
    const Case cases[] = {
        {"first row", TListView::kReport, 6, 0, 100, 322, 1, true, true, true, 0},
        {"third row", TListView::kReport, 6, 0, 100, 322 + 2 * 18 + 5, 1, true, true, true, 2},
        {"scrolled", TListView::kReport, 30, 10, 100, 322 + 2 * 18, 1, true, true, true, 12},
        {"heading band", TListView::kReport, 6, 0, 100, 319, 1, true, true, true, -1},
        {"below the last row", TListView::kReport, 6, 0, 100, 322 + 6 * 18, 1, true, true, true, -1},
        {"small icons", TListView::kSmallIcons, 6, 0, 100, 302 + 3 * 20, 1, true, true, true, 3},
        {"large icons", TListView::kLargeIcons, 6, 1, 100, 302 + 30, 1, true, true, true, 2},
        {"grid cell", TListView::kIconGrid, 30, 0, 24 + 2 * 78, 304 + 66, 1, true, true, true, 13},
        {"grid ignores top", TListView::kIconGrid, 30, 5, 24, 304, 1, true, true, true, 0},
        {"grid right of the last column", TListView::kIconGrid, 30, 0, 24 + 11 * 78 + 1, 304, 1, true, true,
         true, -1},
        {"button 3", TListView::kReport, 6, 0, 100, 322, 3, true, true, false, -1},
        {"outside", TListView::kReport, 6, 0, 100, 531, 1, true, true, false, -1},
        {"hidden", TListView::kReport, 6, 0, 100, 322, 1, false, true, false, -1},
        {"insensitive", TListView::kReport, 6, 0, 100, 322, 1, true, false, false, -1},
        {"no rows", TListView::kReport, 0, 0, 100, 322, 1, true, true, true, -1},
        {"unknown layout selects nothing", 7, 6, 0, 24, 304, 1, true, true, true, -1},
    };
    for (const Case& c : cases) {
        TListView v = make_list(230, c.mode, c.rows, 920);
        v.top = c.top;
        v.selected = -1;  // so that "unchanged" is visible
        v.visible = c.visible;
        v.sensitive = c.sensitive;
        int told = 0;
        v.on_select = [&] { ++told; };
        EXPECT_EQ(v.on_button_press(c.x, c.y, c.button), c.taken) << c.name;
        // A press that is taken also gives the list the focus, even where it selects nothing. The
        // list starts unfocused, so both outcomes show.
        EXPECT_EQ(v.focused, c.taken) << c.name;
        EXPECT_EQ(v.selected, c.want_selected) << c.name;
        // Unlike a key at the end of the list, a press that hits no row does not call on_select.
        EXPECT_EQ(told, c.want_selected >= 0 ? 1 : 0) << c.name;
        EXPECT_EQ(v.top, c.top) << c.name << ": a click does not scroll";
    }
}

// A text has its column's width less 8 pixels. In a column of 72 that is 64, so eight bytes fit
// whole and nine become six and "..". The dots alone ask only for a column of 16, not for 16
// pixels of room; below that the cell stays empty, even for a single byte, as 15 - 8 = 7 is less
// than 8.
TEST(TListViewCells, ReportCellsAreShortenedToTheirColumn) {
    // Without a font every byte is 8 pixels wide; ".." is 16.
    struct Case { const char* name; std::string text; int column_w; std::string want; };
    const Case cases[] = {
        {"fits", "alpha.txt", 130, "alpha.txt"},
        {"exactly the room", "abcdefgh", 72, "abcdefgh"},
        {"one byte too wide", "abcdefghi", 72, "abcdef.."},
        {"long text", "alpha.txt", 70, "alpha.."},  // room 62: 5 bytes + ".." = 56
        {"room for the dots only", "abcdef", 24, ".."},
        {"column of 16", "abcdef", 16, ".."},
        {"column of 15 shows nothing", "abcdef", 15, ""},
        {"narrow column, short text", "a", 15, ""},
        {"empty text", "", 70, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TListView::report_cell(nullptr, c.text, c.column_w), c.want) << c.name;
    }
}

// The limit is fixed, as a grid has no columns to set. At 8 pixels a byte, 8 bytes (64) is the
// longest caption that stays whole; nine make 72 and are cut to six and the dots, 64 again.
TEST(TListViewCells, GridCaptionsStayBelow69Pixels) {
    struct Case { const char* name; std::string text; std::string want; };
    const Case cases[] = {
        {"72 pixels are too wide", "abcdefghi", "abcdef.."},
        {"64 pixels fit", "beta.png", "beta.png"},
        {"69 pixels or more are shortened", "alpha.txt", "alpha..."},  // "alpha." + ".." = 64
        {"long", "a-very-long-file-name", "a-very.."},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string got = TListView::grid_caption(nullptr, c.text);
        EXPECT_EQ(got, c.want) << c.name;
        // Measured on the result, so the dots count, and with the same null font that the
        // shortening used.
        EXPECT_LT(xf::text_width_cached(nullptr, got), 69) << c.name;
    }
}

// The burst table's colours in every theme and with none, as the monitor
// sets them (rows on the theme's surface, the theme's selection, text in the
// theme's foreground; the plain fallbacks without a theme): the selected
// row's fill as drawn stands out from the other rows by a contrast ratio of
// at least 3, as any indicator must, and its text reads on it at 4.5 or
// more. Where the theme's own selection colour does so, it is the one drawn.
TEST(TListViewSelection, StandsOutAndStaysReadableInEveryLook) {
    // Runs one look through selection_colours(). The last check goes both ways: a selection colour
    // that reaches 3 on the rows must be kept, and one that does not must be replaced. The
    // fallback (180, 205, 240) on white is too faint and gets another fill; github-dark's
    // selection stands out on its surface and stays, while its text colour has to change.
    auto check = [](const char* name, Srgb rows, Srgb selection, Srgb text) {
        TListView v = make_list();
        // These replace the colours the list took when it was made, so the result does not depend
        // on the active theme.
        v.bg = rows;
        v.selection = selection;
        SStyle style;
        style.fg = text;
        style.has_rgb = true;
        TnSelectionColours got = v.selection_colours(style);
        EXPECT_GE(tn_contrast(got.fill, rows), 3.0) << name;
        EXPECT_GE(tn_contrast(got.text, got.fill), 4.5) << name;
        EXPECT_EQ(got.fill == selection, tn_contrast(selection, rows) >= 3.0) << name;
    };
    {
        // The inner block confines the plain look to this one check.
        harness::LookScope look;
        harness::plain_look();
        // Made after plain_look(), since the list picks up its default colours at construction.
        TListView plain = make_list();
        check("no theme", plain.bg, plain.selection, Srgb{20, 20, 20});
    }
    // The themes are not made active; their colours are passed in. The rows are the theme's
    // surface and not its background, so the contrast is measured against what lies around the
    // selected row.
    for (const TnTheme& t : kTnThemes)
        check(t.id, tn_srgb(t.surface), tn_srgb(t.selection), tn_srgb(t.fg));
}

// The wheel scrolls the lists and the report three rows a step, within
// 0..rows - visible rows, without moving the selection or taking the focus;
// on_scroll is told only when `top` moved. The icon grid does not scroll.
TEST(TListViewInput, WheelScrollsTheRows) {
    // Box (20, 300)-(940, 530): 11 report rows shown.
    struct Case {
        const char* name;
        int mode, rows, top;
        unsigned button;
        // The wheel is taken wherever the list can scroll by its layout, even at either end or
        // with every row shown. The grid leaves it to others.
        bool taken;
        int want_top, scrolls;
    };
    // With 20 rows and 11 shown the largest top is 9, so a step down from 8 moves one row instead
    // of three and still counts as a scroll. From 9, or from 0 upwards, nothing moves and
    // on_scroll stays silent.
    const Case cases[] = {
        {"down three rows", TListView::kReport, 20, 0, 5, true, 3, 1},
        {"up three rows", TListView::kReport, 20, 6, 4, true, 3, 1},
        {"down stops at the last full view", TListView::kReport, 20, 8, 5, true, 9, 1},
        {"down at the end is taken, nothing moves", TListView::kReport, 20, 9, 5, true, 9, 0},
        {"up at the start", TListView::kReport, 20, 0, 4, true, 0, 0},
        {"every row shown", TListView::kReport, 6, 0, 5, true, 0, 0},
        {"small icons", TListView::kSmallIcons, 30, 0, 5, true, 3, 1},
        {"the grid does not scroll", TListView::kIconGrid, 30, 0, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        TListView v = make_list(230, c.mode, c.rows);
        v.top = c.top;
        // Row 2 leaves the view once top is 3. It must stay selected, and the list must not scroll
        // back to it as it does after a key.
        v.selected = 2;
        int scrolled = 0, selected = 0;
        // Two separate counters, so that a wheel step reported as a selection is noticed.
        v.on_scroll = [&] { ++scrolled; };
        v.on_select = [&] { ++selected; };
        // The point (500, 400) is inside the box.
        EXPECT_EQ(v.on_button_press(500, 400, c.button), c.taken) << c.name;
        EXPECT_EQ(v.top, c.want_top) << c.name;
        EXPECT_EQ(scrolled, c.scrolls) << c.name;
        EXPECT_EQ(v.selected, 2) << c.name;
        EXPECT_EQ(selected, 0) << c.name;
        EXPECT_FALSE(v.focused) << c.name << ": the wheel does not take the focus";
    }
}

// The scroll indicator's thumb: none while every row is shown; else at the
// right edge, right of where cell texts end, as high as the shown share of
// the rows' track and placed by the share of rows above the view, ending at
// the track's bottom when the last row is shown.
TEST(TListViewGeometry, ScrollThumbShowsTheShownShareOfTheRows) {
    // Report track: y 322 (below the heading) to 527, 205 pixels.
    struct Case { const char* name; int rows, top; bool shown; int y, h; };
    // 20 rows give 205 * 11 / 20 = 112 pixels. At the end the thumb is set from the bottom, 527 -
    // 112 = 415: the share of rows above, 322 + 205 * 9 / 20 = 414, would leave a gap of one pixel
    // through rounding. For 1000 rows the share is 2 pixels and is raised to 6.
    const Case cases[] = {
        {"every row shown", 11, 0, false, 0, 0},
        {"20 rows, the first 11", 20, 0, true, 322, 205 * 11 / 20},
        {"20 rows, scrolled to the end", 20, 9, true, 527 - 205 * 11 / 20, 205 * 11 / 20},
        {"100 rows, the middle", 100, 50, true, 322 + 205 * 50 / 100, 205 * 11 / 100},
        {"1000 rows: at least 6 pixels", 1000, 0, true, 322, 6},
    };
    for (const Case& c : cases) {
        TListView v = make_list(230, TListView::kReport, c.rows);
        v.top = c.top;
        XRectangle t = v.scroll_thumb();
        // A rectangle without width or height stands for no thumb.
        EXPECT_EQ(t.width > 0 && t.height > 0, c.shown) << c.name;
        // Without a thumb its position means nothing, so it is not checked.
        if (!c.shown) continue;
        // The thumb covers x 935 to 937, which leaves two pixels free before the box's edge at
        // 940.
        EXPECT_EQ(t.x, 940 - 5) << c.name;
        EXPECT_EQ(t.width, 3) << c.name;
        EXPECT_EQ(t.y, c.y) << c.name;
        EXPECT_EQ(t.height, c.h) << c.name;
        // Holds for the raised height as well, which must not push the thumb past the track.
        EXPECT_LE(t.y + t.height, 527) << c.name;
    }
    // 300 rows are far more than the 33 cells that fit, so the thumb is absent because of the
    // layout and not because everything is shown.
    TListView grid = make_list(230, TListView::kIconGrid, 300);
    EXPECT_EQ(grid.scroll_thumb().width, 0) << "the icon grid has no scroll position";
}

}  // namespace
