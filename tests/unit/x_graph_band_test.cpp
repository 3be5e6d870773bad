// XGraph's bands without a server: the columns a band covers at the current
// view (cut to the plot, none when out of view), their colours with and
// without a theme, and moving a zoomed view so that a band's items show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "look_scope.h"
#include "widgets/x_graph.h"

namespace {

// The monitor's graph box, 920 x 190 at (20, 100), holding n items: with the
// minimum axis the plot starts at x 76 and is 856 wide.
XGraph graph_with_items(int n) {
    XGraph g(nullptr, 0, 0, nullptr, nullptr, 20, 100, 920, 190);
    XGraph::Series s;
    s.values.assign(static_cast<size_t>(n), 50.0);
    g.series = {s};
    // The constructor fills in demo series and labels; both are replaced so that the graph holds n
    // items and nothing else.
    g.labels.clear();
    return g;
}

// A band runs from the left edge of its first item to the right edge of its last, truncated to
// whole pixels: items 10 to 19 start at 10 * 8.56 = 85.6, so 85, and end at 20 * 8.56 = 171.2, so
// 171. A band that reaches the plot's left edge begins at 77, one column inside. In a view
// starting at 50, items 40 to 55 end at 6 * 42.8 = 256.8, so 256.
TEST(XGraphBands, ABandCoversItsItemsColumnsInsideThePlot) {
    struct Case {
        const char* name;
        XGraphBand band;
        // A span of 0 shows all items.
        double view_start, view_span;
        bool shown;
        int left, right;
    };
    // 100 items over 856 pixels: 8.56 per item; 20 in view: 42.8 per item.
    const std::vector<Case> cases = {
        {"items 10 to 19", {10, 19}, 0, 0, true, 76 + 85, 76 + 171},
        {"one item", {0, 0}, 0, 0, true, 77, 76 + 8},
        {"the last item ends at the plot's right edge", {99, 99}, 0, 0, true, 76 + 847, 76 + 856},
        {"items beyond the data are cut at the edge", {95, 140}, 0, 0, true, 76 + 813, 76 + 856},
        {"zoomed: the part left of the view is cut", {40, 55}, 50, 20, true, 77, 76 + 256},
        {"zoomed: a band before the view is not shown", {10, 19}, 50, 20, false, 0, 0},
        {"zoomed: a band after the view is not shown", {80, 90}, 50, 20, false, 0, 0},
        {"a band whose last item precedes its first", {20, 10}, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(100);
        g.view_start = c.view_start;
        g.view_span = c.view_span;
        int left = 0, right = 0;
        EXPECT_EQ(g.band_span(c.band, left, right), c.shown) << c.name;
        // left and right have no expected values when the band is not shown.
        if (!c.shown) continue;
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
    }
}

TEST(XGraphBands, ColoursArePlainGreysOrTheThemesSelectionOverItsBackground) {
    harness::LookScope look;
    {
        harness::plain_look();
        // The graph picks its colours when it is built, so the look has to be set first.
        XGraph g = graph_with_items(1);
        EXPECT_EQ(g.band, (Srgb{236, 236, 236}));
        EXPECT_EQ(g.band_selected, (Srgb{208, 208, 208}));
    }
    for (const char* id : {"github-dark", "github-light", "tokyo-night"}) {
        harness::use_theme(id);
        const TnTheme* t = tn_theme_active_ref();
        ASSERT_NE(t, nullptr) << id;
        XGraph g = graph_with_items(1);
        EXPECT_EQ(g.band, tn_mix(tn_srgb(t->bg), tn_srgb(t->selection), XGraph::kBandShade)) << id;
        EXPECT_EQ(g.band_selected, tn_mix(tn_srgb(t->bg), tn_srgb(t->selection), XGraph::kSelectedBandShade)) << id;
        // A selection colour close to the background could mix to equal colours, which the two
        // comparisons above would not notice.
        EXPECT_NE(g.band, g.bg) << id << ": the band shows on the background";
        EXPECT_NE(g.band, g.band_selected) << id << ": the selected band stands out";
    }
}

// A view that has to move right stops once the last item fits: 55 + 1 - 20 = 36. Items 50 to 90
// cannot fit into a span of 20, so the first one decides. The start stays at or below 100 - 20 =
// 80, the last full window.
TEST(XGraphBands, BringIntoViewMovesAZoomedViewTheLeast) {
    struct Case {
        const char* name;
        double view_start, view_span;
        int first, last;
        double start_after;
        // Expected calls of on_view_change: one for a move, none when the view stays where it is.
        int changes;
    };
    // 100 items.
    const std::vector<Case> cases = {
        {"all items in view: nothing moves", 0, 0, 10, 20, 0, 0},
        {"already in the zoomed view", 40, 20, 45, 50, 40, 0},
        {"before the view: it starts at the first item", 40, 20, 10, 15, 10, 1},
        {"after the view: it ends at the last item", 10, 20, 50, 55, 36, 1},
        {"longer than the view: it starts at the first item", 0, 20, 50, 90, 50, 1},
        {"near the end: the view stays within the items", 0, 20, 95, 99, 80, 1},
        {"a span of every item shows them all", 0, 100, 50, 60, 0, 0},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(100);
        g.view_start = c.view_start;
        g.view_span = c.view_span;
        int changes = 0;
        g.on_view_change = [&](double, double) { ++changes; };
        g.bring_into_view(c.first, c.last);
        EXPECT_DOUBLE_EQ(g.view_start, c.start_after) << c.name;
        EXPECT_EQ(g.view_span, c.view_span) << c.name;
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

}  // namespace
