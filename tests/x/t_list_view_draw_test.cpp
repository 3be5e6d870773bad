// TListView drawn on a real X server and read back: the selected row is
// filled with the selection colour exactly over its box in every layout,
// with and without a theme; the frame and background; no X errors.

#include <gtest/gtest.h>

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
        const unsigned long sel = rgb(l.list.selection), bg = rgb(l.list.bg);
        const Fill& f = c.fill;
        for (int y = f.y; y < f.y + f.h; ++y) {
            if (c.left_clear) {
                EXPECT_EQ(l.canvas.pixel(f.x, y), sel) << c.name << ": left column, row " << y;
            }
            EXPECT_EQ(l.canvas.pixel(c.probe_x, y), sel) << c.name << ": inside, row " << y;
            EXPECT_EQ(l.canvas.pixel(f.x + f.w - 1, y), sel) << c.name << ": right column, row " << y;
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

}  // namespace
