// The burst detail view on the main window, through the program's input
// routing: Return on a selected row and a double click open it, Escape,
// Return and a press outside close it, and while open it takes every key and
// press; what it lists for a burst; and the graph's bands, with the selected
// burst's samples brought into view.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <vector>

#include "app_window.h"
#include "console.h"
#include "widgets/t_detail_view.h"

using harness::focus_window;

namespace {

// Feeds hand-built X events straight into the routing functions, then reads the outcome from the
// globals g_burst_detail, g_table and g_graph. The fixture loads the example's bursts before a
// test and closes the view on both sides of it, since an open view would take the next test's
// input. Presses aim at fixed window pixels, so these tests depend on the main window's layout. A
// table row number doubles as an index into g_bursts, which ties a press to the burst whose title
// the view must show.
struct Point {
    int x, y;
};
constexpr Point kGraph{400, 200}, kRefresh{350, 562};
// Rows are 18 pixels apart and the 9 lands in the middle of one: row 0 gives 331, row 1 gives 349,
// row 2 gives 367. This holds only while the table is scrolled to its top.
int table_row_y(int row) { return 300 + 20 + 2 + row * 18 + 9; }

class BurstDetail : public harness::AppTest {
protected:
    void SetUp() override {
        harness::AppTest::SetUp();
        // A fatal assertion leaves only the function it is in, so a failed base SetUp still
        // returns here and must be caught before the window is used.
        if (HasFatalFailure()) return;
        quietly([] { do_example(); });
        focus_window(FocusIn);
        close_if_open();
    }
    void TearDown() override {
        // The view is closed while the window still exists, ahead of the base class's teardown.
        close_if_open();
        harness::AppTest::TearDown();
    }

    template <class Fn>
    static void quietly(Fn fn) {
        harness::console_of(fn);
    }

    static void close_if_open() {
        if (g_burst_detail->visible) g_burst_detail->close();
        draw_all();
    }

    // Sends a full click. The event time comes from the caller, not from a clock, so the
    // double-click cases are exact and need no waiting.
    static void press(Point p, Time at = 0, unsigned button = 1) {
        XButtonEvent ev{};
        ev.type = ButtonPress;
        ev.display = g_display;
        ev.window = g_window;
        ev.x = p.x;
        ev.y = p.y;
        ev.button = button;
        ev.time = at;
        quietly([&] { route_button_press(ev); });
        // The same struct is sent again with only its type changed, so the release has the press's
        // position, button and time.
        ev.type = ButtonRelease;
        quietly([&] { route_button_release(ev); });
    }

    // A release alone, as the Windows layer gives the second click of a
    // quick double click.
    static void release(Point p, Time at) {
        XButtonEvent ev{};
        ev.type = ButtonRelease;
        ev.display = g_display;
        ev.window = g_window;
        ev.x = p.x;
        ev.y = p.y;
        ev.button = 1;
        ev.time = at;
        quietly([&] { route_button_release(ev); });
    }

    static void key(KeySym sym) {
        XKeyEvent ev{};
        ev.type = KeyPress;
        ev.display = g_display;
        ev.window = g_window;
        // The routing gets a keycode, as from a real keyboard, so the symbol must exist in the
        // display's key map; XKeysymToKeycode returns 0 for one that does not. The zeroed state
        // field means no modifier is held.
        ev.keycode = XKeysymToKeycode(g_display, sym);
        quietly([&] { route_key(ev); });
    }

    // Tells bursts apart by their start text alone, so two with the same start would look alike.
    // The index must not be negative.
    static bool open_on(long burst) {
        return g_burst_detail->visible && g_burst_detail->title == "Burst at " + g_bursts[size_t(burst)].start;
    }

