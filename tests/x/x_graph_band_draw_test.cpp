// XGraph's bands drawn on a real X server and read back: each band fills
// exactly the columns of its items over the plot's height (under the grid
// lines), the selected one in its stronger colour, nothing of them outside
// the plot, with and without a theme; a zoomed view cuts them at the plot.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "look_scope.h"
#include "pixel_surface.h"
#include "widgets/x_graph.h"

using namespace harness;

namespace {

constexpr unsigned long kFence = 0xff00ff;

// The graph box (10, 10)-(410, 210) on a 420 x 220 surface: the plot is
// (66, 16), 336 x 168; grid lines at rows 49, 83, 116, 150 and 184.
constexpr int kPlotX = 66, kPlotY = 16, kPlotW = 336, kPlotH = 168;
const int kGridRows[] = {49, 83, 116, 150};

struct GraphOnCanvas {
    PixelSurface canvas{420, 220};
    XGraph graph;

    GraphOnCanvas()
        : graph(canvas.display(), canvas.screen(), canvas.drawable(), canvas.gc(), canvas.styles(), 10, 10, 400, 200) {
        canvas.add_style();
        canvas.fill(kFence);
        XGraph::Series s;
        s.name = "u";
        s.values.assign(12, 10.0);  // a line along row 167, below the probed rows
        graph.series = {s};
        graph.labels.clear();
        graph.auto_range = false;
        graph.y_min = 0;
        graph.y_max = 100;
    }

    void draw() {
        graph.draw();
        canvas.grab();
    }

    // True when column x holds colour c in every probed row: below the
    // legend, above the series, grid rows left out.
    bool column_is(int x, unsigned long c) const {
        for (int y = 70; y < 160; ++y) {
            bool grid_row = false;
            for (int g : kGridRows) grid_row |= y == g;
            if (!grid_row && canvas.pixel(x, y) != c) {
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << canvas.pixel(x, y) << " not " << c;
                return false;
            }
        }
        return true;
    }

    // True when no probed row of column x holds colour c.
    bool column_lacks(int x, unsigned long c) const {
        for (int y = 70; y < 160; ++y)
            if (canvas.pixel(x, y) == c) return false;
        return true;
    }

    int count(unsigned long c) const { return canvas.grabbed().count(static_cast<uint32_t>(c), Box{0, 0, 420, 220}); }
    int count_in_plot(unsigned long c) const {
        return canvas.grabbed().count(static_cast<uint32_t>(c), Box{kPlotX + 1, kPlotY + 1, kPlotX + kPlotW, kPlotY + kPlotH});
    }
};

TEST(XGraphBandDraw, BandsFillTheirItemsColumnsAndTheSelectedOneStandsOut) {
    for (const char* theme : {static_cast<const char*>(nullptr), "github-dark", "github-light"}) {
        SCOPED_TRACE(theme ? theme : "plain");
        std::optional<ThemeScope> scope;
        if (theme) scope.emplace(theme);
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        // 12 items of 28 pixels: items 1..2 are columns 94..149, 5..7 are 206..289.
        g.graph.bands = {{1, 2}, {5, 7}};
        g.graph.selected_band = 1;
        g.draw();
        const unsigned long band = rgb(g.graph.band), strong = rgb(g.graph.band_selected);
        for (int x : {94, 120, 149}) EXPECT_TRUE(g.column_is(x, band)) << "band column " << x;
        for (int x : {206, 250, 289}) EXPECT_TRUE(g.column_is(x, strong)) << "selected band column " << x;
        for (int x : {93, 150, 205, 290, 300})
            EXPECT_TRUE(g.column_lacks(x, band) && g.column_lacks(x, strong)) << "column " << x << " is shaded";
        for (int x : {94, 149}) EXPECT_TRUE(g.column_lacks(x, strong)) << "the unselected band is strong at " << x;
        // The grid lines are drawn over the bands.
        EXPECT_EQ(g.canvas.pixel(120, 83), rgb(g.graph.grid));
        // Nothing of either colour outside the plot's inside.
        EXPECT_EQ(g.count(band), g.count_in_plot(band));
        EXPECT_EQ(g.count(strong), g.count_in_plot(strong));
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>());
    }
}

TEST(XGraphBandDraw, AZoomedViewCutsBandsAtThePlot) {
    GraphOnCanvas g;
    ASSERT_TRUE(g.canvas.ok());
    // Items 4..9 in view, 56 pixels each: band 2..5 shows over items 4 and
    // 5 (columns 67..177), band 8..20 from item 8 to the plot's right edge.
    g.graph.view_start = 4;
    g.graph.view_span = 6;
    g.graph.bands = {{2, 5}, {8, 20}, {0, 1}};
    g.draw();
    const unsigned long band = rgb(g.graph.band);
    for (int x : {67, 150, 177}) EXPECT_TRUE(g.column_is(x, band)) << "column " << x;
    EXPECT_TRUE(g.column_lacks(178, band));
    EXPECT_TRUE(g.column_lacks(289, band));
    for (int x : {290, 350, kPlotX + kPlotW - 1}) EXPECT_TRUE(g.column_is(x, band)) << "column " << x;
    EXPECT_EQ(g.count(band), g.count_in_plot(band)) << "a band reaches beyond the plot";
    EXPECT_EQ(g.canvas.errors(), std::vector<std::string>());
}

}  // namespace
