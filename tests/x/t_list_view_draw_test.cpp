// TListView drawn on a real X server and read back: the selected row is
// filled with the selection colour exactly over its box in every layout,
// with and without a theme; the frame and background; no X errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "widgets/t_list_view.h"
#include "look_scope.h"
#include "pixel_surface.h"

using namespace harness;

namespace {

constexpr unsigned long kFence = 0xff00ff;

// The list box (10, 10)-(410, 160) on a 420 x 170 surface.
struct ListOnCanvas {
    PixelSurface canvas{420, 170};
    TListView list;

    ListOnCanvas() : list(canvas.display(), canvas.screen(), canvas.drawable(), canvas.gc(), canvas.styles(), 10, 10, 400, 150) {
        canvas.add_style();
        canvas.fill(kFence);
    }

    void draw() {
        list.draw();
        canvas.grab();
    }
};

// A box that must be filled with one colour, and a pixel just outside each
// of its edges that must not be.
struct Fill {
    int x, y, w, h;
};

TEST(TListViewDraw, SelectedRowIsFilledWithTheSelectionColour) {
    struct Case {
        const char* name;
        const char* theme;
        int mode;
        int selected;
        int top;
        Fill fill;       // the selection box, free of text at its probes
        int probe_x;     // a column inside the box clear of icons and text
        bool left_clear; // no card shadow of an icon reaches the left column
    };
    // Report rows start at y1 + 22 and are 18 high; rows of the icon lists
    // at y1 + 2, 20 or 30 high; grid cells at (x1 + 4 + 78 col, y1 + 4 + 66 row).
    const Case cases[] = {
        {"report, plain", nullptr, TListView::kReport, 2, 0, {12, 68, 396, 18}, 380, true},
        {"report, dark cards", "github-dark", TListView::kReport, 2, 0, {12, 68, 396, 18}, 380, true},
        {"report, light cards", "github-light", TListView::kReport, 2, 0, {12, 68, 396, 18}, 380, true},
        {"report, scrolled", nullptr, TListView::kReport, 3, 2, {12, 50, 396, 18}, 380, true},
        {"small icons", nullptr, TListView::kSmallIcons, 1, 0, {12, 32, 396, 20}, 380, true},
        {"large icons, dark cards", "github-dark", TListView::kLargeIcons, 3, 0, {12, 102, 396, 30}, 380, false},
        {"icon grid", nullptr, TListView::kIconGrid, 4, 0, {14 + 4 * 78, 14, 74, 62}, 14 + 4 * 78 + 4, true},
        {"icon grid, dark cards", "github-dark", TListView::kIconGrid, 5, 0, {14, 80, 74, 62}, 18, true},
    };
    for (const Case& c : cases) {
        std::optional<ThemeScope> theme;
        if (c.theme) theme.emplace(c.theme);
        ListOnCanvas l;
        ASSERT_TRUE(l.canvas.ok());
        l.list.mode = c.mode;
        l.list.selected = c.selected;
        l.list.top = c.top;
        l.draw();
        // The selection as drawn: the list's colour, or one that stands out
        // from the rows where that one does not (github-light's).
        const unsigned long sel = rgb(l.list.selection_colours(l.canvas.styles()->resolve("")).fill);
        const unsigned long bg = rgb(l.list.bg);
        const Fill& f = c.fill;
        // Where rows are hidden the scroll indicator's thumb lies over the
        // box's last columns; the box's right end is then read left of it.
        XRectangle thumb = l.list.scroll_thumb();
        auto under_thumb = [&](int x, int y) {
            return thumb.width > 0 && x >= thumb.x && x < thumb.x + thumb.width && y >= thumb.y &&
                   y < thumb.y + thumb.height;
        };
        for (int y = f.y; y < f.y + f.h; ++y) {
            if (c.left_clear) {
                EXPECT_EQ(l.canvas.pixel(f.x, y), sel) << c.name << ": left column, row " << y;
            }
            EXPECT_EQ(l.canvas.pixel(c.probe_x, y), sel) << c.name << ": inside, row " << y;
            int right = under_thumb(f.x + f.w - 1, y) ? thumb.x - 1 : f.x + f.w - 1;
            EXPECT_EQ(l.canvas.pixel(right, y), sel) << c.name << ": right column, row " << y;
        }
        EXPECT_NE(l.canvas.pixel(f.x - 1, f.y + f.h / 2), sel) << c.name << ": left of the box";
        EXPECT_NE(l.canvas.pixel(f.x + f.w, f.y + f.h / 2), sel) << c.name << ": right of the box";
        EXPECT_NE(l.canvas.pixel(c.probe_x, f.y - 1), sel) << c.name << ": above the box";
        EXPECT_NE(l.canvas.pixel(c.probe_x, f.y + f.h), sel) << c.name << ": below the box";
        EXPECT_EQ(l.canvas.pixel(c.probe_x, f.y + f.h + 3), bg) << c.name << ": background below";
        EXPECT_EQ(l.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

TEST(TListViewDraw, FrameSeparatorsAndBackground) {
    struct Case { const char* name; const char* theme; };
    const Case cases[] = {{"plain", nullptr}, {"dark cards", "github-dark"}};
    for (const Case& c : cases) {
        std::optional<ThemeScope> theme;
        if (c.theme) theme.emplace(c.theme);
        ListOnCanvas l;
        ASSERT_TRUE(l.canvas.ok());
        l.list.selected = -1;
        l.draw();
        const unsigned long border = rgb(l.canvas.styles()->styles[0].border);
        const unsigned long bg = rgb(l.list.bg), grid = rgb(l.list.grid);
        // The frame covers x1..x2-1 and y1..y2-1; the fence around it is untouched.
        EXPECT_EQ(l.canvas.pixel(10, 100), border) << c.name;
        EXPECT_EQ(l.canvas.pixel(409, 100), border) << c.name;
        EXPECT_EQ(l.canvas.pixel(200, 159), border) << c.name;
        EXPECT_EQ(l.canvas.pixel(410, 100), kFence) << c.name;
        EXPECT_EQ(l.canvas.pixel(200, 160), kFence) << c.name;
        EXPECT_EQ(l.canvas.pixel(9, 100), kFence) << c.name;
        // Six rows, each closed by a separator at y1 + 22 + 18 (i + 1).
        for (int i = 0; i < 6; ++i) {
            int y = 10 + 22 + 18 * (i + 1);
            EXPECT_EQ(l.canvas.pixel(380, y), grid) << c.name << ": separator " << i;
            EXPECT_EQ(l.canvas.pixel(380, y - 1), bg) << c.name << ": row " << i;
        }
        EXPECT_EQ(l.canvas.pixel(380, 10 + 22 + 18 * 7), bg) << c.name << ": no seventh row";
        EXPECT_EQ(l.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

TEST(TListViewDraw, InsensitiveTextIsGreyed) {
    struct Case { const char* name; bool sensitive; int mode; };
    const Case cases[] = {
        {"report, sensitive", true, TListView::kReport},
        {"report, insensitive", false, TListView::kReport},
        {"small icons, insensitive", false, TListView::kSmallIcons},
        {"icon grid, insensitive", false, TListView::kIconGrid},
    };
    for (const Case& c : cases) {
        ListOnCanvas l;
        ASSERT_TRUE(l.canvas.ok());
        l.list.sensitive = c.sensitive;
        l.list.mode = c.mode;
        l.list.selected = -1;
        l.draw();
        const unsigned long fg = rgb(l.canvas.styles()->styles[0].fg), grey = rgb(l.list.insensitive_fg);
        int fg_pixels = 0, grey_pixels = 0;
        for (int y = 11; y < 159; ++y) {
            for (int x = 11; x < 409; ++x) {
                fg_pixels += l.canvas.pixel(x, y) == fg;
                grey_pixels += l.canvas.pixel(x, y) == grey;
            }
        }
        EXPECT_GT(c.sensitive ? fg_pixels : grey_pixels, 200) << c.name;
        EXPECT_EQ(c.sensitive ? grey_pixels : fg_pixels, 0) << c.name;
    }
}

// Rows with missing or extra cells, empty texts and narrow columns draw
// without X errors; a hidden list draws nothing.
TEST(TListViewDraw, IrregularRowsAndHiddenList) {
    ListOnCanvas l;
    ASSERT_TRUE(l.canvas.ok());
    l.list.rows = {{}, {"only name"}, {"a", "b", "c", "extra", "more"}, {"", "", ""}};
    l.list.columns.push_back({"narrow", 10});
    for (int mode : {0, 1, 2, 3, 9}) {
        l.list.mode = mode;
        l.draw();
        EXPECT_EQ(l.canvas.errors(), std::vector<std::string>()) << "mode " << mode;
    }
    l.canvas.fill(kFence);
    l.list.visible = false;
    l.draw();
    for (int y = 0; y < 170; y += 7)
        for (int x = 0; x < 420; x += 7) ASSERT_EQ(l.canvas.pixel(x, y), kFence) << x << ", " << y;
}

// The burst table as the monitor colours it (rows on the theme's surface,
// the theme's selection, text in the theme's foreground; the plain colours
// without a theme), read back: the selected row's fill differs from the
// other rows' background by a contrast ratio of at least 3, and its text
// pixels from the fill by 4.5 or more. solarized's selection equals its
// surface, tokyo-night's and github-light's lie close to it.
TEST(TListViewDraw, SelectedRowStandsOutWithReadableTextInEveryLook) {
    const char* const looks[] = {nullptr,       "github-dark",    "tokyo-night",
                                 "github-light", "solarized-dark", "solarized-light"};
    for (const char* look : looks) {
        std::optional<ThemeScope> theme;
        if (look) theme.emplace(look);
        ListOnCanvas l;
        ASSERT_TRUE(l.canvas.ok());
        const TnTheme* t = look ? find_theme(look) : nullptr;
        if (t) {
            l.canvas.styles()->styles.clear();
            l.canvas.add_style(6, tn_srgb(t->surface), tn_srgb(t->border), tn_srgb(t->fg), tn_srgb(t->fg));
            l.list.bg = tn_srgb(t->surface);
            l.list.selection = tn_srgb(t->selection);
            l.list.grid = tn_srgb(t->border);
        }
        l.list.selected = 2;
        l.draw();
        const char* name = look ? look : "no theme";
        // Row 2 spans y 68..85, row 1 y 50..67; the cells end before x 330.
        Srgb fill = srgb(l.canvas.pixel(380, 76)), row = srgb(l.canvas.pixel(380, 58));
        EXPECT_GE(tn_contrast(fill, row), 3.0) << name << ": fill " << str(fill) << " on rows " << str(row);
        int text_pixels = 0;
        double worst = 21;
        for (int y = 69; y < 85; ++y)
            for (int x = 14; x < 330; ++x) {
                Srgb p = srgb(l.canvas.pixel(x, y));
                if (p == fill) continue;
                ++text_pixels;
                worst = std::min(worst, tn_contrast(p, fill));
            }
        EXPECT_GT(text_pixels, 40) << name << ": the selected row's text";
        EXPECT_GE(worst, 4.5) << name << ": text on the selection";
        EXPECT_EQ(l.canvas.errors(), std::vector<std::string>()) << name;
    }
}

// A UTF-8 name shows the characters of the console line: each character the
// font has as its glyph, each other one as one placeholder, and a cell too
// narrow cut between characters. The cells' pixels equal those of the
// expected glyphs drawn straight into a list without the texts.
TEST(TListViewDraw, Utf8CellsShowOneGlyphPerCharacter) {
    const std::string name = "naïve-日本(9429)+234ticks";
    auto make = [](ListOnCanvas& l, const std::string& cell) {
        l.list.columns = {{"TOP", 200}, {"CUT", 100}};
        l.list.rows = {{cell, cell}};
        l.list.selected = -1;
    };
    ListOnCanvas shown, expected;
    ASSERT_TRUE(shown.canvas.ok() && expected.canvas.ok());
    make(shown, name);
    make(expected, "");
    shown.draw();
    expected.list.draw();
    SStyle style = expected.canvas.styles()->resolve("");
    ASSERT_NE(style.font, nullptr);
    // Whole in its 200-pixel column; the 100-pixel one leaves 92 pixels, for
    // as many whole characters as fit with "..".
    const std::string whole = "na\xefve-?" "?(9429)+234ticks";
    const int char_w = XTextWidth(style.font, "m", 1);
    const std::string cut = whole.substr(0, size_t(92 / char_w - 2)) + "..";
    int baseline = 10 + 22 + (18 + style.font->ascent - style.font->descent) / 2;
    XSetFont(expected.canvas.display(), expected.canvas.gc(), style.font->fid);
    XSetForeground(expected.canvas.display(), expected.canvas.gc(), style.fg_pixel);
    XDrawString(expected.canvas.display(), expected.canvas.drawable(), expected.canvas.gc(), 12 + 5, baseline,
                whole.data(), int(whole.size()));
    XDrawString(expected.canvas.display(), expected.canvas.drawable(), expected.canvas.gc(), 212 + 5, baseline,
                cut.data(), int(cut.size()));
    expected.canvas.grab();
    int differ = 0, text = 0, left = 420, right = -1;
    for (int y = 32; y < 50; ++y)
        for (int x = 12; x < 408; ++x) {
            if (shown.canvas.pixel(x, y) != expected.canvas.pixel(x, y)) {
                ++differ;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            text += shown.canvas.pixel(x, y) == rgb(style.fg);
        }
    EXPECT_EQ(differ, 0) << "the row differs from the expected glyphs in x " << left << ".." << right;
    EXPECT_GT(text, 100);
    EXPECT_EQ(shown.canvas.errors(), std::vector<std::string>());
}

// The focus mark: the frame and the line inside it in the focus colour while
// the list has the focus, nothing of that colour without; never outside the box.
TEST(TListViewDraw, FocusMarkOnTheFrameWhileFocused) {
    for (const char* look : {static_cast<const char*>(nullptr), "github-dark", "solarized-light"}) {
        for (bool focused : {false, true}) {
            std::optional<ThemeScope> theme;
            if (look) theme.emplace(look);
            ListOnCanvas l;
            ASSERT_TRUE(l.canvas.ok());
            l.list.focused = focused;
            l.draw();
            std::string name = std::string(look ? look : "no theme") + (focused ? ", focused" : ", not focused");
            const unsigned long ring = rgb(l.list.focus_ring);
            int count = 0;
            for (int y = 0; y < 170; ++y)
                for (int x = 0; x < 420; ++x) count += l.canvas.pixel(x, y) == ring;
            if (!focused) {
                EXPECT_EQ(count, 0) << name;
                continue;
            }
            // Two rings of (400 + 150) x 2 - 4 and (398 + 148) x 2 - 4 pixels.
            EXPECT_EQ(count, 1096 + 1088) << name;
            for (int inset : {0, 1}) {
                EXPECT_EQ(l.canvas.pixel(10 + inset, 100), ring) << name << ", inset " << inset;
                EXPECT_EQ(l.canvas.pixel(409 - inset, 100), ring) << name << ", inset " << inset;
                EXPECT_EQ(l.canvas.pixel(200, 10 + inset), ring) << name << ", inset " << inset;
                EXPECT_EQ(l.canvas.pixel(200, 159 - inset), ring) << name << ", inset " << inset;
            }
            EXPECT_EQ(l.canvas.pixel(9, 100), kFence) << name;
            EXPECT_EQ(l.canvas.pixel(410, 100), kFence) << name;
        }
    }
}

// The scroll indicator read back: no thumb while every row fits; with 20
// rows in a report that shows 6, a 3-pixel thumb at the right edge in a
// colour that stands out from the rows (3:1), as high as 6/20 of the track,
// that moves down with `top` and ends at the track's bottom at the last
// rows. Cell texts never reach it.
TEST(TListViewDraw, ScrollThumbShowsWhereTheShownRowsLie) {
    const char* const looks[] = {nullptr, "github-dark", "solarized-light"};
    for (const char* look : looks) {
        std::optional<ThemeScope> theme;
        if (look) theme.emplace(look);
        const char* name = look ? look : "no theme";
        auto thumb_rows = [&](int rows, int top, Srgb& colour) {
            ListOnCanvas l;
            l.list.columns = {{"START", 110}, {"TOP", 400}};
            l.list.rows.assign(size_t(rows), {"12:00:00", std::string(80, 'W')});
            l.list.top = top;
            l.list.selected = -1;
            l.draw();
            colour = l.list.scroll_mark_colour();
            EXPECT_GE(tn_contrast(colour, l.list.bg), 3.0) << name;
            std::vector<int> ys;
            for (int y = 32; y < 158; ++y) {  // the rows' track, below the heading
                bool in = true;
                for (int x = 405; x < 408; ++x) in = in && l.canvas.pixel(x, y) == rgb(colour);
                if (in) ys.push_back(y);
                EXPECT_NE(l.canvas.pixel(404, y), rgb(colour)) << name << ": the thumb is 3 pixels wide";
                EXPECT_NE(l.canvas.pixel(408, y), rgb(colour)) << name << ": the thumb is 3 pixels wide";
            }
            EXPECT_EQ(l.canvas.errors(), std::vector<std::string>()) << name;
            return ys;
        };
        Srgb colour;
        EXPECT_TRUE(thumb_rows(6, 0, colour).empty()) << name << ": every row shown";
        // Report rows: (150 - 24) / 18 = 7 shown; track y 32..157 (125 pixels).
        std::vector<int> first = thumb_rows(20, 0, colour), later = thumb_rows(20, 6, colour),
                         last = thumb_rows(20, 13, colour);
        ASSERT_FALSE(first.empty()) << name;
        ASSERT_FALSE(later.empty() || last.empty()) << name;
        EXPECT_EQ(first.front(), 32) << name;
        EXPECT_EQ(static_cast<int>(first.size()), 125 * 7 / 20) << name;
        EXPECT_GT(later.front(), first.front()) << name << ": moves down with the view";
        EXPECT_EQ(last.back(), 156) << name << ": the last rows end the track";
    }
}

}  // namespace