    // The detail lines whose first cell is `first`.
    static std::vector<std::vector<std::string>> lines_starting(const std::string& first) {
        std::vector<std::vector<std::string>> out;
        // The whole first cell must match, and lines without cells are skipped. Since every match
        // is returned, comparing with a one-line list also proves that the line appears once.
        for (const TDetailView::Line& l : g_burst_detail->lines)
            if (!l.cells.empty() && l.cells[0] == first) out.push_back(l.cells);
        return out;
    }
};

TEST_F(BurstDetail, OpensByReturnOrDoubleClickAndClosesByEscapeReturnOrAPressOutside) {
    // The example's three bursts are rows 0..2.
    const struct {
        const char* name;
        std::function<void()> open;
        long burst;  // -1: it stays closed
    } openings[] = {
        {"Return on the clicked row", [] { press({100, table_row_y(0)}); key(XK_Return); }, 0},
        {"keypad Enter on a row reached by keys", [] { press({100, table_row_y(0)}); key(XK_Down); key(XK_KP_Enter); }, 1},
        {"a double click", [] { press({100, table_row_y(2)}, 1000); press({100, table_row_y(2)}, 1300); }, 2},
        {"a double click whose second press the Windows layer drops",
         [] { press({100, table_row_y(1)}, 1000); release({100, table_row_y(1)}, 1200); }, 1},
        {"a press on a row released on another", [] {
             // press() includes its own release, so the routing sees a click on row 1, a click on
             // row 2, then a lone release on row 1. That release comes 150 ms after the first
             // press, but the latest press was on another row.
             press({100, table_row_y(1)}, 1000);
             press({100, table_row_y(2)}, 1100);
             release({100, table_row_y(1)}, 1150);
         }, -1},
        {"two clicks too far apart", [] { press({100, table_row_y(2)}, 1000); press({100, table_row_y(2)}, 1500); }, -1},
        {"two clicks on two rows", [] { press({100, table_row_y(1)}, 1000); press({100, table_row_y(2)}, 1100); }, -1},
        {"two clicks with a key between", [] {
             // The two presses are 100 ms apart on one row, which would open the view without the
             // key: 300 ms was close enough above, while 500 ms is too far.
             press({100, table_row_y(1)}, 1000);
             key(XK_Up);
             press({100, table_row_y(1)}, 1100);
         }, -1},
        {"Return with the focus elsewhere", [] { press(kGraph); key(XK_Return); }, -1},
    };
    for (const auto& o : openings) {
        // A view left open by the previous case would take this case's first press.
        close_if_open();
        o.open();
        if (o.burst < 0) {
            EXPECT_FALSE(g_burst_detail->visible) << o.name;
            // Skips open_on, which would turn -1 into a huge index if the view had opened by
            // mistake.
            continue;
        }
        EXPECT_TRUE(open_on(o.burst)) << o.name;
    }

    const struct {
        const char* name;
        std::function<void()> act;
        bool closes;
    } closings[] = {
        {"Escape", [] { key(XK_Escape); }, true},
        {"Return again", [] { key(XK_Return); }, true},
        {"a press on the graph", [] { press(kGraph); }, true},
        {"a press on the Refresh button", [] { press(kRefresh); }, true},
        {"a press inside", [] { press({500, 420}); }, false},
        {"a wheel turn inside", [] { press({500, 420}, 0, 5); }, false},
        {"a key it has no use for", [] { key(XK_a); }, false},
    };
    for (const auto& c : closings) {
        close_if_open();
        press({100, table_row_y(1)});
        key(XK_Return);
        // Fatal, because with the view closed the action would go to the main window and prove
        // nothing.
        ASSERT_TRUE(open_on(1)) << c.name;
        c.act();
        EXPECT_EQ(g_burst_detail->visible, !c.closes) << c.name;
        // With the view closed, a press on the graph takes the focus from the table, as the last
        // opening case relies on. Here the press is used up by closing the view.
        EXPECT_TRUE(g_table->focused) << c.name << ": the table keeps the focus";
    }
}

TEST_F(BurstDetail, WhileOpenNothingElseTakesInput) {
    press({100, table_row_y(0)});
    key(XK_Return);
    ASSERT_TRUE(open_on(0));
    const std::string status = harness::status_text();
    // Down and End would each move the selection off row 0 if they reached the table.
    key(XK_Down);
    key(XK_End);
    EXPECT_EQ(g_table->selected, 0) << "a key moved the table's selection";
    press(kRefresh);
    EXPECT_EQ(harness::status_text(), status) << "the press that closed the view also ran Refresh";
    EXPECT_FALSE(g_live);
    // The move from 0 to 1 also shows that the earlier keys were dropped, not held back until the
    // view closed.
    key(XK_Down);
    EXPECT_EQ(g_table->selected, 1) << "closed, keys reach the table again";
}

TEST_F(BurstDetail, ListsTheFactsAndEveryCreditedProcessOfTheExample) {
    press({100, table_row_y(0)});
    key(XK_Return);
    ASSERT_TRUE(open_on(0));
    const Burst& b = g_bursts[0];
    EXPECT_EQ(lines_starting("Start"), (std::vector<std::vector<std::string>>{{"Start", b.start}}));
    EXPECT_EQ(lines_starting("Duration"), (std::vector<std::vector<std::string>>{{"Duration", "1.0 s"}}));
    EXPECT_EQ(lines_starting("Peak"), (std::vector<std::vector<std::string>>{{"Peak", "96.0%"}}));
    EXPECT_EQ(lines_starting("Busy"), (std::vector<std::vector<std::string>>{{"Busy", "not measured"}}));
    // The example's ranking stands for its entries; without busy ticks the
    // share is unknown, and the name stands for the unread command line.
    ASSERT_GT(b.ntop, 1);
    // The cells are pid, name, CPU seconds, share and command line; the seconds go through
    // cpu_seconds so that the test assumes no tick rate.
    for (int i = 0; i < b.ntop; ++i) {
        char cpu[32];
        std::snprintf(cpu, sizeof cpu, "%.2f", cpu_seconds(b.top[i].delta));
        EXPECT_EQ(lines_starting(std::to_string(b.top[i].pid)),
                  (std::vector<std::vector<std::string>>{{std::to_string(b.top[i].pid), b.top[i].name, cpu, "-",
                                                          b.top[i].name}}))
            << b.top[i].name;
    }
    EXPECT_EQ(lines_starting("Processes (" + std::to_string(b.ntop) + ")").size(), 1u);
    EXPECT_EQ(lines_starting("none recorded").size(), 2u) << "no jobs and no cgroups";
}

TEST_F(BurstDetail, ListsJobsCgroupsAndEveryEntryWithTheirShares) {
    Burst b{};
    b.start = "12:00:00";
    b.duration = 4;
    b.peak = 99.5;
    b.busy = 1000;
    b.threshold = 75;
    // 40 entries of 20 ticks against 1000 busy ticks: each explains 20 / 1000 = 2%, and together
    // they overflow the view's area, which the scrolling checks at the end need.
    for (int i = 0; i < 40; ++i) {
        BurstEntry e;
        e.pid = 5000 + i;
        e.name = "cc1plus";
        e.cmdline = "cc1plus -O2 unit" + std::to_string(i) + ".cpp";
        e.ticks = 20;
        b.entries.push_back(e);
    }
    BurstJob job;
    job.pgid = 4242;
    job.name = "make";
    job.cmdline = "make -j6";
    job.processes = 41;
    job.ticks = 900;
    job.pct = 90;
    b.jobs = {job};
    BurstCgroup cg;
    cg.path = "user.slice/user-1000.slice/session-2.scope";
    cg.cpu_s = 9.5;
    cg.pct = 95;
    b.cgroups = {cg};
    // The vector takes a copy, so the local b stays valid as the source of the expected texts.
    g_bursts.push_back(b);
    quietly([] { refresh_view(); });
    // Opened by index, not by a click: the new burst follows the example's three, so it is number
    // 3.
    open_burst_detail(static_cast<long>(g_bursts.size()) - 1);
    ASSERT_TRUE(open_on(static_cast<long>(g_bursts.size()) - 1));
    EXPECT_EQ(lines_starting("Busy"),
              (std::vector<std::vector<std::string>>{{"Busy", [] {
                                                          char s[64];
                                                          std::snprintf(s, sizeof s, "%.2f CPU-s (1000 ticks)",
                                                                        cpu_seconds(1000));
                                                          return std::string(s);
                                                      }()}}));
    EXPECT_EQ(lines_starting("Threshold"), (std::vector<std::vector<std::string>>{{"Threshold", "75%"}}));
    char job_cpu[32];
    std::snprintf(job_cpu, sizeof job_cpu, "%.2f", cpu_seconds(900));
    EXPECT_EQ(lines_starting("make (pgid 4242, 41 processes)  make -j6"),
              (std::vector<std::vector<std::string>>{{"make (pgid 4242, 41 processes)  make -j6", job_cpu, "90%"}}));
    EXPECT_EQ(lines_starting(cg.path), (std::vector<std::vector<std::string>>{{cg.path, "9.50", "95%"}}));
    for (const BurstEntry& e : b.entries) {
        // Fatal, since the next line takes element 0 of the same lookup.
        ASSERT_EQ(lines_starting(std::to_string(e.pid)).size(), 1u) << e.pid;
        const std::vector<std::string> cells = lines_starting(std::to_string(e.pid))[0];
        EXPECT_EQ(cells[3], "2%") << e.pid;
        EXPECT_EQ(cells[4], e.cmdline) << e.pid;
    }
    // More lines than the table's area holds: the keys scroll to the last.
    ASSERT_TRUE(g_burst_detail->scrollable());
    key(XK_End);
    EXPECT_EQ(g_burst_detail->top, g_burst_detail->max_top());
    // Without this check the comparison with max_top() would also pass if both were 0.
    EXPECT_GT(g_burst_detail->top, 0);
    key(XK_Home);
    EXPECT_EQ(g_burst_detail->top, 0);
}

TEST_F(BurstDetail, TheGraphBandsEveryBurstAndTheSelectedOneStronger) {
    // The example's bursts cover samples 1..2, 5..7 and 9..10.
    const std::vector<std::pair<int, int>> expected = {{1, 2}, {5, 7}, {9, 10}};
    // Reads the graph anew at each call and reduces the bands to pairs, which can be compared and
    // printed.
    auto bands = [] {
        std::vector<std::pair<int, int>> out;
        for (const XGraphBand& b : g_graph->bands) out.push_back({b.first, b.last});
        return out;
    };
    EXPECT_EQ(bands(), expected);
    EXPECT_EQ(g_graph->selected_band, 2) << "the newest burst, followed";
    press({100, table_row_y(0)});
    EXPECT_EQ(g_graph->selected_band, 0) << "a click selected the first burst";
    key(XK_Down);
    EXPECT_EQ(g_graph->selected_band, 1);
    // Selecting a row changes selected_band only; the bands themselves stay as they were.
    EXPECT_EQ(bands(), expected);
}

TEST_F(BurstDetail, SelectingAnOldBurstBringsItsSamplesIntoView) {
    // 200 samples after the example's 12: its bursts lie before the newest 120.
    quietly([] {
        // The history grows to 212 samples, so the newest 120 are samples 92 to 211, while the
        // last burst ends at sample 10. At half a second per sample, sample 211 is labelled 212 /
        // 2 = 106s.
        for (int i = 0; i < 200; ++i) g_hist_usage.push_back(5);
        refresh_view();
    });
    ASSERT_EQ(g_graph->series[0].values.size(), 120u);
    EXPECT_EQ(g_graph->item_names.back(), "106s") << "following the newest samples";
    EXPECT_TRUE(g_graph->bands.empty());
    press({100, table_row_y(1)});  // samples 5..7
    // Samples 1 to 10 fit in one window of 120, so the neighbouring bursts come into view along
    // with the selected one.
    ASSERT_EQ(g_graph->bands.size(), 3u);
    ASSERT_EQ(g_graph->selected_band, 1);
    const XGraphBand& band = g_graph->bands[1];
    // A band's ends index the items now shown, not the whole history, so the label identifies the
    // sample: sample 5 is the sixth, 6 / 2 = 3s, and sample 7 gives 4s.
    EXPECT_EQ(g_graph->item_names[size_t(band.first)], "3s") << "sample 5 under the band's first item";
    EXPECT_EQ(g_graph->item_names[size_t(band.last)], "4s");
    EXPECT_EQ(g_graph->series[0].values[size_t(band.first)], 85);
    EXPECT_EQ(g_graph->series[0].values.size(), 120u);
    // Back at the newest row the graph follows the newest samples again.
    key(XK_End);
    EXPECT_EQ(g_graph->item_names.back(), "106s");
}

}  // namespace
