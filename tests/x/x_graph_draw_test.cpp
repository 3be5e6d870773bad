// XGraph drawn on a real X server and read back: grid lines at the ticks of
// the fixed 0..100 range with and without a theme, the three series kinds,
// series clipped to the plot after zooming and panning, the hover crosshair
// and read-out, and degenerate input that must still draw and end without X
// errors.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

#include "widgets/x_graph.h"
#include "look_scope.h"
#include "pixel_surface.h"

using namespace harness;

namespace {

constexpr unsigned long kFence = 0xff00ff;

// The graph box (10, 10)-(410, 210) on a 420 x 220 surface: with the minimum
// axis of 56 the plot is (66, 16), 336 x 168.
constexpr int kPlotX = 66, kPlotY = 16, kPlotW = 336, kPlotH = 168;

struct GraphOnCanvas {
    PixelSurface canvas{420, 220};
    XGraph graph;

    GraphOnCanvas()
        : graph(canvas.display(), canvas.screen(), canvas.drawable(), canvas.gc(),
                canvas.styles(), 10, 10, 400, 200) {
        canvas.add_style();
        canvas.fill(kFence);
        graph.series.clear();
        graph.labels.clear();
        graph.auto_range = false;
        graph.y_min = 0;
        graph.y_max = 100;
    }

    void draw() {
        graph.draw();
        canvas.grab();
    }

