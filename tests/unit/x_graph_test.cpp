// XGraph without a server: the demo content, value texts, the value axis
// (range, tick steps, axis width), the view window (zoom, keys, wheel, drag)
// and the hover read-out. Drawing is covered by the graph drawing test.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "widgets/x_graph.h"
#include "look_scope.h"

namespace {

// A graph box 920 x 190 at (20, 100), as the monitor places it, without a
// display: nothing here draws.
XGraph make_graph(int w = 920, int h = 190) { return XGraph(nullptr, 0, 0, nullptr, nullptr, 20, 100, w, h); }

// The kind is left at its default, which the tests use as a line series with one number per item.
XGraph::Series line(const std::string& name, std::vector<double> values) {
    XGraph::Series s;
    s.name = name;
    s.values = std::move(values);
    return s;
}

// A graph holding one line series of n items (values 0, 1, 2, ...).
XGraph graph_with_items(int n, int w = 920) {
    XGraph g = make_graph(w);
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    // Replaces the demo series that a new graph starts with; the demo labels have to go too, since
    // they would name items of the old data. With n = 0 the graph has one series and no items.
    g.series = {line("s", v)};
    g.labels.clear();
    return g;
}

TEST(XGraphDemo, HoldsTheGeneratedBarsTheirAverageAndHalfHourLabels) {
    XGraph g = make_graph();
    // ASSERT, because the two references below would be invalid if a series were missing.
    ASSERT_EQ(g.series.size(), 2u);
    const XGraph::Series& bars = g.series[0];
    const XGraph::Series& avg = g.series[1];
    EXPECT_EQ(bars.name, "DEMO");
    EXPECT_EQ(bars.kind, 2);
    EXPECT_EQ(bars.color, (Srgb{60, 60, 60}));
    EXPECT_EQ(avg.name, "MA(5)");
    EXPECT_EQ(avg.kind, 0);
    EXPECT_EQ(avg.color, (Srgb{230, 126, 34}));
    ASSERT_EQ(bars.bars.size(), 48u);
    ASSERT_EQ(avg.values.size(), 48u);
    EXPECT_EQ(g.item_count(), 48);

    // Known answers of the C library generator seeded with 12345.
    struct Want { int i; double open, high, low, close; };
    const Want want[] = {
        {0, 100.0, 101.14646809289833, 99.19002655110324, 100.78068544572282},
        {1, 100.78068544572282, 101.40058961760307, 98.78009704886013, 99.36770043031098},
        {2, 99.36770043031098, 100.38149845881526, 99.0597076326792, 99.93756401257362},
        {47, 112.61787285988953, 113.40371227149267, 110.35754753257852, 111.46368480483414},
    };
    for (const Want& w : want) {
        const XGraphBar& b = bars.bars[size_t(w.i)];
        EXPECT_NEAR(b.open, w.open, 1e-9) << "bar " << w.i;
        EXPECT_NEAR(b.high, w.high, 1e-9) << "bar " << w.i;
        EXPECT_NEAR(b.low, w.low, 1e-9) << "bar " << w.i;
        EXPECT_NEAR(b.close, w.close, 1e-9) << "bar " << w.i;
    }
    // Compared exactly: a bar's open is the close of the bar before it, not a value calculated
    // again.
    for (size_t i = 1; i < 48; ++i) EXPECT_EQ(bars.bars[i].open, bars.bars[i - 1].close) << "bar " << i;
    // The average covers the last five closes, or as many as there are so far. Item 0 is therefore
    // its own close, and item 4 is the first with a full window.
    EXPECT_NEAR(avg.values[0], 100.78068544572282, 1e-9);
    EXPECT_NEAR(avg.values[1], 100.07419293801689, 1e-9);  // mean of two closes
    EXPECT_NEAR(avg.values[4], 99.72515518662068, 1e-9);
    EXPECT_NEAR(avg.values[47], 112.57688283944212, 1e-9);

    ASSERT_EQ(g.labels.size(), 48u);
    // Labels advance by 30 minutes from 9:30 and the hours do not wrap at midnight: item 29 is 14
    // h 30 min later, 24:00, and item 47 reads 33:00.
    EXPECT_EQ(g.labels[0], "9:30");
    EXPECT_EQ(g.labels[1], "10:00");
    EXPECT_EQ(g.labels[2], "10:30");
    EXPECT_EQ(g.labels[29], "24:00");
    EXPECT_EQ(g.labels[47], "33:00");
}

TEST(XGraphDemo, TakesDefaultColoursFromTheActiveTheme) {
    // Built while no theme is active, so it shows the fixed fallback colours.
    XGraph plain = make_graph();
    EXPECT_EQ(plain.bg, (Srgb{255, 255, 255}));
    EXPECT_EQ(plain.grid, (Srgb{225, 225, 225}));
    EXPECT_EQ(plain.axis, (Srgb{150, 150, 150}));
    harness::LookScope look;
    tn_theme_active_ref() = find_theme("nord");
    // A new graph is needed because the colours are taken when it is constructed. With nord, the
    // grid uses the theme's border colour and the axis its muted colour.
    XGraph themed = make_graph();
    EXPECT_EQ(themed.bg, (Srgb{0x2e, 0x34, 0x40}));
    EXPECT_EQ(themed.grid, (Srgb{0x4c, 0x56, 0x6a}));
    EXPECT_EQ(themed.axis, (Srgb{0xd8, 0xde, 0xe9}));
}

TEST(XGraphFmt, PrintsTwoDecimalsWithoutTrailingZeros) {
    // A null `want` marks a text too long to write out; its length and first digit are checked
    // instead.
    struct Case { const char* name; double v; const char* want; };
    const Case cases[] = {
        {"whole", 80.0, "80"},
        {"half", 0.5, "0.5"},
        {"two decimals", 12.34, "12.34"},
        {"zero", 0.0, "0"},
        {"hundred keeps its zeros", 100.0, "100"},
        {"tiny negative", -0.004, "-0"},
        {"negative", -2.5, "-2.5"},
        {"rounds up", 0.996, "1"},
        {"large", 1e6, "1000000"},
        {"huge", 1e300, nullptr},
    };
    // The value is rounded to two decimals first, then trailing zeros and a bare point are
    // dropped: 0.996 becomes 1.00 and then "1". Trimming stops at the point, so 100 keeps its
    // zeros. A small negative value keeps its sign and reads "-0".
    for (const Case& c : cases) {
        std::string got = XGraph::fmt(c.v);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            // The length also shows that a very large value is not cut off by a small buffer.
            EXPECT_EQ(got.size(), 301u) << c.name;  // 1 followed by 300 digits
            EXPECT_EQ(got[0], '1') << c.name;
        }
    }
}

