// Input routed through the main window as the event loop hands it on: what
// a key in an entry does and does not do, and where the burst table stays
// while bursts keep arriving.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "app_window.h"
#include "console.h"
#include "proc_fixture.h"

namespace {

// Widget centres in window coordinates.
struct Point {
    int x, y;
};
constexpr Point kThresholdEntry{135, 562}, kTopEntry{250, 562};
constexpr Point kRefresh{350, 562}, kStop{450, 562}, kMock{590, 562}, kSelftest{772, 562};
// Report rows of the table: heading band 20, rows 18 high from y1 + 22.
int table_row_y(int row) { return 300 + 20 + 2 + row * 18 + 9; }
constexpr int kVisibleRows = (230 - 20 - 4) / 18;

class WindowInput : public harness::AppTest {
protected:
    void SetUp() override {
        harness::AppTest::SetUp();
        if (HasFatalFailure()) return;
        fx_.set_proc(100, "worker", 50, 0);
        quietly([] { do_track(); });
    }

    template <class Fn>
    static void quietly(Fn fn) {
        harness::console_of(fn);
    }

    // A click of button 1, pressed and released at p.
    static void click(Point p, unsigned button = 1) {
        XButtonEvent ev{};
        ev.type = ButtonPress;
        ev.display = g_display;
        ev.window = g_window;
        ev.x = p.x;
        ev.y = p.y;
        ev.button = button;
        route_button_press(ev);
        ev.type = ButtonRelease;
        route_button_release(ev);
    }

    // A key as the server would send it, with its modifier state.
    static void key(KeySym sym, unsigned state = 0) {
        XKeyEvent ev{};
        ev.type = KeyPress;
        ev.display = g_display;
        ev.window = g_window;
        ev.keycode = XKeysymToKeycode(g_display, sym);
        ev.state = state;
        route_key(ev);
    }

    // Samples of 10 % (no burst at the default threshold).
    void samples(int n) {
        quietly([&] {
            for (int i = 0; i < n; ++i) {
                fx_.advance(10);
                tick();
            }
        });
    }

    // Bursts recorded as the detector records them, named by their number
    // in the run (0, 1, ...), each followed by the refresh a tick does.
    static void bursts(int n) {
        quietly([&] {
            for (int i = 0; i < n; ++i) {
                Top t{};
                t.pid = 1;
                std::snprintf(t.name, sizeof t.name, "p");
                t.delta = 5;
                record_burst(std::to_string(g_bursts.size()).c_str(), 1, 90, &t, 1);
                refresh_view();
            }
        });
    }

    // Start texts of the rows the table shows, top to bottom.
    static std::vector<std::string> visible_starts() {
        std::vector<std::string> out;
        for (int i = g_table->top; i < g_table->top + kVisibleRows && i < static_cast<int>(g_table->rows.size());
             ++i)
            out.push_back(g_table->rows[static_cast<size_t>(i)][0]);
        return out;
    }
    static std::string selected_start() {
        int s = g_table->selected;
        if (s < 0 || s >= static_cast<int>(g_table->rows.size())) return "(none)";
        return g_table->rows[static_cast<size_t>(s)][0];
    }
    static std::string newest_start() { return std::to_string(g_bursts.size() - 1); }
};

// ---- Keys taken by an entry ---------------------------------------------------

TEST_F(WindowInput, ReturnOrSpaceInAnEntryRunsNoButtonClickedBefore) {
    const struct {
        const char* name;
        Point button;
        Point entry;
    } cases[] = {
        {"Refresh, then Threshold", kRefresh, kThresholdEntry},
        {"Refresh, then Top", kRefresh, kTopEntry},
        {"Stop, then Top", kStop, kTopEntry},
        {"Show example data, then Threshold", kMock, kThresholdEntry},
        {"Show example data, then Top", kMock, kTopEntry},
        {"Run selftest, then Top", kSelftest, kTopEntry},
    };
    // Space is typed into the entry as well; a focused button would take it.
    for (KeySym sym : {XK_Return, XK_space}) {
        for (const auto& c : cases) {
            std::string name = std::string(c.name) + (sym == XK_Return ? ", Return" : ", space");
            reset_entries();
            quietly([] { do_track(); });
            samples(3);
            bursts(2);
            quietly([&] { click(c.button); });
            std::vector<double> history = g_hist_usage;
            size_t burst_count = g_bursts.size();
            std::string status = harness::status_text(), summary = harness::summary_text();
            auto printed = harness::console_of([&] {
                click(c.entry);
                key(sym);
            });
            EXPECT_TRUE(printed.empty()) << name << ": " << (printed.empty() ? "" : printed[0]);
            EXPECT_EQ(g_hist_usage, history) << name;
            EXPECT_EQ(g_bursts.size(), burst_count) << name;
            EXPECT_EQ(harness::status_text(), status) << name;
            EXPECT_EQ(harness::summary_text(), summary) << name;
        }
    }
}

TEST_F(WindowInput, ReturnInAnEntryAppliesItsValue) {
    samples(2);
    bursts(5);
    click(kTopEntry);
    harness::set_top_text("2");  // text put there without the per-key refresh
    key(XK_Return);
    EXPECT_EQ(g_table->rows.size(), 2u);

    click(kThresholdEntry);
    harness::set_threshold_text("55");
    key(XK_Return);
    EXPECT_EQ(g_graph->series[1].values.back(), 55.0);
    EXPECT_NE(harness::info_text().find("| threshold 55% |"), std::string::npos) << harness::info_text();
}

// ---- Status, info and summary lines -------------------------------------------

// The info line as set_info_label writes it for the current state, with the
// threshold the graph's threshold line shows.
std::string expected_info() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "usage %.1f%% | threshold %.0f%% | bursts %ld | samples %ld", g_last_usage,
                  g_graph->series[1].values.empty() ? 80.0 : g_graph->series[1].values.back(),
                  static_cast<long>(g_bursts.size()), static_cast<long>(g_snap_index));
    return buf;
}