    // Rows strictly inside the plot whose pixel in column x has colour c.
    std::set<int> rows_with(int x, unsigned long c) const {
        std::set<int> rows;
        for (int y = kPlotY + 1; y < kPlotY + kPlotH; ++y)
            if (canvas.pixel(x, y) == c) rows.insert(y);
        return rows;
    }
};

TEST(XGraphDraw, GridLinesSitAtTheTicksOfTheFixedRange) {
    struct Case { const char* name; const char* theme; };
    const Case cases[] = {{"plain", nullptr}, {"dark cards", "github-dark"}, {"light cards", "github-light"}};
    // y(t) = 16 + trunc(168 * (100 - t) / 100) for t = 80, 60, 40, 20; the
    // lines of 100 and 0 lie under the plot outline.
    const std::set<int> want_rows = {49, 83, 116, 150};
    for (const Case& c : cases) {
        std::optional<ThemeScope> theme;
        if (c.theme) theme.emplace(c.theme);
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        g.draw();
        unsigned long grid = rgb(g.graph.grid), axis = rgb(g.graph.axis);
        for (int x : {kPlotX + 1, kPlotX + kPlotW / 2, kPlotX + kPlotW - 1})
            EXPECT_EQ(g.rows_with(x, grid), want_rows) << c.name << ", column " << x;
        EXPECT_EQ(g.canvas.pixel(kPlotX + 100, kPlotY), axis) << c.name << ": plot outline";
        EXPECT_EQ(g.canvas.pixel(kPlotX + 100, kPlotY + kPlotH), axis) << c.name << ": bottom axis";
        EXPECT_NE(g.canvas.pixel(kPlotX + 100, kPlotY + kPlotH + 1), axis) << c.name << ": one line only";
        unsigned long border = rgb(g.canvas.styles()->styles[0].border);
        if (c.theme) {
            EXPECT_NE(g.canvas.pixel(410, 100), border) << c.name << ": a card has no extra outline";
        } else {
            EXPECT_EQ(g.canvas.pixel(410, 100), border) << c.name << ": outline";
            EXPECT_EQ(g.canvas.pixel(10, 100), border) << c.name << ": outline";
            EXPECT_EQ(g.canvas.pixel(411, 100), kFence) << c.name << ": fence";
            EXPECT_EQ(g.canvas.pixel(50, 211), kFence) << c.name << ": fence";
            EXPECT_EQ(g.canvas.pixel(40, 100), rgb(g.graph.bg)) << c.name << ": background";
        }
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

TEST(XGraphDraw, SeriesKinds) {
    // Four items, 84 pixels each: item 1 is centred at x = 66 + 126 = 192.
    // y(v) = 16 + trunc(168 * (100 - v) / 100): y(80) = 49, y(20) = 150.
    struct Probe { int dx, y; bool coloured; };
    struct Case {
        const char* name;
        int kind;
        XGraphBar bar;
        std::vector<double> values;
        Srgb colour;
        std::vector<Probe> probes;
    };
    const Srgb up{0, 150, 0}, down{200, 30, 30}, line{0, 100, 200};
    const Case cases[] = {
        {"rising candle", 2, {20, 90, 10, 80}, {}, up,
         {{-20, 100, true}, {24, 60, true}, {0, 40, true}, {-20, 40, false}, {-26, 100, false}, {26, 100, false}}},
        {"falling candle", 2, {80, 90, 10, 20}, {}, down,
         {{-20, 100, true}, {0, 160, true}, {-20, 160, false}, {30, 100, false}}},
        {"open/close ticks", 1, {20, 90, 10, 80}, {}, up,
         {{-15, 150, true}, {15, 49, true}, {0, 100, true}, {15, 150, false}, {-15, 49, false}}},
        {"polyline", 0, {}, {50, 50, 50, 50}, line, {{-40, 100, true}, {40, 100, true}, {0, 95, false}, {0, 105, false}}},
        // y(39059.8) = -65436, which as a 16-bit coordinate would wrap to 100:
        // the line must leave through the top instead of running across.
        {"value far above the range", 0, {}, {50, 39059.8, 50, 50}, line,
         {{-42, 100, false}, {42, 100, false}, {126, 100, true}}},
        // One item centred at x = 234: a single point draws no line but a
        // 4 x 4 dot around (234, 100), and the legend row (checked below).
        {"single point", 0, {}, {50}, line,
         {{42, 100, true}, {40, 98, true}, {43, 101, true}, {42, 97, false}, {44, 100, false}, {-40, 100, false}}},
    };
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        XGraph::Series s;
        s.kind = c.kind;
        if (c.kind == 0)
            s.values = c.values;
        else
            s.bars.assign(4, c.bar);
        g.graph.series = {s};
        g.draw();
        const int x = 192;
        for (const Probe& p : c.probes) {
            bool coloured = g.canvas.pixel(x + p.dx, p.y) == rgb(c.colour);
            EXPECT_EQ(coloured, p.coloured) << c.name << " at (" << x + p.dx << ", " << p.y << ")";
        }
        EXPECT_EQ(g.canvas.pixel(80, 28), rgb(s.color)) << c.name << ": legend swatch";
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

// Zoomed and panned to a fractional start, with values off the fixed range:
// the series' own colours appear only inside the plot outline, for every kind,
// and the item labels under the plot are whole (the demo's candles used to
// run over them and the lines over the value labels).
TEST(XGraphDraw, SeriesStayInsideThePlotAfterZoomAndPan) {
    const Srgb up{0, 150, 0}, down{200, 30, 30}, line{0, 100, 200};
    struct Case { const char* name; int kind; };
    const Case cases[] = {{"polyline", 0}, {"open/close ticks", 1}, {"candles", 2}};
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        XGraph::Series s;
        s.kind = c.kind;
        for (int i = 0; i < 40; ++i) {
            double v = i % 3 == 0 ? 130 : (i % 3 == 1 ? -20 : 50);  // beyond 0..100 both ways
            s.values.push_back(v);
            s.bars.push_back({v - 10, v + 15, v - 25, v + 10 * (i % 2 ? 1 : -1)});
        }
        if (c.kind != 0) s.values.clear();
        g.graph.series = {s};
        g.graph.labels.assign(40, "");
        for (int i = 0; i < 40; i += 2) g.graph.labels[size_t(i)] = std::to_string(i);
        for (int i = 0; i < 8; ++i) g.graph.zoom_at(0.8, 0.5);
        g.graph.view_start += 0.45;  // items cut by both plot edges
        g.draw();
        int inside = 0, outside = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 420; ++x) {
                unsigned long p = g.canvas.pixel(x, y);
                if (p != rgb(line) && p != rgb(up) && p != rgb(down)) continue;
                bool in_plot = x > kPlotX && x < kPlotX + kPlotW && y > kPlotY && y < kPlotY + kPlotH;
                bool swatch = y >= 26 && y <= 29 && x >= kPlotX + 8 && x <= kPlotX + 26;  // the legend's
                (in_plot ? inside : outside) += swatch ? 0 : 1;
            }
        EXPECT_GT(inside, 50) << c.name << ": drawn";
        EXPECT_EQ(outside, 0) << c.name << ": series pixels outside the plot";
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

// The looks the window is checked in: none, a dark and a light card theme,
// and the solarized pair.
const char* const kLooks[] = {nullptr, "github-dark", "github-light", "solarized-dark", "solarized-light"};

// A series at the edge of the fixed scale (100 % or 0 %, as in a full-load
// burst or an idle stretch) leaves no empty column between its first and
// last visible item; zoomed and panned, data continues past both ends, so
// the line reaches both edges of the plot. Nothing of it lies outside the
// plot.
TEST(XGraphDraw, EdgeValuesLeaveNoEmptyColumnAndStayInsideThePlot) {
    const Srgb line{200, 30, 30};
    struct View { const char* name; bool zoomed; };
    const View views[] = {{"whole range", false}, {"zoomed and panned", true}};
    for (const char* look : kLooks) {
        for (double value : {100.0, 0.0}) {
            for (const View& v : views) {
                std::optional<ThemeScope> theme;
                if (look) theme.emplace(look);
                GraphOnCanvas g;
                ASSERT_TRUE(g.canvas.ok());
                XGraph::Series s;
                s.color = line;
                s.values.assign(40, value);
                g.graph.series = {s};
                if (v.zoomed) {
                    for (int i = 0; i < 8; ++i) g.graph.zoom_at(0.8, 0.5);
                    g.graph.view_start += 0.45;
                }
                g.draw();
                std::string name = std::string(look ? look : "no theme") + ", " + std::to_string(int(value)) +
                                   " %, " + v.name;
                int first = v.zoomed ? kPlotX + 1 : g.graph.item_x(0);
                int last = v.zoomed ? kPlotX + kPlotW - 1 : g.graph.item_x(39);
                int empty = 0;
                for (int x = first; x <= last; ++x) empty += g.rows_with(x, rgb(line)).empty() ? 1 : 0;
                EXPECT_EQ(empty, 0) << name << ": empty columns between " << first << " and " << last;
                int outside = 0;
                for (int y = 0; y < 220; ++y)
                    for (int x = 0; x < 420; ++x) {
                        if (g.canvas.pixel(x, y) != rgb(line)) continue;
                        bool in_plot = x > kPlotX && x < kPlotX + kPlotW && y > kPlotY && y < kPlotY + kPlotH;
                        bool swatch = y >= 26 && y <= 29 && x >= kPlotX + 8 && x <= kPlotX + 26;
                        outside += in_plot || swatch ? 0 : 1;
                    }
                EXPECT_EQ(outside, 0) << name << ": series pixels outside the plot";
                EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << name;
            }
        }
    }
}

// Zoomed to a fractional start, with every item labelled: ticks stand only
// under items whose centre lies within the plot outline, never beside the
// value labels or past the plot's right end; each such item has its tick.
TEST(XGraphDraw, TicksAndLabelsOnlyForItemsInsideThePlot) {
    struct Case { const char* name; double start; };
    const Case cases[] = {{"left edge item's centre outside", 10.7}, {"right edge item's centre outside", 10.2}};
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        XGraph::Series s;
        s.values.assign(40, 50);
        g.graph.series = {s};
        for (int i = 0; i < 40; ++i) g.graph.labels.push_back(std::to_string(i % 10));
        g.graph.view_span = 6;  // 56 pixels an item: every label fits
        g.graph.view_start = c.start;
        g.draw();
        unsigned long axis = rgb(g.graph.axis), text = rgb(g.canvas.styles()->styles[0].fg);
        const int base = kPlotY + kPlotH;
        std::set<int> ticks, want;
        for (int x = 0; x < 420; ++x)
            if (g.canvas.pixel(x, base + 3) == axis) ticks.insert(x);
        for (int i = g.graph.first_item(); i < g.graph.end_item(); ++i)
            if (g.graph.item_x(i) >= kPlotX && g.graph.item_x(i) <= kPlotX + kPlotW) want.insert(g.graph.item_x(i));
        EXPECT_EQ(ticks, want) << c.name;
        // Label text lies under the plot, right of the value axis, within the panel.
        int stray = 0;
        for (int y = base + 5; y < 210; ++y)
            for (int x = 0; x < 420; ++x)
                if (g.canvas.pixel(x, y) == text && (x < kPlotX - 4 || x > 410 - 4)) ++stray;
        EXPECT_EQ(stray, 0) << c.name << ": label pixels beside the plot";
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

// The focus mark: two outlines in the focus colour inside the box while the
// graph has the focus, none without; in every look.
TEST(XGraphDraw, FocusMarkInsideTheBoxWhileFocused) {
    for (const char* look : kLooks) {
        for (bool focused : {false, true}) {
            std::optional<ThemeScope> theme;
            if (look) theme.emplace(look);
            GraphOnCanvas g;
            ASSERT_TRUE(g.canvas.ok());
            g.graph.focused = focused;
            g.draw();
            std::string name = std::string(look ? look : "no theme") + (focused ? ", focused" : ", not focused");
            unsigned long ring = rgb(g.graph.focus_ring);
            int inside = 0, outside = 0;
            for (int y = 0; y < 220; ++y)
                for (int x = 0; x < 420; ++x) {
                    if (g.canvas.pixel(x, y) != ring) continue;
                    bool in_box = x > 10 && x < 410 && y > 10 && y < 210;
                    (in_box ? inside : outside) += 1;
                }
            EXPECT_EQ(outside, 0) << name;
            if (!focused) {
                EXPECT_EQ(inside, 0) << name;
                continue;
            }
            for (int inset : {1, 2}) {
                EXPECT_EQ(g.canvas.pixel(10 + inset, 110), ring) << name << ": left side, inset " << inset;
                EXPECT_EQ(g.canvas.pixel(410 - inset, 110), ring) << name << ": right side, inset " << inset;
                EXPECT_EQ(g.canvas.pixel(210, 10 + inset), ring) << name << ": top, inset " << inset;
                EXPECT_EQ(g.canvas.pixel(210, 210 - inset), ring) << name << ": bottom, inset " << inset;
            }
            EXPECT_NE(g.canvas.pixel(10 + 3, 110), ring) << name << ": two pixels wide";
        }
    }
}

TEST(XGraphDraw, HoverCrosshairAndReadOutOnlyOverThePlot) {
    struct Case { const char* name; int x, y; bool drawn; };
    const Case cases[] = {
        {"middle", 200, 120, true},
        {"bottom edge", 200, kPlotY + kPlotH, true},
        {"left edge", kPlotX, 120, true},
        {"below the plot", 200, kPlotY + kPlotH + 1, false},
        {"over the axis", kPlotX - 1, 120, false},
    };
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        g.graph.series = {XGraph::Series()};
        g.graph.series[0].values = {10, 20, 30};
        g.graph.on_motion(c.x, c.y);
        g.draw();
        unsigned long axis = rgb(g.graph.axis);
        // The dashed vertical line, and the read-out box's top edge at y1 + 12.
        size_t crosshair = g.rows_with(200, axis).size() + g.rows_with(c.x, axis).size();
        int box_edge = 0;
        for (int x = kPlotX + 1; x < kPlotX + kPlotW; ++x) box_edge += g.canvas.pixel(x, 22) == axis;
        if (c.drawn) {
            EXPECT_GT(crosshair, 20u) << c.name;
            EXPECT_GT(box_edge, 40) << c.name;
        } else {
            EXPECT_EQ(crosshair, 0u) << c.name;
            EXPECT_EQ(box_edge, 0) << c.name;
        }
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

// Input the application can produce but no chart would show: drawing must
// end, stay inside the 16-bit coordinate space and raise no X error.
TEST(XGraphDraw, DegenerateInputStillDrawsAndEnds) {
    struct Case { const char* name; void (*setup)(XGraph&); };
    const Case cases[] = {
        {"no items, fractional start", [](XGraph& g) { g.auto_range = true; g.view_start = 0.5; }},
        {"flat series of a million", [](XGraph& g) { g.auto_range = true; g.series = {XGraph::Series()}; g.series[0].values.assign(30, 1e6); }},
        {"flat series of 1e15", [](XGraph& g) { g.auto_range = true; g.series = {XGraph::Series()}; g.series[0].values.assign(30, 1e15); }},
        {"empty fixed range", [](XGraph& g) { g.y_min = g.y_max = 50; g.series = {XGraph::Series()}; g.series[0].values = {1, 50, 99}; }},
        {"reversed fixed range", [](XGraph& g) { g.y_min = 100; g.y_max = 0; g.series = {XGraph::Series()}; g.series[0].values = {1, 50, 99}; }},
        {"values far outside", [](XGraph& g) { g.series = {XGraph::Series()}; g.series[0].values = {-1e300, 1e300, 50, 1e9}; }},
        {"not-a-number values", [](XGraph& g) { g.auto_range = true; g.series = {XGraph::Series()}; g.series[0].values = {NAN, 1, NAN, 3}; }},
        {"infinite values", [](XGraph& g) { g.auto_range = true; g.series = {XGraph::Series()}; g.series[0].values = {INFINITY, 1, -INFINITY}; }},
        {"view far right", [](XGraph& g) { g.series = {XGraph::Series()}; g.series[0].values = {1, 2, 3}; g.view_start = 1e12; }},
        {"view left of the data", [](XGraph& g) { g.series = {XGraph::Series()}; g.series[0].values = {1, 2, 3}; g.view_start = -5.5; g.view_span = 7; }},
        {"box too small for a plot", [](XGraph& g) { g.x2 = g.x1 + 16; g.y2 = g.y1 + 8; g.on_motion(g.x1, g.y1 + 6); }},
        {"hover over a plot without height", [](XGraph& g) { g.y2 = g.y1 + 32; g.on_motion(100, g.y1 + 6); }},
        {"the demo, auto range, hovered", [](XGraph& g) { g = XGraph(g.display, g.screen, g.window, g.gc, g.styles, 10, 10, 400, 200); g.on_motion(200, 100); }},
    };
    alarm(60);  // a walk that never ends fails here, not at the suite's timeout
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        c.setup(g.graph);
        g.draw();
        EXPECT_GE(g.graph.axis_w, g.graph.min_axis_w) << c.name;
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
    alarm(0);
}

// No legend pixel over a sample's point: with peaks under the legend's
// first corner, and with points under every corner, each visible item's
// point shows the series' colour; where a corner is free the legend box
// (its grid-coloured frame) lies there, clear of every point. With a
// read-out of the data over the legend's corner, the read-out's box keeps
// off the legend and the hovered point (other items' points it may cover
// while the pointer is there).
TEST(XGraphDraw, LegendAndReadOutNeverHideAPoint) {
    struct Case { const char* name; std::vector<double> values; bool free_corner; };
    std::vector<double> peaks_left(40, 50), busy(40, 0);
    for (int i = 0; i < 10; ++i) peaks_left[size_t(i)] = 97;
    for (int i = 0; i < 40; ++i) busy[size_t(i)] = (i % 2) ? 97 : 3;
    const Case cases[] = {{"peaks under the top left corner", peaks_left, true}, {"every corner busy", busy, false}};
    for (const Case& c : cases) {
        GraphOnCanvas g;
        ASSERT_TRUE(g.canvas.ok());
        XGraph::Series s;
        s.name = "cpu usage %";
        s.color = {200, 30, 30};
        s.values = c.values;
        g.graph.series = {s};
        g.graph.describe_item = [](int i) { return "12:51:" + std::to_string(10 + i) + "  97.0 %"; };
        g.graph.on_motion(kPlotX + 20, 120);  // over the first items, under the top left corner
        g.draw();
        XGraph::Range r{0, 100, 20};
        SStyle style = g.canvas.styles()->resolve("");
        XRectangle legend = g.graph.legend_box(style, r), box = g.graph.readout_box(style, r);
        int hovered = g.graph.hover_index();
        for (int i = 0; i < 40; ++i) {
            int x = g.graph.item_x(i), y = g.graph.series_y(c.values[size_t(i)], r);
            bool in_readout = x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height;
            EXPECT_FALSE(in_readout && i == hovered) << c.name << ": the read-out covers its own point";
            if (in_readout) continue;  // the read-out may cover other items' points, the legend none
            EXPECT_EQ(g.canvas.pixel(x, y), rgb(s.color)) << c.name << ": point " << i << " at " << x << ", " << y;
        }
        if (c.free_corner) {
            EXPECT_GT(legend.x, kPlotX + 100) << c.name << ": the legend moved off the peaks";
            EXPECT_EQ(g.canvas.pixel(legend.x, legend.y + 5), rgb(g.graph.grid)) << c.name << ": legend frame";
            EXPECT_EQ(g.graph.points_under(legend, r), 0) << c.name;
        }
        ASSERT_GT(box.width, 0) << c.name;
        EXPECT_FALSE(XGraph::overlap(box, legend)) << c.name;
        EXPECT_EQ(g.canvas.pixel(box.x + box.width / 2, box.y), rgb(g.graph.axis)) << c.name << ": read-out frame";
        EXPECT_EQ(g.canvas.errors(), std::vector<std::string>()) << c.name;
    }
}

}  // namespace
