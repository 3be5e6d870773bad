// What the window shows for a given state: the graph's series and labels,
// the burst table and the three status lines, on the real widgets.

#include <gtest/gtest.h>

#include <string>

#include <X11/Xutil.h>

#include "app_window.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "proc_fixture.h"


namespace {

class View : public harness::AppTest {
protected:
    void quietly(const std::function<void()>& fn) {
        ::testing::internal::CaptureStdout();
        fn();
        ::testing::internal::GetCapturedStdout();
    }
    // A live run with `n` samples of 10 % and no bursts.
    void live_samples(int n) {
        quietly([&] {
            do_track();
            for (int i = 0; i < n; ++i) {
                fx_.advance(10);
                tick();
            }
        });
    }
    // `n` more samples of 10 % in the run going on.
    void live_samples_more(int n) {
        quietly([&] {
            for (int i = 0; i < n; ++i) {
                fx_.advance(10);
                tick();
            }
        });
    }
    // `n` recorded bursts, numbered in their start texts.
    void bursts(int n) {
        quietly([&] {
            do_track();
            for (int i = 0; i < n; ++i) {
                Top t{};
                t.pid = i;
                std::snprintf(t.name, sizeof t.name, "p%d", i);
                t.delta = 5;
                record_burst(std::to_string(i).c_str(), 1, 90, &t, 1);
            }
            refresh_view();
        });
    }
};

TEST_F(View, BeforeTheFirstSample) {
    quietly([] { do_track(); });
    EXPECT_EQ(harness::summary_text(), "(no samples yet)");
    ASSERT_EQ(g_graph->series.size(), 2u);
    EXPECT_EQ(g_graph->series[0].name, "cpu usage %");
    EXPECT_EQ(g_graph->series[1].name, "threshold");
    EXPECT_TRUE(g_graph->series[0].values.empty());
    EXPECT_TRUE(g_graph->series[1].values.empty());
    EXPECT_TRUE(g_table->rows.empty());
    EXPECT_EQ(harness::status_text(), "watching live...");
}

TEST_F(View, TheGraphShowsTheNewest120SamplesWithTheirLabels) {
    live_samples(250);
    const XGraph::Series& usage = g_graph->series[0];
    ASSERT_EQ(usage.values.size(), 120u);
    ASSERT_EQ(g_graph->labels.size(), 120u);
    // Kept samples are 131..250: index 9 is sample 140 (70 s), 119 is 250.
    EXPECT_EQ(g_graph->labels[9], "70s");
    EXPECT_EQ(g_graph->labels[119], "125s");
    EXPECT_EQ(g_graph->labels[0], "");
    EXPECT_EQ(g_graph->labels[10], "");
    EXPECT_FALSE(g_graph->auto_range);
    EXPECT_EQ(g_graph->y_min, 0.0);
    EXPECT_EQ(g_graph->y_max, 100.0);
    ASSERT_EQ(g_graph->series[1].values.size(), 120u);
    EXPECT_EQ(g_graph->series[1].values[0], 80.0);
    // Red stands out from the white plot at 3:1 already; orange (200, 140,
    // 20) does not and is moved the least way there.
    EXPECT_EQ(usage.color, (Srgb{200, 30, 30}));
    Srgb threshold = g_graph->series[1].color;
    EXPECT_EQ(threshold, tn_contrasting(Srgb{255, 255, 255}, Srgb{200, 140, 20}));
    EXPECT_GE(tn_contrast(threshold, Srgb{255, 255, 255}), 3.0);
    EXPECT_NE(threshold, (Srgb{200, 140, 20}));
}

// Labels are as dense as the widest one allows, at intervals of 1 s, 5 s,
// 10 s, ... of the samples' own times (the plot is 856 pixels wide and the
// font 6 pixels per character, a label needs its width + 16 pixels).
TEST_F(View, TimeLabelsAreAsDenseAsTheyFitAndTiedToTheirSamples) {
    struct Case {
        const char* name;
        int samples;
        std::vector<std::string> labels;  // the non-empty ones, in order
    } cases[] = {
        {"one sample: its time is not a whole second", 1, {}},
        {"five samples, 171 px apart: every second", 5, {"1s", "2s"}},
        {"forty samples, 21 px apart: every second",
         40, {"1s", "2s", "3s", "4s", "5s", "6s", "7s", "8s", "9s", "10s", "11s", "12s", "13s", "14s", "15s",
              "16s", "17s", "18s", "19s", "20s"}},
        {"sixty samples, 14 px apart: every 5 s", 60, {"5s", "10s", "15s", "20s", "25s", "30s"}},
        {"a full graph of 120, 7 px apart: every 5 s",
         130, {"10s", "15s", "20s", "25s", "30s", "35s", "40s", "45s", "50s", "55s", "60s", "65s"}},
    };
    for (const Case& c : cases) {
        live_samples(c.samples);
        std::vector<std::string> shown;
        for (const std::string& l : g_graph->labels)
            if (!l.empty()) shown.push_back(l);
        EXPECT_EQ(shown, c.labels) << c.name;
        EXPECT_EQ(g_graph->label_stride(g_styles->resolve("").font), 1) << c.name << ": the graph draws them all";
    }
    // One sample later, each label sits one item further left: on its sample.
    live_samples(130);
    std::vector<std::string> before = g_graph->labels;
    quietly([&] {
        fx_.advance(10);
        tick();
    });
    for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(g_graph->labels[i - 1], before[i]) << "item " << i;
}

// The hover read-out names the sample under the pointer by its wall-clock
// time, as a burst's start is written, and its usage with one decimal, also
// for the many samples whose axis label is left out.
TEST_F(View, TheReadOutNamesEverySampleByItsTime) {
    live_samples(250);
    XGraph& g = *g_graph;
    ASSERT_EQ(g.item_names.size(), 120u);
    ASSERT_EQ(g_hist_time.size(), 250u);
    struct Case { const char* name; int item; };
    const Case cases[] = {
        {"first kept sample (131), no label", 0},
        {"sample 134, no label", 3},
        {"sample 140, labelled", 9},
        {"newest sample", 119},
    };
    g.hover = true;
    g.hover_y = g.plot().y + g.plot().h / 2;
    for (const Case& c : cases) {
        g.hover_x = g.plot().x + static_cast<int>(g.item_w() * (c.item + 0.5));
        ASSERT_EQ(g.hover_index(), c.item) << c.name;
        const std::string time = clock_text(g_hist_time[size_t(130 + c.item)]);
        EXPECT_EQ(time.size(), 8u) << c.name << ": HH:MM:SS, " << time;
        EXPECT_EQ(g.hover_text(g.value_range()), time + "  10.0 %") << c.name;
    }
}

// The monitor's graph over a stretch of full load and one of idle, drawn
// into a pixmap: the usage line shows in every column from its first to its
// last visible sample, unzoomed and zoomed and panned, and never outside
// the plot.
TEST_F(View, FullLoadAndIdleShowInEveryColumnOfThePlot) {
    for (double usage : {100.0, 0.0}) {
        quietly([&] {
            do_track();
            for (int i = 0; i < 130; ++i) {
                fx_.advance(usage);
                tick();
            }
        });
        for (bool zoomed : {false, true}) {
            XGraph& g = *g_graph;
            g.hover = false;  // an earlier test's pointer: its crosshair would cross the line
            if (zoomed) {
                for (int i = 0; i < 6; ++i) g.zoom_at(0.8, 0.5);
                g.view_start += 0.3;
            }
            Window saved = g.window;
            Pixmap pix = XCreatePixmap(g_display, g_window, 960, 680, DefaultDepth(g_display, DefaultScreen(g_display)));
            g.window = pix;
            g.draw();
            g.window = saved;
            XImage* img = XGetImage(g_display, pix, 0, 0, 960, 680, AllPlanes, ZPixmap);
            XFreePixmap(g_display, pix);
            ASSERT_NE(img, nullptr);
            const unsigned long red = 0xc81e1e;  // (200, 30, 30)
            XGraph::Plot p = g.plot();
            int first = zoomed ? p.x + 1 : g.item_x(0), last = zoomed ? p.x + p.w - 1 : g.item_x(119);
            int empty = 0, outside = 0;
            for (int x = first; x <= last; ++x) {
                bool seen = false;
                for (int y = p.y + 1; y < p.y + p.h && !seen; ++y) seen = (XGetPixel(img, x, y) & 0xffffff) == red;
                empty += seen ? 0 : 1;
            }
            for (int y = 0; y < 680; ++y)
                for (int x = 0; x < 960; ++x) {
                    if ((XGetPixel(img, x, y) & 0xffffff) != red) continue;
                    bool in_plot = x > p.x && x < p.x + p.w && y > p.y && y < p.y + p.h;
                    bool swatch = y >= g.y1 + 16 && y <= g.y1 + 19 && x >= p.x + 8 && x <= p.x + 26;
                    outside += in_plot || swatch ? 0 : 1;
                }
            XDestroyImage(img);
            const char* name = zoomed ? "zoomed and panned" : "whole history";
            EXPECT_EQ(empty, 0) << usage << " %, " << name << ": empty columns from " << first << " to " << last;
            EXPECT_EQ(outside, 0) << usage << " %, " << name << ": usage pixels outside the plot";
        }
    }
}

// New samples keep the user's zoom on the same samples, also once old ones
// leave the graph; a view at the newest sample follows it. Refresh and the
// example data show the whole history again.
TEST_F(View, NewSamplesKeepTheUsersZoomRefreshAndTheExampleDropIt) {
    live_samples(30);
    g_graph->view_start = 5;
    g_graph->view_span = 10;
    live_samples_more(3);
    EXPECT_EQ(g_graph->view_start, 5.0) << "growing history";
    EXPECT_EQ(g_graph->view_span, 10.0);
    live_samples_more(100);  // 133 samples: 13 have left the graph
    EXPECT_EQ(g_graph->view_start, 0.0) << "its samples gone: the oldest kept";
    g_graph->view_start = 40;
    live_samples_more(2);
    EXPECT_EQ(g_graph->view_start, 38.0) << "two more samples left; the view stays on its samples";
    g_graph->view_start = 110;  // the right edge at the newest sample
    live_samples_more(4);
    EXPECT_EQ(g_graph->view_start, 110.0) << "following the newest";
    EXPECT_EQ(g_graph->view_span, 10.0);
    for (const std::function<void()>& restart : {std::function<void()>(do_track), std::function<void()>(do_example)}) {
        g_graph->view_start = 3;
        g_graph->view_span = 10;
        quietly(restart);
        EXPECT_EQ(g_graph->view_start, 0.0);
        EXPECT_EQ(g_graph->view_span, 0.0);
    }
}

TEST_F(View, TheThresholdLineFollowsTheEntryWhileLive) {
    live_samples(3);
    harness::set_threshold_text("90");
    refresh_view();
    EXPECT_EQ(g_graph->series[1].values.back(), 90.0);
    harness::set_threshold_text("250");
    refresh_view();
    EXPECT_EQ(g_graph->series[1].values.back(), 100.0);
}

TEST_F(View, TableRowsAfterTheExample) {
    quietly([] { do_example(); });
    ASSERT_EQ(g_table->rows.size(), 3u);
    const std::vector<std::vector<std::string>> expected = {
        // Every entry of the BURST line; the example has no machine totals,
        // so no share follows.
        {"00:00:01", "1.0", "96.0", "mockproc(100)+4000ticks otherproc(200)+100ticks idleproc(300)+10ticks"},
        {"00:00:03", "1.5", "90.0", "mockproc(100)+2500ticks otherproc(200)+800ticks idleproc(300)+50ticks"},
        {"00:00:05", "1.0", "97.0", "mockproc(100)+6000ticks otherproc(200)+300ticks idleproc(300)+20ticks"},
    };
    EXPECT_EQ(g_table->rows, expected);
    ASSERT_EQ(g_table->columns.size(), 4u);
    EXPECT_EQ(g_table->columns[0].title, "START");
    EXPECT_EQ(g_table->columns[3].width, 640);
    EXPECT_EQ(harness::summary_text(), "mock: 12 samples; 3 bursts; peak 97.0%");
    harness::set_threshold_text("55");
    set_info_label();
    EXPECT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 3 | samples 12");
}

TEST_F(View, TheTopEntryLimitsTheRows) {
    struct {
        const char* top;
        int bursts;
        size_t rows;
        const char* first_start;
    } cases[] = {
        {"20", 30, 20, "10"}, {"0", 30, 1, "29"},     {"abc", 30, 1, "29"},
        {"500", 150, 100, "50"}, {"-3", 5, 1, "4"}, {"7x", 5, 5, "0"},
    };
    for (const auto& c : cases) {
        harness::set_top_text(c.top);
        bursts(c.bursts);
        ASSERT_EQ(g_table->rows.size(), c.rows) << "Top " << c.top;
        EXPECT_EQ(g_table->rows[0][0], c.first_start) << "Top " << c.top;  // oldest shown first
        EXPECT_EQ(g_table->rows.back()[0], std::to_string(c.bursts - 1)) << "Top " << c.top;
    }
}

TEST_F(View, TheTopCellOfABurstWithoutGains) {
    quietly([] {
        do_track();
        Top zero{};
        zero.pid = 1;
        std::snprintf(zero.name, sizeof zero.name, "a");
        record_burst("x", 1, 90, &zero, 1);
        Top escape{};
        escape.pid = 2;
        std::snprintf(escape.name, sizeof escape.name, "\x1b[1mbold");
        escape.delta = 9;
        record_burst("y", 1, 90, &escape, 1);
        record_burst("z", 1, 90, nullptr, 0);
        refresh_view();
    });
    ASSERT_EQ(g_table->rows.size(), 3u);
    EXPECT_EQ(g_table->rows[0][3], "(no process delta captured)");
    EXPECT_EQ(g_table->rows[1][3], "?[1mbold(2)+9ticks");
    EXPECT_EQ(g_table->rows[2][3], "(no process delta captured)");
}

Top top_entry(int pid, const std::string& name, uint64_t delta) {
    Top t{};
    t.pid = pid;
    std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
    t.delta = delta;
    return t;
}

// The TOP cell lists the entries the BURST line lists, as many as the column
// holds, and the share of the burst's busy ticks they explain.
TEST_F(View, TheTopCellListsTheEntriesAndTheShareTheyExplain) {
    const std::string wide(40, 'w');
    struct {
        const char* name;
        std::vector<Top> top;
        uint64_t busy;
        const char* cell;  // nullptr: checked below by width
    } cases[] = {
        {"share", {top_entry(842, "make", 512), top_entry(851, "cc1", 301)}, 980,
         "make(842)+512ticks cc1(851)+301ticks (83% of 980)"},
        {"zero_deltas_left_out", {top_entry(1, "a", 50), top_entry(2, "b", 0), top_entry(3, "c", 0)}, 200,
         "a(1)+50ticks (25% of 200)"},
        {"no_totals_no_share", {top_entry(1, "a", 50), top_entry(2, "b", 5)}, 0, "a(1)+50ticks b(2)+5ticks"},
        // The kernel cut the name inside its last character.
        {"cut_name", {top_entry(7, "caf\xc3\xa9\xc3", 20)}, 0, "caf\xc3\xa9?(7)+20ticks"},
        {"cut_to_the_column",
         {top_entry(10001, wide + "1", 9000), top_entry(10002, wide + "2", 800), top_entry(10003, wide + "3", 700),
          top_entry(10004, wide + "4", 600), top_entry(10005, wide + "5", 500)},
         12000, nullptr},
    };
    for (const auto& c : cases) {
        quietly([&] {
            do_track();
            record_burst("x", 1, 90, c.top.data(), static_cast<int>(c.top.size()), c.busy);
            refresh_view();
        });
        ASSERT_EQ(g_table->rows.size(), 1u) << c.name;
        const std::string& cell = g_table->rows[0][3];
        if (c.cell) {
            EXPECT_EQ(cell, c.cell) << c.name;
            continue;
        }
        // The first entry first, whole; the share of only the entries shown
        // (the one that fits: 9000 of 12000), not of those behind "...".
        EXPECT_EQ(cell.rfind(wide + "1(10001)+9000ticks ", 0), 0u) << cell;
        EXPECT_NE(cell.find(" ... (75% of 12000)"), std::string::npos) << cell;
        EXPECT_EQ(cell.find(wide + "5"), std::string::npos) << cell;
        XFontStruct* font = g_styles->resolve(g_table->style_name).font;
        EXPECT_LE(xf::text_width_cached(font, cell), g_table->shown_width(3) - 8) << cell;
    }
}

// With the burst's jobs known, the share part names the top job and its
// share of the burst's busy ticks.
TEST_F(View, TheTopCellNamesTheTopJob) {
    Burst b{};
    b.start = "x";
    b.duration = 1;
    b.peak = 90;
    b.top[0] = top_entry(842, "make", 512);
    b.top[1] = top_entry(851, "cc1", 301);
    b.ntop = 2;
    b.busy = 980;
    BurstJob make;
    make.pgid = 842;
    make.name = "make";
    make.ticks = 931;
    make.pct = 95.0;
    b.jobs.push_back(make);
    quietly([&] {
        do_track();
        record_burst(b);
        refresh_view();
    });
    ASSERT_EQ(g_table->rows.size(), 1u);
    EXPECT_EQ(g_table->rows[0][3], "make(842)+512ticks cc1(851)+301ticks (83% of 980; make: 95%)");
}

TEST_F(View, SettingALabelClearsItsHighlight) {
    g_status_label->sel_start = 1;
    g_status_label->sel_end = 4;
    set_status_text("stopped");
    EXPECT_EQ(g_status_label->sel_start, -1);
    EXPECT_EQ(g_status_label->sel_end, -1);
}

}  // namespace