TEST_F(WindowInput, TheInfoLineDescribesTheShownState) {
    const struct {
        const char* name;
        std::function<void(harness::ProcFixture&)> act;
    } cases[] = {
        {"threshold typed", [](harness::ProcFixture& fx) {
             fx.advance(10);
             tick();
             click(kThresholdEntry);
             key(XK_BackSpace);
             key(XK_BackSpace);
             key(XK_6);
             key(XK_5);
         }},
        {"a sample closes a burst", [](harness::ProcFixture& fx) {
             fx.advance(95);
             tick();
             fx.advance(10);
             tick();
         }},
        {"a sample opens a burst", [](harness::ProcFixture& fx) {
             fx.advance(95);
             tick();
         }},
    };
    for (const auto& c : cases) {
        reset_entries();
        quietly([] { do_track(); });
        quietly([&] { c.act(fx_); });
        EXPECT_EQ(harness::info_text(), expected_info()) << c.name;
    }
}

TEST_F(WindowInput, AFailedRefreshAfterTheExampleClearsItsCounts) {
    quietly([] { click(kMock); });
    ASSERT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 3 | samples 12");
    fx_.remove_stat();
    auto printed = harness::console_of([] { click(kRefresh); });
    ASSERT_EQ(printed, std::vector<std::string>{"spikewatch: /proc/stat unreadable; nothing to graph"});
    EXPECT_EQ(harness::status_text(), "/proc/stat not available");
    EXPECT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 0 | samples 0");
    EXPECT_EQ(harness::summary_text(), "(no samples yet)");
    EXPECT_TRUE(g_table->rows.empty());
}

TEST_F(WindowInput, EditsAfterStopKeepTheStopMessage) {
    samples(4);
    auto printed = harness::console_of([] { click(kStop); });
    ASSERT_EQ(printed.size(), 1u);
    const std::string message = printed[0];
    ASSERT_EQ(harness::summary_text(), message);
    const struct {
        const char* name;
        Point entry;
        std::vector<KeySym> keys;
    } cases[] = {
        {"threshold typed", kThresholdEntry, {XK_BackSpace, XK_5}},
        {"top typed", kTopEntry, {XK_BackSpace, XK_BackSpace, XK_3}},
        {"Return in Top", kTopEntry, {XK_Return}},
    };
    for (const auto& c : cases) {
        click(c.entry);
        for (KeySym k : c.keys) key(k);
        EXPECT_EQ(harness::summary_text(), message) << c.name;
        EXPECT_EQ(harness::status_text(), "stopped") << c.name;
    }
    // A new run replaces it.
    quietly([] { click(kRefresh); });
    EXPECT_EQ(harness::summary_text(), "(no samples yet)");
}

// ---- The burst table across samples ----------------------------------------

TEST_F(WindowInput, TheTableFollowsTheNewestBurstUntilTheUserMovesIt) {
    for (int total : {1, 11, 12, 20, 30}) {
        quietly([] { do_track(); });
        bursts(total);
        std::vector<std::string> shown = visible_starts();
        ASSERT_FALSE(shown.empty()) << total << " bursts";
        EXPECT_EQ(shown.back(), newest_start()) << total << " bursts";
        EXPECT_EQ(static_cast<int>(shown.size()), std::min(total, kVisibleRows)) << total << " bursts";
        EXPECT_EQ(selected_start(), newest_start()) << total << " bursts";
        samples(2);
        EXPECT_EQ(visible_starts().back(), newest_start()) << total << " bursts, after samples";
    }
}

TEST_F(WindowInput, TheUsersScrollAndSelectionOutlastNewBursts) {
    const struct {
        const char* name;
        std::function<void()> move;
        const char* selected;  // burst selected by the move
        const char* first;     // burst in the first visible row after it
    } cases[] = {
        // 25 bursts, Top 20: rows show bursts 5..24, 14..24 visible.
        {"a click on a row", [] { click({100, table_row_y(2)}); }, "16", "14"},
        {"Up keys past the first visible row",
         [] {
             click({100, table_row_y(0)});
             for (int i = 0; i < 3; ++i) key(XK_Up);
         },
         "11", "11"},
        {"Down at the newest row", [] {
             click({100, table_row_y(kVisibleRows - 1)});
             key(XK_Down);
         }, "24", "14"},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        bursts(25);
        c.move();
        ASSERT_EQ(selected_start(), c.selected) << c.name;
        ASSERT_EQ(visible_starts().front(), c.first) << c.name;
        std::vector<std::string> shown = visible_starts();
        bursts(3);
        samples(3);
        EXPECT_EQ(selected_start(), c.selected) << c.name;
        EXPECT_EQ(visible_starts(), shown) << c.name;
    }
}

TEST_F(WindowInput, RefreshExampleDataAndANewTopFollowTheNewestAgain) {
    const struct {
        const char* name;
        std::function<void()> reset;
    } cases[] = {
        {"Refresh", [] { click(kRefresh); }},
        {"Show example data", [] { click(kMock); }},
        {"a new Top typed", [] {
             click(kTopEntry);
             key(XK_BackSpace);
             key(XK_9);
         }},
    };
    for (const auto& c : cases) {
        harness::set_top_text("20");
        quietly([] { do_track(); });
        bursts(25);
        click({100, table_row_y(0)});
        key(XK_Up);
        quietly(c.reset);
        bursts(25);
        EXPECT_EQ(visible_starts().back(), newest_start()) << c.name;
        EXPECT_EQ(selected_start(), newest_start()) << c.name;
    }
}

}  // namespace