// Steps are 1, 2, 5 or 10 times a power of ten, so the range -300 to -60 gets a step of 50. A
// range that is empty, reversed, infinite or NaN gives 0, which ticks() answers with an empty
// list.
TEST(XGraphAxis, NiceTickSteps) {
    struct Case { const char* name; double lo, hi, step; };
    const Case cases[] = {
        {"monitor range 0..100", 0, 100, 20},
        {"unit range", 0, 1, 0.2},
        {"q below 1.5", 0, 7, 1},
        {"q below 3.5", 0, 10, 2},
        {"q below 7.5", 0, 30, 5},
        {"q from 7.5", 0, 50, 10},
        {"negative range", -300, -60, 50},
        {"empty range", 5, 5, 0},
        {"reversed range", 100, 0, 0},
        {"infinite range", 0, INFINITY, 0},
        {"nan", NAN, 1, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(XGraph::nice_step(c.lo, c.hi), c.step) << c.name;
}

// Ticks are multiples of the step and not offsets from the lower end: a range of 3 to 31 with step
// 5 starts at 5 and stops at 30.
TEST(XGraphAxis, TicksRunFromTheFirstMultipleUpToTheTop) {
    struct Case { const char* name; XGraph::Range r; std::vector<std::string> want; };
    const Case cases[] = {
        {"monitor range", {0, 100, 20}, {"0", "20", "40", "60", "80", "100"}},
        {"nothing visible", {0, 1, 0.2}, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {"offset start", {3, 31, 5}, {"5", "10", "15", "20", "25", "30"}},
        {"negative", {-45, 10, 10}, {"-40", "-30", "-20", "-10", "0", "10"}},
        {"no step", {0, 1, 0}, {}},
        {"reversed range", {10, 0, 10}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Compared as printed text, so a rounding error in a value such as 0.6 does not matter. A
        // zero that came out slightly negative would still be caught, because it prints as "-0".
        for (double t : XGraph::ticks(c.r)) got.push_back(XGraph::fmt(t));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A flat series of large values makes the step far smaller than the values'
// precision; the tick walk must still end, with at least one tick.
TEST(XGraphAxis, TickWalkEndsForFlatLargeValues) {
    for (double v : {1e6, 1e9, 1e12, 1e15, 1e100}) {
        XGraph g = make_graph();
        g.series = {line("flat", {v, v, v})};
        XGraph::Range r = g.value_range();
        std::vector<double> t = XGraph::ticks(r);
        EXPECT_LE(t.size(), size_t(XGraph::kMaxTicks)) << v;
        // Strictly rising values show that the step was not lost to rounding, which would repeat
        // the same tick.
        for (size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i], t[i - 1]) << v;
    }
}

TEST(XGraphAxis, ValueRange) {
    struct Case {
        const char* name;
        std::vector<XGraph::Series> series;
        bool auto_range;
        // A span of 0 means that all items are in view.
        double view_start, view_span;
        double ymin, ymax;
    };
    XGraph::Series bars;
    bars.kind = 1;
    // A bar is given as open, high, low, close. The third bar's low of 2 lies outside the view of
    // the first two, so it must not pull the range down.
    bars.bars = {{10, 12, 9, 11}, {11, 20, 10, 19}, {19, 19, 2, 3}};
    // Ordinary data is padded by 6 % of its extent plus 1e-9: 0 to 100 becomes -6 to 106. Data
    // that is flat, or nearly so, is padded by a tenth of its middle value, and by at least 1: a
    // single 80 gives 72 to 88. With nothing in view the range is 0 to 1.
    const Case cases[] = {
        {"no series", {}, true, 0, 0, 0, 1},
        {"one value 80: a tenth either side", {line("a", {80})}, true, 0, 0, 72, 88},
        {"values alike to a millionth", {line("a", {80, 80 + 1e-7})}, true, 0, 0, 72 - 5e-9, 88 + 1.05e-7},
        {"flat at zero: at least 1", {line("a", {0, 0})}, true, 0, 0, -1, 1},
        {"flat and negative", {line("a", {-500})}, true, 0, 0, -550, -450},
        {"values padded by 6 %", {line("a", {0, 50, 100})}, true, 0, 0, -6 - 1e-9, 106 + 1e-9},
        {"only the visible items", {line("a", {0, 50, 100})}, true, 1, 1, 45, 55},
        {"two values 1 apart stay padded by 6 %", {line("a", {10, 11})}, true, 0, 0, 10 - 0.06 - 1e-9, 11 + 0.06 + 1e-9},
        {"bars use low and high", {bars}, true, 0, 2, 9 - 0.66 - 1e-9, 20 + 0.66 + 1e-9},
        {"view past the data", {line("a", {1, 2})}, true, 5, 2, 0, 1},
        {"fixed range", {line("a", {500})}, false, 0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        XGraph g = make_graph();
        g.series = c.series;
        // With auto_range off, y_min and y_max are used as they are, even when the data lies
        // outside them.
        g.auto_range = c.auto_range;
        g.y_min = 0;
        g.y_max = 100;
        g.view_start = c.view_start;
        g.view_span = c.view_span;
        XGraph::Range r = g.value_range();
        // The tolerance is finer than the 1e-9 in the padding, so that small addition is checked
        // as well.
        EXPECT_NEAR(r.ymin, c.ymin, 1e-12) << c.name;
        EXPECT_NEAR(r.ymax, c.ymax, 1e-12) << c.name;
    }
}

// The width is the longest tick text plus 14 pixels: "1000000" takes 7 * 8 + 14 = 70. It is capped
// at a third of the box, 65 for a box of 195, but the minimum of 56 wins over the cap: a third of
// 150 would be 50.
TEST(XGraphAxis, AxisWidthFitsTheWidestTickWithinAThirdOfTheBox) {
    struct Case { const char* name; int box_w; std::vector<double> ticks; int want; };
    const Case cases[] = {
        {"short texts keep the minimum", 920, {0, 20, 100}, 56},
        {"no ticks", 920, {}, 56},
        {"wide texts widen the axis", 920, {1000000, 2000000}, 7 * 8 + 14},
        {"a third of the box at most", 195, {1000000}, 65},
        {"never below the minimum", 150, {1000000}, 56},
    };
    for (const Case& c : cases) {
        XGraph g = make_graph(c.box_w);
        EXPECT_EQ(g.axis_width_for(c.ticks, nullptr), c.want) << c.name;
    }
}

// The axis takes 56 pixels on the left and a margin of 8 the right, so 920 leaves 856. In height,
// 6 pixels above and 26 below leave 158 of 190.
TEST(XGraphGeometry, PlotItemWidthAndPositions) {
    XGraph g = make_graph();  // 920 x 190 at (20, 100), axis 56
    XGraph::Plot p = g.plot();
    EXPECT_EQ(p.x, 76);
    EXPECT_EQ(p.y, 106);
    EXPECT_EQ(p.w, 856);
    EXPECT_EQ(p.h, 158);
    EXPECT_DOUBLE_EQ(g.item_w(), 856.0 / 48);
    // An item's position is its centre, hence the half item width.
    EXPECT_EQ(g.item_x(0), 76 + int(0.5 * 856.0 / 48));
    g.view_span = 24;
    g.view_start = 10;
    EXPECT_DOUBLE_EQ(g.item_w(), 856.0 / 24);
    EXPECT_EQ(g.item_x(10), 76 + int(0.5 * 856.0 / 24));
    EXPECT_EQ(g.first_item(), 10);
    // The end is exclusive: 24 items from item 10 on are items 10 to 33.
    EXPECT_EQ(g.end_item(), 34);
    g.series.clear();
    // Without items the whole plot counts as one item, which avoids a division by zero.
    EXPECT_DOUBLE_EQ(g.item_w(), 856.0);

    XGraph::Range r{0, 100, 20};
    // Pixel rows grow downwards, so the top of the range lies on the plot's first row.
    EXPECT_EQ(g.value_y(100, r), 106);
    EXPECT_EQ(g.value_y(0, r), 106 + 158);
    EXPECT_EQ(g.value_y(50, r), 106 + 79);
    // Far-off values are pinned inside the 16-bit coordinate space.
    EXPECT_EQ(g.value_y(-1e12, r), 30000);
    EXPECT_EQ(g.value_y(1e12, r), -30000);
    // NaN has no position; it gets a fixed result because converting it to an integer is
    // undefined.
    EXPECT_EQ(g.value_y(NAN, r), 0);
}

// Without a font every label is 8 pixels per byte; a label of two bytes
// needs 16 + 16 pixels between item centres.
TEST(XGraphGeometry, LabelStrideThinsOnlyLabelsThatWouldCrowd) {
    struct Case {
        const char* name;
        int items, box_w;
        int every;  // a two-byte label on every n-th item from item 0
        double view_span;
        int want;
    };
    // The 920-pixel box has a plot of 856 pixels.
    const Case cases[] = {
        {"every 10th of 120 items: 71 px apart", 120, 920, 10, 0, 1},
        {"every item of 20: 42.8 px apart", 20, 920, 1, 0, 1},
        {"every item of 48: 17.8 px, every 2nd", 48, 920, 1, 0, 2},
        {"every item of 120: 7.1 px, every 5th", 120, 920, 1, 0, 5},
        {"zoomed in, every item fits", 120, 920, 1, 20, 1},
        {"every 3rd of 120: 21.4 px, every 2nd", 120, 920, 3, 0, 2},
        {"no labels", 120, 920, 0, 0, 1},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(c.items, c.box_w);
        g.view_span = c.view_span;
        g.labels.assign(size_t(c.items), "");
        // The check for every > 0 also stops the loop from running forever, since i would not
        // advance with a step of 0.
        for (int i = 0; c.every > 0 && i < c.items; i += c.every) g.labels[size_t(i)] = "ab";
        // The stride counts items. With 120 items of 7.1 pixels, four items give 28.5 and five
        // give 35.7, so 5 is the first stride to reach the 32 pixels needed.
        EXPECT_EQ(g.label_stride(nullptr), c.want) << c.name;
        int stride = g.label_stride(nullptr);
        if (c.every > 0) {
            // With labels on every third item and a stride of 2, drawn labels are six items apart,
            // hence the product.
            EXPECT_TRUE(g.labels_fit(double(stride) * c.every, 16)) << c.name << ": drawn labels fit";
        }
        if (stride > 1) {
            // One less must be too tight, which proves that no label is dropped without need.
            EXPECT_FALSE(g.labels_fit(double(stride - 1) * c.every, 16)) << c.name << ": smallest stride";
        }
    }
}

// The point under the anchor keeps its place: the new start is start + anchor * (old span - new
// span), limited to the data. Zooming 60 items from 30 by 1.25 around the middle gives 30 + 0.5 *
// (60 - 75) = 22.5. A span of 0 is taken as all 120 items, so 0.8 makes it 96. The span does not
// fall below five items or grow past the item count.
TEST(XGraphView, ZoomAt) {
    struct Case {
        const char* name;
        int items;
        double start, span, factor, anchor;
        double want_start, want_span;
    };
    const Case cases[] = {
        {"zoom in around the middle", 120, 0, 0, 0.8, 0.5, 12, 96},
        {"few items keep five", 4, 0, 0, 0.8, 0.5, 0, 5},
        {"zoom out around the middle", 120, 30, 60, 1.25, 0.5, 22.5, 75},
        {"zoom out is capped at all items", 120, 30, 100, 1.25, 0.5, 0, 120},
        {"anchor at the left edge", 120, 30, 60, 1.25, 0.0, 30, 75},
        {"anchor at the right edge", 120, 30, 60, 0.8, 1.0, 42, 48},
        {"start kept inside the data", 120, 80, 40, 1.25, 1.0, 70, 50},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(c.items);
        g.view_start = c.start;
        g.view_span = c.span;
        // -1 is not a possible start or count, so it shows up if the callback was not called.
        double told_start = -1, told_count = -1;
        g.on_view_change = [&](double s, double n) { told_start = s, told_count = n; };
        g.zoom_at(c.factor, c.anchor);
        EXPECT_DOUBLE_EQ(g.view_start, c.want_start) << c.name;
        EXPECT_DOUBLE_EQ(g.view_span, c.want_span) << c.name;
        EXPECT_DOUBLE_EQ(told_start, c.want_start) << c.name;
        // With four items the span is kept at five, but the callback is told the four that exist.
        EXPECT_DOUBLE_EQ(told_count, std::min<double>(c.want_span, c.items)) << c.name;
    }
}

TEST(XGraphView, ZoomWithoutItemsChangesNothing) {
    XGraph g = graph_with_items(0);
    // A start that zooming would be likely to change, so an untouched view can be recognised.
    g.view_start = 0.5;
    bool told = false;
    g.on_view_change = [&](double, double) { told = true; };
    g.zoom_at(0.8, 0.5);
    EXPECT_EQ(g.view_start, 0.5);
    EXPECT_EQ(g.view_span, 0.0);
    EXPECT_FALSE(told);
}

TEST(XGraphInput, Keys) {
    struct Case {
        const char* name;
        bool focused, sensitive;
        double start, span;
        KeySym key;
        bool taken;
        double want_start, want_span;
    };
    const Case cases[] = {
        {"Right pans a tenth", true, true, 0, 60, XK_Right, true, 6, 60},
        {"Left pans back", true, true, 6, 60, XK_Left, true, 0, 60},
        {"Left stops at 0", true, true, 0, 60, XK_Left, true, 0, 60},
        {"Right stops at the end", true, true, 58, 60, XK_Right, true, 60, 60},
        {"plus zooms in", true, true, 0, 0, XK_plus, true, 12, 96},
        {"equals zooms in", true, true, 0, 0, XK_equal, true, 12, 96},
        {"minus zooms out", true, true, 30, 60, XK_minus, true, 22.5, 75},
        {"r shows all", true, true, 30, 60, XK_r, true, 0, 0},
        {"R shows all", true, true, 30, 60, XK_R, true, 0, 0},
        {"Home shows all", true, true, 30, 60, XK_Home, true, 0, 0},
        {"other keys are not taken", true, true, 30, 60, XK_a, false, 30, 60},
        {"not focused", false, true, 0, 60, XK_Right, false, 0, 60},
        {"insensitive", true, false, 0, 60, XK_Right, false, 0, 60},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(120);
        g.focused = c.focused;
        g.sensitive = c.sensitive;
        g.view_start = c.start;
        g.view_span = c.span;
        int told = 0;
        g.on_view_change = [&](double, double) { ++told; };
        EXPECT_EQ(g.on_key(c.key), c.taken) << c.name;
        EXPECT_DOUBLE_EQ(g.view_start, c.want_start) << c.name;
        EXPECT_DOUBLE_EQ(g.view_span, c.want_span) << c.name;
        EXPECT_EQ(told, c.taken ? 1 : 0) << c.name;
    }
}

// X reports the wheel as buttons 4 (up) and 5 (down). The pointer's place in the plot is the zoom
// anchor: x = 504 is half way, so the start becomes 30 + 0.5 * (60 - 48) = 36. A pointer over the
// axis counts as anchor 0.
TEST(XGraphInput, ButtonPresses) {
    // Box (20, 100)-(940, 290); plot from x = 76, 856 wide.
    struct Case {
        const char* name;
        int x, y, button;
        bool visible, sensitive;
        // Taken and focused are separate results: button 3 inside the box gives the graph the
        // focus, yet the press is left for others to handle.
        bool taken, focused, dragging;
        double want_start, want_span;
    };
    const Case cases[] = {
        {"wheel up zooms in at the middle", 76 + 428, 200, 4, true, true, true, true, false, 36, 48},
        {"wheel down at the plot's left edge", 76, 200, 5, true, true, true, true, false, 30, 75},
        {"wheel over the axis counts as the left edge", 30, 200, 5, true, true, true, true, false, 30, 75},
        {"button 1 starts a drag", 300, 200, 1, true, true, true, true, true, 30, 60},
        {"other buttons focus but are not taken", 300, 200, 3, true, true, false, true, false, 30, 60},
        {"outside the box", 10, 200, 1, true, true, false, false, false, 30, 60},
        {"below the box", 300, 291, 4, true, true, false, false, false, 30, 60},
        {"hidden", 300, 200, 1, false, true, false, false, false, 30, 60},
        {"insensitive", 300, 200, 1, true, false, false, false, false, 30, 60},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(120);
        g.view_start = 30;
        g.view_span = 60;
        g.visible = c.visible;
        g.sensitive = c.sensitive;
        EXPECT_EQ(g.on_button_press(c.x, c.y, c.button), c.taken) << c.name;
        EXPECT_EQ(g.focused, c.focused) << c.name;
        EXPECT_EQ(g.dragging, c.dragging) << c.name;
        EXPECT_DOUBLE_EQ(g.view_start, c.want_start) << c.name;
        EXPECT_DOUBLE_EQ(g.view_span, c.want_span) << c.name;
        if (c.dragging) {
            // The press stores the pointer position and the view start, from which the drag is
            // then measured.
            EXPECT_EQ(g.drag_x, c.x) << c.name;
            EXPECT_EQ(g.drag_view, 30) << c.name;
        }
    }
}

TEST(XGraphInput, DragPansWithThePointer) {
    // 520 wide: plot 456 pixels over 60 visible items = 7.6 pixels an item.
    struct Case { const char* name; int items; double span, drag_view; int from, to; double want; };
    // The start is drag_view + (from - to) / 7.6, held between 0 and the item count less the span.
    // If the span exceeds the item count, as with 40 items and 60, the upper limit is 0 too.
    const Case cases[] = {
        {"left by 100 pixels moves 13.2 items on", 120, 60, 10, 500, 400, 10 + 100 / 7.6},
        {"never beyond the last window", 120, 60, 50, 500, 100, 60},
        {"never before the first item", 120, 60, 5, 400, 500, 0},
        {"nothing hidden: stays at 0", 40, 60, 0, 500, 100, 0},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(c.items, 520);
        g.view_span = c.span;
        g.view_start = c.drag_view;
        ASSERT_TRUE(g.on_button_press(c.from, 150, 1)) << c.name;
        // The counter is attached after the press, so it counts the motion alone.
        int told = 0;
        g.on_view_change = [&](double, double) { ++told; };
        g.on_motion(c.to, 150);
        EXPECT_NEAR(g.view_start, c.want, 1e-9) << c.name;
        // One report per motion, even when the view is already at its limit.
        EXPECT_EQ(told, 1) << c.name;
        EXPECT_TRUE(g.hover) << c.name;
        EXPECT_EQ(g.hover_x, c.to) << c.name;
        // Another button's release must not end the drag; button 1 ends it, and a second release
        // of button 1 finds nothing to end.
        EXPECT_FALSE(g.on_button_release(c.to, 150, 3)) << c.name;
        EXPECT_TRUE(g.on_button_release(c.to, 150, 1)) << c.name;
        EXPECT_FALSE(g.on_button_release(c.to, 150, 1)) << c.name << ": drag already ended";
        g.on_motion(c.from, 150);
        EXPECT_NEAR(g.view_start, c.want, 1e-9) << c.name << ": motion after the drag pans no more";
    }
}

// A box too narrow for a plot has no item width to pan over.
TEST(XGraphInput, DragOverAPlotWithoutWidthKeepsTheView) {
    XGraph g = graph_with_items(120, 60);  // plot width 60 - 56 - 8 < 0
    g.view_span = 60;
    g.view_start = 10;
    ASSERT_TRUE(g.on_button_press(50, 150, 1));
    g.on_motion(20, 150);
    // Compared exactly, since without an item width the start must not be recalculated at all.
    EXPECT_EQ(g.view_start, 10);
}

// All four edges belong to the plot, so one pixel beyond them is the first position without a
// read-out.
TEST(XGraphHover, ReadOutInsideThePlotOnly) {
    XGraph g = make_graph();  // plot (76, 106) 856 x 158
    struct Case { const char* name; bool hover; int x, y; bool inside; };
    const Case cases[] = {
        {"never moved", false, 300, 200, false},
        {"middle", true, 300, 200, true},
        {"top-left corner", true, 76, 106, true},
        {"bottom-right corner", true, 76 + 856, 106 + 158, true},
        {"left of the plot", true, 75, 200, false},
        {"below the plot", true, 300, 106 + 159, false},
    };
    for (const Case& c : cases) {
        // With `hover` false the stored position does not count, even if it lies inside the plot.
        g.hover = c.hover;
        g.hover_x = c.x;
        g.hover_y = c.y;
        EXPECT_EQ(g.hover_in_plot(), c.inside) << c.name;
    }
}

TEST(XGraphHover, TextNamesTheItemAndEverySeriesValue) {
    XGraph g = make_graph();
    // The second series has no name, so its values follow the separating spaces directly, as in "O
    // 1.5 H 3".
    g.series = {line("cpu", {10, 20, 30, 40}), XGraph::Series()};
    g.series[1].kind = 1;
    g.series[1].bars = {{1, 2, 0.5, 1.5}, {1.5, 3, 1, 2.25}};
    g.labels = {"a", "b", "c"};
    XGraph::Range r{0, 100, 20};
    g.hover = true;
    // Row 79 of the plot's 158 is half way, so the pointer stands at 50 on the 0 to 100 range.
    // This value comes from the pointer and not from the data.
    g.hover_y = 106 + 79;  // half way down: v=50
    struct Case { const char* name; int item; const char* want; };
    // A series with no value for the item is left out, as the bars are from item 2 on. A missing
    // label leaves just the two separating spaces in front.
    const Case cases[] = {
        {"item with bars", 1, "b  v=50  cpu 20  O 1.5 H 3 L 1 C 2.25"},
        {"item after the bars", 2, "c  v=50  cpu 30"},
        {"item without a label", 3, "  v=50  cpu 40"},
    };
    for (const Case& c : cases) {
        // The pointer is put in the middle of the item, clear of rounding at its edges. Items are
        // 856 / 4 = 214 pixels wide, so item 1 is at 76 + 321 = 397.
        g.hover_x = 76 + int(856.0 / 4 * (c.item + 0.5));
        EXPECT_EQ(g.hover_index(), c.item) << c.name;
        EXPECT_EQ(g.hover_text(r), c.want) << c.name;
    }
}

// The read-out names every item by its time, also the many that carry no
// axis label; items past the names fall back to their label.
TEST(XGraphHover, TextNamesItemsTheAxisLeavesUnlabelled) {
    XGraph g = make_graph();
    g.series = {line("cpu", {10, 20, 30, 40})};
    g.labels = {"", "", "", "20s"};
    // One name fewer than there are items, so item 3 has to use its label "20s".
    g.item_names = {"5s", "10s", "15s"};
    XGraph::Range r{0, 100, 20};
    g.hover = true;
    g.hover_y = 106 + 79;
    struct Case { const char* name; int item; const char* want; };
    const Case cases[] = {
        {"first item, no label", 0, "5s  v=50  cpu 10"},
        {"item between labels", 2, "15s  v=50  cpu 30"},
        {"beyond the names: its label", 3, "20s  v=50  cpu 40"},
    };
    for (const Case& c : cases) {
        g.hover_x = 76 + int(856.0 / 4 * (c.item + 0.5));
        // ASSERT, since the text of the wrong item would only add a misleading second failure.
        ASSERT_EQ(g.hover_index(), c.item) << c.name;
        EXPECT_EQ(g.hover_text(r), c.want) << c.name;
    }
}

// Values on the fixed scale, its edges included, are drawn on rows inside
// the plot outline (the frame's rows py and py + ph would hide them); values
// off the scale keep their rows outside for the clip to cut.
TEST(XGraphGeometry, SeriesRowsOfEdgeValuesLieInsideTheFrame) {
    XGraph g = make_graph();  // plot (76, 106) 856 x 158
    XGraph::Range r{0, 100, 20};
    struct Case { const char* name; double v; int want; };
    // 99.5 lies 0.79 pixels below the top, which truncates to the frame row 106 and is moved to
    // 107. At 0 the row 264 becomes 263. A value of 130 is not moved in, because drawing it at the
    // edge would pass it off as 100.
    const Case cases[] = {
        {"100 % on the top row inside", 100, 107},
        {"99.5 % (on the frame row by truncation)", 99.5, 107},
        {"0 % on the bottom row inside", 0, 106 + 158 - 1},
        {"50 % where the grid puts it", 50, 106 + 79},
        {"above the scale stays outside", 130, 106 - 47},
        {"below the scale stays outside", -20, 106 + 158 + 31},
    };
    for (const Case& c : cases) EXPECT_EQ(g.series_y(c.v, r), c.want) << c.name;
    // value_y itself stays unadjusted: the shift by a row belongs to series_y alone.
    EXPECT_EQ(g.value_y(100, r), 106) << "grid lines keep their rows";
}

TEST(XGraphLegend, NameWithTheLatestValue) {
    // A series without values shows its bare name, with no trailing space or placeholder number.
    XGraph::Series empty_line = line("none", {});
    XGraph::Series bars;
    bars.name = "bars";
    bars.kind = 2;
    bars.bars = {{1, 2, 0, 1.5}, {1.5, 4, 1, 3.25}};
    EXPECT_EQ(XGraph::legend_text(line("cpu", {5, 80})), "cpu 80");
    // For bars, the latest value is the close of the last bar, 3.25 here.
    EXPECT_EQ(XGraph::legend_text(bars), "bars 3.25");
    EXPECT_EQ(XGraph::legend_text(empty_line), "none");
}

// The view across new data: the whole history stays the whole history; a
// zoomed view whose right edge is at the newest item follows it with its
// span; any other view stays on the same items, moving left with them as
// old items leave at the front, down to the first item kept.
TEST(XGraphView, StaysWhereTheUserPutItAcrossNewItems) {
    struct Case {
        const char* name;
        int before, after;  // items before and after the new data
        double dropped;     // items that left at the front
        double start, span;
        bool at_end;
        double want_start, want_span;
    };
    const Case cases[] = {
        {"whole history", 50, 51, 0, 0, 0, true, 0, 0},
        {"following while the history grows", 50, 51, 0, 30, 20, true, 31, 20},
        {"following a full history", 120, 120, 1, 60, 60, true, 60, 60},
        {"zoomed in the middle, growing", 50, 51, 0, 10, 20, false, 10, 20},
        {"zoomed in the middle, one item gone", 120, 120, 1, 10, 20, false, 9, 20},
        {"its items gone: the first kept", 120, 120, 3, 1, 20, false, 0, 20},
        {"half an item short of the end", 120, 120, 1, 59.5, 60, false, 58.5, 60},
        {"the plot moved back 30 items: the view stays on its items", 120, 120, -30, 10, 20, false, 40, 20},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(c.before);
        g.view_start = c.start;
        g.view_span = c.span;
        bool followed = g.view_at_end();
        EXPECT_EQ(followed, c.at_end) << c.name;
        g.series = graph_with_items(c.after).series;
        g.keep_view(followed, c.dropped);
        EXPECT_DOUBLE_EQ(g.view_start, c.want_start) << c.name;
        EXPECT_DOUBLE_EQ(g.view_span, c.want_span) << c.name;
    }
}

// A second press of button 1 within 400 ms and 4 pixels of the first shows
// the whole history and starts no drag; one later, further away or without
// a time is a press like any other.
TEST(XGraphInput, DoubleClickShowsTheWholeHistory) {
    struct Case { const char* name; unsigned long t1, t2; int dx, dy; bool whole; };
    const Case cases[] = {
        {"300 ms apart", 1000, 1300, 0, 0, true},
        {"400 ms apart, 4 pixels off", 1000, 1400, 4, -4, true},
        {"401 ms apart", 1000, 1401, 0, 0, false},
        {"5 pixels off", 1000, 1100, 5, 0, false},
        {"no event times", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        XGraph g = graph_with_items(120);
        g.view_start = 30;
        g.view_span = 60;
        int told = 0;
        g.on_view_change = [&](double, double) { ++told; };
        ASSERT_TRUE(g.on_button_press(400, 200, 1, c.t1)) << c.name;
        ASSERT_TRUE(g.on_button_release(400, 200, 1)) << c.name;
        ASSERT_TRUE(g.on_button_press(400 + c.dx, 200 + c.dy, 1, c.t2)) << c.name;
        EXPECT_EQ(g.view_span == 0 && g.view_start == 0, c.whole) << c.name;
        EXPECT_EQ(g.dragging, !c.whole) << c.name;
        EXPECT_EQ(told, c.whole ? 1 : 0) << c.name;
    }
    XGraph g = graph_with_items(120);
    g.view_span = 60;
    g.on_button_press(400, 200, 1, 1000);
    g.on_button_press(400, 200, 1, 1100);  // a double-click
    g.view_span = 60;
    g.on_button_press(400, 200, 1, 1200);
    EXPECT_EQ(g.view_span, 60) << "a third press begins a new pair";
}

// With describe_item the read-out shows the hovered item's own text (the
// application's time and value), nothing beyond the items.
TEST(XGraphHover, DescribeItemNamesTheDataUnderThePointer) {
    XGraph g = graph_with_items(4);  // plot x 76..932, 214 pixels an item
    g.describe_item = [](int i) { return "item " + std::to_string(i); };
    XGraph::Range r{0, 100, 20};
    g.hover = true;
    g.hover_y = 200;
    g.hover_x = 76 + 214 * 2 + 10;
    EXPECT_EQ(g.hover_text(r), "item 2");
    g.hover_x = 76;
    EXPECT_EQ(g.hover_text(r), "item 0");
    g.view_span = 8;  // items 4..7 of the view hold no data
    g.hover_x = 932;
    EXPECT_EQ(g.hover_text(r), "");
    EXPECT_EQ(g.readout_box(SStyle(), r).width, 0) << "no text, no box";
}

// The legend takes the first plot corner (top left, top right, bottom left,
// bottom right) with no point under it, else the one with the fewest.
TEST(XGraphLegend, TakesTheCornerOverTheFewestPoints) {
    XGraph::Range r{0, 100, 20};
    struct Case { const char* name; std::vector<double> values; bool left, top; };
    // 40 items over 856 pixels: the first 8 lie under a left legend box, the
    // last 8 under a right one; 100 % is at the top, 0 % at the bottom.
    auto values = [](double first, double middle, double last) {
        std::vector<double> v(40, middle);
        for (int i = 0; i < 8; ++i) v[size_t(i)] = first;
        for (int i = 32; i < 40; ++i) v[size_t(i)] = last;
        return v;
    };
    const Case cases[] = {
        {"nothing up left", values(10, 50, 50), true, true},
        {"peaks up left", values(98, 50, 50), false, true},
        {"peaks up left and right", values(98, 50, 98), true, false},
        {"peaks up left and right, idle right below", values(98, 2, 98), true, false},
        {"every corner busy: top left has fewest", {}, true, true},
    };
    for (const Case& c : cases) {
        XGraph g = make_graph();
        std::vector<double> v = c.values;
        if (v.empty()) {  // every corner busy, the top left one least
            v.assign(40, 0);
            for (int i = 0; i < 40; ++i) v[size_t(i)] = (i % 2) ? 98 : 2;
            v[1] = 50;  // top left: one peak under it; the other corners two points
        }
        g.series = {line("cpu", v)};
        XRectangle box = g.legend_box(SStyle(), r);
        XGraph::Plot p = g.plot();
        EXPECT_EQ(box.x == p.x + 4, c.left) << c.name;
        EXPECT_EQ(box.y < p.y + p.h / 2, c.top) << c.name;
        if (!c.values.empty()) {
            EXPECT_EQ(g.points_under(box, r), 0) << c.name;
        }
    }
}

// The legend stays in the corner it was drawn in while that corner has no
// more points under it than the best one, so that it does not jump about as
// samples come; a corner with fewer points takes it over.
TEST(XGraphLegend, StaysInItsCornerWhileItIsAsGoodAsAny) {
    XGraph::Range r{0, 100, 20};
    XGraph g = make_graph();
    g.series = {line("cpu", std::vector<double>(40, 50))};  // every corner free
    XGraph::Plot p = g.plot();
    int corner = -1;
    g.legend_corner = 3;
    XRectangle box = g.legend_box_at(SStyle(), r, &corner);
    EXPECT_EQ(corner, 3) << "a tie keeps the corner";
    EXPECT_GT(box.x, p.x + p.w / 2);
    EXPECT_GT(box.y, p.y + p.h / 2);
    std::vector<double> v(40, 50);
    for (int i = 32; i < 40; ++i) v[size_t(i)] = 2;  // points under the bottom right corner
    g.series = {line("cpu", v)};
    g.legend_box_at(SStyle(), r, &corner);
    EXPECT_EQ(corner, 0) << "the first free corner takes it over";
}

// The read-out box lies inside the plot and covers neither the legend nor
// the hovered point: right of the pointer at the top, else left of it, else
// at the bottom.
TEST(XGraphHover, ReadOutKeepsOffTheLegendAndThePoint) {
    XGraph::Range r{0, 100, 20};
    struct Case { const char* name; double value; int x; };
    const Case cases[] = {
        {"low value, right of the legend", 10, 500},
        {"over the legend", 10, 90},
        {"a peak under the top place", 97, 500},
        {"a peak at the right end", 97, 925},
        {"over the legend, a peak under it", 97, 90},
    };
    for (const Case& c : cases) {
        XGraph g = make_graph();
        g.series = {line("cpu", std::vector<double>(40, c.value))};
        g.describe_item = [](int i) { return "12:00:0" + std::to_string(i % 10) + "  50.0 %"; };
        g.hover = true;
        g.hover_x = c.x;
        g.hover_y = 200;
        SStyle none;
        XRectangle box = g.readout_box(none, r), legend = g.legend_box(none, r);
        XGraph::Plot p = g.plot();
        ASSERT_GT(box.width, 0) << c.name;
        EXPECT_GE(box.x, p.x) << c.name;
        EXPECT_LE(box.x + box.width + 1, p.x + p.w) << c.name;
        EXPECT_GE(box.y, p.y) << c.name;
        EXPECT_LE(box.y + box.height + 1, p.y + p.h) << c.name;
        EXPECT_FALSE(XGraph::overlap(box, legend)) << c.name;
        for (const XRectangle& m : g.hovered_points(r)) EXPECT_FALSE(XGraph::overlap(box, m)) << c.name;
    }
}

}  // namespace
