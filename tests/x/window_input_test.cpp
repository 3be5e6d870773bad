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

using harness::focus_window;

namespace {

// Widget centres in window coordinates.
struct Point {
    int x, y;
};
// The entries and buttons share one line of the window at y 562, so x alone tells two of these
// points apart; the Return and space test relies on that to pick the entry it typed into.
constexpr Point kThresholdEntry{135, 562}, kTopEntry{250, 562};
constexpr Point kRefresh{350, 562}, kStop{450, 562}, kExample{590, 562}, kSelftest{772, 562};
// Report rows of the table: heading band 20, rows 18 high from y1 + 22.
int table_row_y(int row) { return 300 + 20 + 2 + row * 18 + 9; }
// Integer division drops a row that fits in part: 206 / 18 gives 11 whole rows. Expected row
// numbers and start texts further down are worked out from this 11, so a change of the table's
// height or row height changes them too.
constexpr int kVisibleRows = (230 - 20 - 4) / 18;

// Each test starts with a fresh live run in a window that has the keyboard. The helpers build X
// events by hand and pass them straight to the route_ functions, so the handling is done when a
// helper returns and no event queue has to be drained. They are static where they need no fixture
// state, which lets the lambdas in the case tables call them without capturing `this`.
class WindowInput : public harness::AppTest {
protected:
    void SetUp() override {
        harness::AppTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the fixture's state is used.
        if (HasFatalFailure()) return;
        fx_.set_proc(100, "worker", 50, 0);
        quietly([] { do_track(); });
        // Keys reach a widget only while the window has the keyboard. Tests about a window without
        // it send FocusOut themselves first.
        focus_window(FocusIn);
    }

    template <class Fn>
    static void quietly(Fn fn) {
        // console_of returns the printed lines; they are dropped here. Tests that check the output
        // call console_of directly.
        harness::console_of(fn);
    }

    // A click of button 1, pressed and released at p.
    static void click(Point p, unsigned button = 1) {
        // Zeroed, so the event's time stays 0 for press and release. The double-click test needs
        // real times and therefore builds its own events.
        XButtonEvent ev{};
        ev.type = ButtonPress;
        ev.display = g_display;
        ev.window = g_window;
        ev.x = p.x;
        ev.y = p.y;
        ev.button = button;
        route_button_press(ev);
        // The same event is reused, so the release falls on the same point with the same button as
        // the press. Wheel buttons come through here as such a pair too.
        ev.type = ButtonRelease;
        route_button_release(ev);
    }

    // A key as the server would send it, with its modifier state.
    static void key(KeySym sym, unsigned state = 0) {
        XKeyEvent ev{};
        ev.type = KeyPress;
        ev.display = g_display;
        ev.window = g_window;
        // The keycode names a key, not a character: a symbol on a key's shifted level needs
        // ShiftMask passed in `state` as well.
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
                // The size is read before the burst is added, so a burst's start text equals its
                // index in g_bursts. Numbering goes on across calls: bursts(25) followed by
                // bursts(3) adds "25", "26" and "27".
                record_burst(std::to_string(g_bursts.size()).c_str(), 1, 90, &t, 1);
                // Refreshing after each burst, not once at the end, makes the table meet new
                // bursts one at a time, which is what following the newest or staying put depends
                // on.
                refresh_view();
            }
        });
    }

    // Start texts of the rows the table shows, top to bottom.
    static std::vector<std::string> visible_starts() {
        // Works from the table's scroll position and stops at the last row, so a table with fewer
        // rows than fit gives a shorter list, and an empty one an empty list.
        std::vector<std::string> out;
        for (int i = g_table->top; i < g_table->top + kVisibleRows && i < static_cast<int>(g_table->rows.size());
             ++i)
            out.push_back(g_table->rows[static_cast<size_t>(i)][0]);
        return out;
    }
    static std::string selected_start() {
        int s = g_table->selected;
        // A selection below 0 or past the last row counts as none, so a failing test prints
        // "(none)" and does not index outside the rows.
        if (s < 0 || s >= static_cast<int>(g_table->rows.size())) return "(none)";
        return g_table->rows[static_cast<size_t>(s)][0];
    }
    // Needs at least one recorded burst, as the unsigned size would wrap at 0. It matches the
    // texts `bursts` writes, where the last burst of n is named n - 1.
    static std::string newest_start() { return std::to_string(g_bursts.size() - 1); }
};

// ---- Keys taken by an entry ---------------------------------------------------

TEST_F(WindowInput, ReturnOrSpaceInAnEntryRunsNoButtonClickedBefore) {
    // Clicking a button gives it the focus, and Return or space would run it again. Each case then
    // clicks an entry and checks that the key went there and that the button stayed quiet.
    const struct {
        const char* name;
        Point button;
        Point entry;
    } cases[] = {
        {"Refresh, then Threshold", kRefresh, kThresholdEntry},
        {"Refresh, then Top", kRefresh, kTopEntry},
        {"Stop, then Top", kStop, kTopEntry},
        {"Show example data, then Threshold", kExample, kThresholdEntry},
        {"Show example data, then Top", kExample, kTopEntry},
        {"Run selftest, then Top", kSelftest, kTopEntry},
    };
    // Space is typed into the entry as well; a focused button would take it.
    for (KeySym sym : {XK_Return, XK_space}) {
        for (const auto& c : cases) {
            std::string name = std::string(c.name) + (sym == XK_Return ? ", Return" : ", space");
            // Earlier cases typed into the entries, so their texts are put back before the run
            // starts.
            reset_entries();
            quietly([] { do_track(); });
            samples(3);
            bursts(2);
            quietly([&] { click(c.button); });
            // Taken after the button has done its work and before the entry is touched, so that a
            // second run of the button shows as a difference in the history, the bursts or the two
            // lines.
            std::vector<double> history = g_hist_usage;
            size_t burst_count = g_bursts.size();
            std::string status = harness::status_text(), summary = harness::summary_text();
            auto printed = harness::console_of([&] {
                // The click on the entry is captured along with the key: moving the focus must not
                // print anything either.
                click(c.entry);
                key(sym);
            });
            EXPECT_TRUE(printed.empty()) << name << ": " << (printed.empty() ? "" : printed[0]);
            EXPECT_EQ(g_hist_usage, history) << name;
            EXPECT_EQ(g_bursts.size(), burst_count) << name;
            EXPECT_EQ(harness::status_text(), status) << name;
            EXPECT_EQ(harness::summary_text(), summary) << name;
            const std::string& typed = (c.entry.x == kTopEntry.x ? g_top_entry : g_threshold_entry)->text;
            if (sym == XK_space) {
                EXPECT_EQ(typed.back(), ' ') << name << ": the entry did not take it";
            }
        }
    }
}

TEST_F(WindowInput, ReturnInAnEntryAppliesItsValue) {
    // Five bursts are more than the Top of 2 set below and fewer than the 20 before it, so the row
    // count shows whether Return applied the new text.
    samples(2);
    bursts(5);
    click(kTopEntry);
    harness::set_top_text("2");  // text put there without the per-key refresh
    key(XK_Return);
    EXPECT_EQ(g_table->rows.size(), 2u);

    click(kThresholdEntry);
    harness::set_threshold_text("55");
    key(XK_Return);
    // The graph's line and the info line are checked together because both have to show the
    // committed threshold.
    EXPECT_EQ(g_graph->series[1].values.back(), 55.0);
    EXPECT_NE(harness::info_text().find("| threshold 55% |"), std::string::npos) << harness::info_text();
}

// ---- The threshold in force ----------------------------------------------------

void cross(int type, bool focus);

TEST_F(WindowInput, TheThresholdChangesOnlyWhenItsTextIsCommitted) {
    // The entry's "80" is cleared and "50" typed; then a sample of 60 %.
    const struct {
        const char* name;
        std::function<void()> commit;
        // The threshold expected after `commit`. It also decides what the closing 60 % sample
        // does: it opens a burst at 50 and none at 80.
        double in_force;
    } cases[] = {
        {"typed only", [] {}, 80},
        {"Return", [] { key(XK_Return); }, 50},
        {"keypad Enter", [] { key(XK_KP_Enter); }, 50},
        {"Tab", [] { key(XK_Tab); }, 50},
        {"Shift+Tab", [] { key(XK_Tab, ShiftMask); }, 50},
        {"a click on the Top entry", [] { click(kTopEntry); }, 50},
        {"a click on the table", [] { click({100, table_row_y(0)}); }, 50},
        {"a click on no widget", [] { click({950, 660}); }, 80},
        {"the window loses the keyboard", [] { focus_window(FocusOut); }, 50},
        {"another client grabs the keyboard", [] { focus_window(FocusOut, NotifyNonlinear, NotifyGrab); }, 50},
        {"the pointer's round trip", [] {
             // The window holds the focus itself, so the pointer leaving and returning does not
             // take the keyboard away, and the text stays uncommitted.
             cross(LeaveNotify, true);
             cross(EnterNotify, true);
         }, 80},
        {"Left and Right", [] {
             // These move the caret inside the entry; the focus stays, so nothing is committed.
             key(XK_Left);
             key(XK_Right);
         }, 80},
    };
    for (const auto& c : cases) {
        reset_entries();
        quietly([] { do_track(); });
        // Some commits take the keyboard from the window. Without this, the keys of the next case
        // would reach no widget.
        focus_window(FocusIn);
        samples(1);
        click(kThresholdEntry);
        // While the text is "" and "5", an uncommitted threshold would be
        // 0 and 5: samples then must not open a burst.
        key(XK_End);
        // With the caret at the end, two BackSpaces empty the text wherever the click had put the
        // caret. The text then runs through "8", "", "5" and "50", with a sample taken at "" and
        // at "5".
        key(XK_BackSpace);
        key(XK_BackSpace);
        samples(1);
        key(XK_5);
        samples(1);
        key(XK_0);
        ASSERT_EQ(g_threshold_entry->text, "50") << c.name;
        ASSERT_TRUE(g_bursts.empty() && !g_in_burst) << c.name << ": text being typed opened a burst";
        EXPECT_EQ(g_graph->series[1].values.back(), 80.0) << c.name << ": before the commit";
        c.commit();
        EXPECT_EQ(g_graph->series[1].values.back(), c.in_force) << c.name;
        auto printed = harness::console_of([&] {
            // 60 lies between the two possible thresholds, so this one sample tells which of them
            // the detector uses, independently of what the graph and the info line show.
            fx_.advance(60);
            tick();
        });
        EXPECT_EQ(g_in_burst, c.in_force == 50) << c.name;
        // Opening a burst prints one line; a sample below the threshold prints nothing.
        EXPECT_EQ(printed.size(), c.in_force == 50 ? 1u : 0u) << c.name;
        char info[64];
        std::snprintf(info, sizeof info, "| threshold %.0f%% |", c.in_force);
        EXPECT_NE(harness::info_text().find(info), std::string::npos) << c.name << ": " << harness::info_text();
        // Ends the burst that the 60 % sample may have opened, so that it does not run on into the
        // next case.
        quietly([] { close_burst_now(); });
    }
}

// ---- Run modes during a burst --------------------------------------------------

TEST_F(WindowInput, RefreshAndExampleDataReportTheOpenBurstFirst) {
    // Both buttons start something new and drop the state of the run going on. A burst still open
    // at that moment has to be reported before the new run's first line, which is why the order of
    // the printed lines is checked.
    const struct {
        const char* name;
        Point button;
        const char* then;
    } cases[] = {
        {"Refresh", kRefresh, "spikewatch: watching for usage >= 80%"},
        {"Show example data", kExample, "example: starting synthetic burst sequence"},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        samples(1);
        quietly([&] {
            fx_.advance(95);
            tick();
        });
        ASSERT_TRUE(g_in_burst) << c.name;
        auto printed = harness::console_of([&] { click(c.button); });
        ASSERT_GE(printed.size(), 2u) << c.name;
        EXPECT_EQ(printed[0].rfind("BURST start=", 0), 0u) << c.name << ": " << printed[0];
        // The burst was opened by a single 95 % sample, so that is its peak.
        EXPECT_NE(printed[0].find(" peak=95.0% top:"), std::string::npos) << c.name << ": " << printed[0];
        EXPECT_EQ(printed[1].rfind(c.then, 0), 0u) << c.name << ": " << printed[1];
        EXPECT_FALSE(g_in_burst) << c.name;
    }
}

TEST_F(WindowInput, AnOpenBurstShowsInTheStatusAgainAfterTheSelftest) {
    const struct {
        const char* name;
        // The selftest's message replaces the burst's status, and the next sample has to bring it
        // back with the peak of the whole burst: 95 then 90 keeps 95, while 90 then 97 raises it
        // to 97. With no burst before or after, the sample leaves the selftest's message standing.
        int usage_before, usage_after;  // of the samples before and after the selftest
        const char* status;
    } cases[] = {
        {"the burst goes on", 95, 90, "BURST in progress (peak 95.0%)"},
        {"its peak rises", 90, 97, "BURST in progress (peak 97.0%)"},
        {"it ends", 95, 10, "watching live..."},
        {"no burst", 10, 20, "selftest: PASS"},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        samples(1);
        quietly([&] {
            fx_.advance(c.usage_before);
            tick();
        });
        quietly([] { click(kSelftest); });
        // Makes sure the burst's status really was replaced, as otherwise the check after the next
        // sample would prove nothing.
        ASSERT_EQ(harness::status_text(), "selftest: PASS") << c.name;
        quietly([&] {
            fx_.advance(c.usage_after);
            tick();
        });
        EXPECT_EQ(harness::status_text(), c.status) << c.name;
        quietly([] { close_burst_now(); });
    }
}

// ---- Keyboard focus ----------------------------------------------------------

// Names of the widgets whose focus flag is set (and so show the focus).
std::string focused_widgets() {
    // Holds pointers to the flags, so each call reads their present state. Two widgets marked at
    // once give a joined text such as "Threshold Top", which fails a comparison with a single
    // name.
    const std::pair<const char*, bool*> flags[] = {
        {"Threshold", &g_threshold_entry->focused}, {"Top", &g_top_entry->focused},
        {"Refresh", &g_refresh_button->focused},    {"Stop", &g_stop_button->focused},
        {"Example", &g_example_button->focused},       {"Selftest", &g_selftest_button->focused},
        {"graph", &g_graph->focused},               {"table", &g_table->focused},
        {"title", &g_title_label->focused},         {"status", &g_status_label->focused},
    };
    std::string out;
    for (const auto& f : flags)
        if (*f.second) out += (out.empty() ? "" : " ") + std::string(f.first);
    return out.empty() ? "none" : out;
}

// The pointer crossing the window's edge; `focus` as the server reports
// it: the focus window is this window or one of its ancestors.
void cross(int type, bool focus) {
    XCrossingEvent ev{};
    ev.type = type;
    ev.display = g_display;
    ev.window = g_window;
    // An entering pointer is placed inside the window, a leaving one just past its left edge.
    ev.x = type == EnterNotify ? 480 : -1;
    ev.y = 200;
    ev.mode = NotifyNormal;
    ev.detail = NotifyAncestor;
    ev.focus = focus;
    route_crossing(ev);
}

// A widget shows the focus when two things hold: it was the last one given the focus, and keys
// reach the window at present. The first group of cases varies the widget through clicks and Tab,
// the rest varies whether keys arrive, through focus, crossing and grab events.
TEST_F(WindowInput, OnlyTheLastWidgetGivenTheFocusShowsIt) {
    const Point graph{400, 200}, table{100, table_row_y(0)};
    const struct {
        const char* name;
        std::function<void()> steps;
        const char* focused;
    } cases[] = {
        {"Stop, Show example data, Threshold clicked", [] {
             click(kStop);
             click(kExample);
             click(kThresholdEntry);
         }, "Threshold"},
        {"Threshold, then Refresh clicked", [] {
             click(kThresholdEntry);
             click(kRefresh);
         }, "Refresh"},
        {"a click on no widget keeps it", [] {
             click(kTopEntry);
             // The point lies on no widget, so there is nothing to hand the focus to and the Top
             // entry keeps it.
             click({950, 660});
         }, "Top"},
        {"graph, then table clicked", [&] {
             click(graph);
             click(table);
         }, "table"},
        {"Tab from Threshold", [] {
             // Together the Tab cases fix the ring: Threshold, Top, Refresh and Stop at its start,
             // then Run selftest, the table and the graph at its end, and back to Threshold.
             // Shift+Tab walks it backwards.
             click(kThresholdEntry);
             key(XK_Tab);
         }, "Top"},
        {"Tab twice from Top", [] {
             click(kTopEntry);
             key(XK_Tab);
             key(XK_Tab);
         }, "Stop"},
        {"Tab from Run selftest reaches the table", [] {
             click(kSelftest);
             key(XK_Tab);
         }, "table"},
        {"Tab from the table reaches the graph", [&] {
             click(table);
             key(XK_Tab);
         }, "graph"},
        {"Shift+Tab wraps from Threshold to the graph", [] {
             click(kThresholdEntry);
             key(XK_Tab, ShiftMask);
         }, "graph"},
        {"Shift+Tab from Stop", [] {
             click(kStop);
             key(XK_Tab, ShiftMask);
         }, "Refresh"},
        {"Tab wraps from the graph", [&] {
             click(graph);
             key(XK_Tab);
         }, "Threshold"},
        {"Shift+Tab from the table", [&] {
             click(table);
             key(XK_Tab, ShiftMask);
         }, "Selftest"},
        {"the window loses the focus", [] {
             click(kThresholdEntry);
             focus_window(FocusOut);
         }, "none"},
        {"and gets it back", [] {
             click(kThresholdEntry);
             // FocusOut clears the mark but the window remembers the widget, so the FocusIn of
             // this case gives the focus back to the same entry without a click.
             focus_window(FocusOut);
             focus_window(FocusIn);
         }, "Threshold"},
        {"the pointer leaves while the window has the focus", [] {
             click(kTopEntry);
             // The window holds the focus itself here, so keys keep coming wherever the pointer
             // is. Compare "focus follows the pointer out", where the same event takes the keys
             // away.
             cross(LeaveNotify, true);
         }, "Top"},
        {"focus follows the pointer in", [] {
             focus_window(FocusOut);
             // The window has lost the focus of its own, yet the crossing event's focus flag says
             // that keys now arrive because the pointer is inside.
             cross(EnterNotify, true);
             click(kTopEntry);
         }, "Top"},
        {"focus follows the pointer out", [] {
             focus_window(FocusOut);
             cross(EnterNotify, true);
             click(kTopEntry);
             cross(LeaveNotify, true);
         }, "none"},
        {"the pointer enters while another window has the focus", [] {
             focus_window(FocusOut);
             // The click still picks the widget, but without the keyboard no widget shows the
             // focus. The entering pointer changes nothing, as its event says the focus is
             // elsewhere.
             click(kTopEntry);
             cross(EnterNotify, false);
         }, "none"},
        {"focus set to the pointer root while the pointer is in", [] {
             focus_window(FocusOut);
             click(kTopEntry);
             // NotifyPointer tells the window under the pointer that keys reach it through the
             // pointer's position, not through a focus of its own.
             focus_window(FocusIn, NotifyPointer);
         }, "Top"},
        // The window holds the focus itself: the pointer's round trip sets
        // the crossing events' focus flag, yet the keys never depended on it.
        {"pointer out and back, then another window is activated", [] {
             click(kThresholdEntry);
             cross(LeaveNotify, true);
             cross(EnterNotify, true);
             focus_window(FocusOut);
         }, "none"},
        {"the pointer's round trip alone keeps it", [] {
             click(kThresholdEntry);
             cross(LeaveNotify, true);
             cross(EnterNotify, true);
         }, "Threshold"},
        {"the focus moves to the frame around the window", [] {
             click(kThresholdEntry);
             // The focus went to an ancestor. Keys would then follow the pointer, which is outside
             // the window at the start of each case, so none arrive.
             focus_window(FocusOut, NotifyAncestor);
         }, "none"},
        // The keys then go to the window under the pointer, and no
        // NotifyPointer event says so.
        {"the same with the pointer inside", [] {
             cross(EnterNotify, true);
             click(kThresholdEntry);
             focus_window(FocusOut, NotifyAncestor);
         }, "Threshold"},
        {"and the pointer leaves then", [] {
             cross(EnterNotify, true);
             click(kThresholdEntry);
             focus_window(FocusOut, NotifyAncestor);
             cross(LeaveNotify, true);
         }, "none"},
        {"the focus moves to another window with the pointer inside", [] {
             cross(EnterNotify, true);
             click(kThresholdEntry);
             // Unlike a move to an ancestor, a move to an unrelated window takes the keys away
             // even with the pointer inside.
             focus_window(FocusOut, NotifyNonlinear);
             cross(LeaveNotify, false);
             cross(EnterNotify, false);
         }, "none"},
        {"from the pointer root to the window", [] {
             focus_window(FocusOut);
             cross(EnterNotify, true);
             click(kTopEntry);
             focus_window(FocusOut, NotifyPointer);
             // From here the window holds the focus itself and no longer through the pointer, so
             // the pointer leaving afterwards must not clear it.
             focus_window(FocusIn, NotifyAncestor);
             cross(LeaveNotify, true);
         }, "Top"},
        {"a change inside the window", [] {
             click(kTopEntry);
             // NotifyInferior means that the focus moved to a child of this window, so the window
             // as a whole has not lost it.
             focus_window(FocusOut, NotifyInferior);
         }, "Top"},
        {"another client grabs the keyboard", [] {
             click(kTopEntry);
             // A grab takes the keys away without moving the focus; the matching FocusIn with
             // NotifyUngrab in the next case brings them back.
             focus_window(FocusOut, NotifyNonlinear, NotifyGrab);
         }, "none"},
        {"and releases it", [] {
             click(kTopEntry);
             focus_window(FocusOut, NotifyNonlinear, NotifyGrab);
             focus_window(FocusIn, NotifyNonlinear, NotifyUngrab);
         }, "Top"},
        {"the focus goes elsewhere during the grab", [] {
             click(kTopEntry);
             focus_window(FocusOut, NotifyNonlinear, NotifyGrab);
             // Here the focus itself moves while the grab lasts, so it takes a new FocusIn to get
             // the keys back, as the next case shows.
             focus_window(FocusOut, NotifyNonlinear, NotifyWhileGrabbed);
         }, "none"},
        {"and comes back after it", [] {
             click(kTopEntry);
             focus_window(FocusOut, NotifyNonlinear, NotifyGrab);
             focus_window(FocusOut, NotifyNonlinear, NotifyWhileGrabbed);
             focus_window(FocusIn);
         }, "Top"},
        {"the pointer crosses during the grab", [] {
             focus_window(FocusOut);
             click(kTopEntry);
             // Built by hand because `cross` sends NotifyNormal. A crossing with NotifyGrab comes
             // from a grab starting and not from the pointer moving, so its focus flag must not
             // count as keys arriving.
             XCrossingEvent ev{};
             ev.type = EnterNotify;
             ev.mode = NotifyGrab;
             ev.detail = NotifyAncestor;
             ev.focus = True;
             route_crossing(ev);
         }, "none"},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        focus_window(FocusIn);
        // Every case starts with the pointer outside. If an earlier case left it inside, a move of
        // the focus to the frame would end with the entry focused instead of "none". The widget
        // last focused does carry over, which is why each case clicks one of its own.
        cross(LeaveNotify, true);
        quietly(c.steps);
        EXPECT_EQ(focused_widgets(), c.focused) << c.name;
    }
}

TEST_F(WindowInput, KeysGoToTheFocusedWidgetAlone) {
    samples(30);
    bursts(3);
    const Point graph{400, 200}, table{100, table_row_y(1)};
    // Every widget that takes keys has had a click; the last one has the focus.
    click(graph);
    click(table);
    click(kTopEntry);
    // "20" puts the caret at 2 after End, so one Left must leave it at 1. The same Left would pan
    // the graph, and Up would move the table's selection from row 1 to row 0, had either of them
    // received the key.
    key(XK_End);
    key(XK_Left);
    key(XK_Up);
    EXPECT_EQ(g_top_entry->cursor, 1) << "Left moves the caret";
    EXPECT_EQ(g_table->selected, 1) << "Up reached the table";
    EXPECT_EQ(g_graph->view_start, 0.0) << "Left reached the graph";

    click(graph);
    // The entries' texts are checked as well, since a key that went to one of them would show up
    // there as a typed character.
    key(XK_equal);  // zooms the focused graph
    EXPECT_GT(g_graph->view_span, 0.0);
    EXPECT_EQ(g_top_entry->text, "20");
    EXPECT_EQ(g_threshold_entry->text, "80");
}

TEST_F(WindowInput, ReturnAndSpaceActivateTheButtonReachedWithTab) {
    const struct {
        const char* name;
        // Counted along the Tab order from the Top entry: 1 reaches Refresh, 2 Stop and 3 Show
        // example data.
        int tabs;  // from the Top entry
        KeySym key;
        const char* first_line;
    } cases[] = {
        {"Refresh, Return", 1, XK_Return, "spikewatch: watching for usage >= 80%"},
        {"Stop, space", 2, XK_space, "spikewatch: stopped after "},
        {"Show example data, Return", 3, XK_Return, "example: starting synthetic burst sequence"},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        samples(1);
        click(kTopEntry);
        for (int i = 0; i < c.tabs; ++i) key(XK_Tab);
        auto printed = harness::console_of([&] { key(c.key); });
        // Stops the test before printed[0] is read when the key ran nothing.
        ASSERT_FALSE(printed.empty()) << c.name;
        EXPECT_EQ(printed[0].rfind(c.first_line, 0), 0u) << c.name << ": " << printed[0];
    }
}

// ---- The graph's hover read-out ------------------------------------------------

TEST_F(WindowInput, TheGraphsReadOutGoesWhenThePointerLeavesTheWindow) {
    samples(10);
    XMotionEvent over{};
    over.type = MotionNotify;
    over.x = 500;
    over.y = 180;
    route_motion(over);
    // Shows that the read-out was there at first; otherwise its absence after the pointer left
    // would say nothing.
    ASSERT_TRUE(g_graph->hover_in_plot());
    cross(LeaveNotify, true);
    EXPECT_FALSE(g_graph->hover_in_plot());
    samples(2);  // redraws on later samples bring nothing back
    EXPECT_FALSE(g_graph->hover_in_plot());
    cross(EnterNotify, true);
    route_motion(over);
    EXPECT_TRUE(g_graph->hover_in_plot()) << "back with the pointer";
}

// ---- Status, info and summary lines -------------------------------------------

// The info line as set_info_label writes it for the current state, with the
// threshold the graph's threshold line shows.
std::string expected_info() {
    char buf[160];
    // The threshold is read back from the graph's line and not given as a number, so the test
    // fails when the info line and the graph disagree. Before the first sample that series is
    // empty, and 80 stands in for it.
    std::snprintf(buf, sizeof buf, "usage %.1f%% | threshold %.0f%% | bursts %ld | samples %ld", g_last_usage,
                  g_graph->series[1].values.empty() ? 80.0 : g_graph->series[1].values.back(),
                  static_cast<long>(g_bursts.size()), static_cast<long>(g_sample_count));
    return buf;
}

TEST_F(WindowInput, TheInfoLineDescribesTheShownState) {
    const struct {
        const char* name;
        // Takes the fixture as a parameter because the lambdas in the table capture nothing.
        std::function<void(harness::ProcFixture&)> act;
    } cases[] = {
        {"threshold typed", [](harness::ProcFixture& fx) {
             fx.advance(10);
             tick();
             // "65" is typed but not committed, so the graph's line and the info line must both
             // stay at the threshold in force.
             click(kThresholdEntry);
             key(XK_BackSpace);
             key(XK_BackSpace);
             key(XK_6);
             key(XK_5);
         }},
        {"a sample closes a burst", [](harness::ProcFixture& fx) {
             fx.advance(95);
             tick();
             // This one sample changes the usage and also ends the burst, so the info line has to
             // be written after the burst has been counted.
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
    quietly([] { click(kExample); });
    ASSERT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 3 | samples 12");
    // Removed after the example has filled the window, so that Refresh fails while there is still
    // something to clear.
    fx_.remove_stat();
    auto printed = harness::console_of([] { click(kRefresh); });
    // Comparing the whole list also proves that nothing else was printed, such as the opening line
    // of a new run.
    ASSERT_EQ(printed, std::vector<std::string>{"spikewatch: /proc/stat unreadable; nothing to graph"});
    EXPECT_EQ(harness::status_text(), "/proc/stat not available");
    EXPECT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 0 | samples 0");
    EXPECT_EQ(harness::summary_text(), "(no samples yet)");
    EXPECT_TRUE(g_table->rows.empty());
}

TEST_F(WindowInput, EditsAfterStopKeepTheStopMessage) {
    samples(4);
    auto printed = harness::console_of([] { click(kStop); });
    // No burst is open after samples of 10 %, so Stop prints its own line and no BURST line before
    // it.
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
    // The cases build on one another in the same stopped run. The click on Top in the second one
    // also commits the threshold typed in the first, so a commit after Stop is covered too.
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
    // The totals sit around the two limits: 11 bursts just fill the view, 12 are the first to need
    // scrolling, 20 reach the Top entry's limit and 30 exceed it. With 30 the rows hold bursts
    // 10..29, of which 19..29 are in view.
    for (int total : {1, 11, 12, 20, 30}) {
        quietly([] { do_track(); });
        bursts(total);
        std::vector<std::string> shown = visible_starts();
        ASSERT_FALSE(shown.empty()) << total << " bursts";
        EXPECT_EQ(shown.back(), newest_start()) << total << " bursts";
        EXPECT_EQ(static_cast<int>(shown.size()), std::min(total, kVisibleRows)) << total << " bursts";
        EXPECT_EQ(selected_start(), newest_start()) << total << " bursts";
        // Samples refresh the table without adding a burst, and that must not scroll it away from
        // the newest row.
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
             // Selects burst 14, the first in view; three Ups then go to 11 and pull the view up
             // with them.
             click({100, table_row_y(0)});
             for (int i = 0; i < 3; ++i) key(XK_Up);
         },
         "11", "11"},
        {"a click on the row above the newest", [] { click({100, table_row_y(kVisibleRows - 2)}); }, "23", "14"},

    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        bursts(25);
        c.move();
        ASSERT_EQ(selected_start(), c.selected) << c.name;
        ASSERT_EQ(visible_starts().front(), c.first) << c.name;
        std::vector<std::string> shown = visible_starts();
        // Three new bursts push the three oldest out of the 20 rows, so the row of burst 16 goes
        // from 11 to 8. Selection and scroll position have to shift by the same three rows, which
        // is why start texts are compared and not row numbers.
        bursts(3);
        samples(3);
        EXPECT_EQ(selected_start(), c.selected) << c.name;
        EXPECT_EQ(visible_starts(), shown) << c.name;
    }
}

TEST_F(WindowInput, ReachingTheNewestRowFollowsTheNewestAgain) {
    // 25 bursts, Top 20: rows show bursts 5..24, 14..24 in view. The user
    // first leaves the newest: the first visible row, three rows up.
    const struct {
        const char* name;
        std::function<void()> move;
    } cases[] = {
        {"End", [] { key(XK_End); }},
        {"Page Down twice", [] {
             // One burst was added after the user left, so the selection at burst 11 is row 5 of
             // 6..25. The last row, 19, is 14 rows on, more than the 11 in view, hence two pages.
             key(XK_Page_Down);
             key(XK_Page_Down);
         }},
        {"Down to the newest row", [] {
             // The selection is at burst 11 and the newest is 25 by now, so it takes exactly 14
             // steps.
             for (int i = 0; i < 14; ++i) key(XK_Down);
         }},
    };
    for (const auto& c : cases) {
        quietly([] { do_track(); });
        bursts(25);
        click({100, table_row_y(0)});
        for (int i = 0; i < 3; ++i) key(XK_Up);
        bursts(1);
        // Without this, a table that ignored the user's move and kept following the newest would
        // pass the test.
        ASSERT_NE(visible_starts().back(), newest_start()) << c.name << ": the table was left";
        c.move();
        bursts(3);
        samples(2);
        EXPECT_EQ(visible_starts().back(), newest_start()) << c.name;
        EXPECT_EQ(selected_start(), newest_start()) << c.name;
    }
}

TEST_F(WindowInput, AClickOnTheNewestRowFollowsTheNewestAgain) {
    // The newest row is the last visible one only until a new burst comes
    // after the user left it, so the click comes at once.
    for (int total : {4, 25}) {
        quietly([] { do_track(); });
        bursts(total);
        click({100, table_row_y(0)});
        // With 4 bursts the whole table is in view, and two more still fit. With 25, a single
        // further burst would put the newest on row 11, just below the last visible row 10, so
        // none is added.
        bursts(total < kVisibleRows ? 2 : 0);
        const std::string first = g_table->rows[static_cast<size_t>(g_table->top)][0];
        EXPECT_EQ(selected_start(), first) << total << ": the row the user selected stays selected";
        // The newest row counted from the top of the view. For 4 bursts plus 2 it is 6 - 1 - 0 =
        // 5, for 25 it is 20 - 1 - 9 = 10.
        int newest_row = static_cast<int>(g_table->rows.size()) - 1 - g_table->top;
        ASSERT_LT(newest_row, kVisibleRows) << total;
        click({100, table_row_y(newest_row)});
        bursts(3);
        EXPECT_EQ(selected_start(), newest_start()) << total;
        EXPECT_EQ(visible_starts().back(), newest_start()) << total;
    }
}

TEST_F(WindowInput, TabReachesTheTableAndTheGraphWhoseKeysWork) {
    samples(30);
    bursts(5);
    click(kSelftest);
    quietly([] { key(XK_Tab); });
    ASSERT_TRUE(g_table->focused);
    key(XK_Home);
    EXPECT_EQ(g_table->selected, 0) << "Home reached the table";
    key(XK_Page_Down);
    // There are five rows, so Page Down stops at the last one, 4.
    EXPECT_EQ(g_table->selected, 4) << "Page Down reached the table";
    key(XK_Tab);
    ASSERT_TRUE(g_graph->focused);
    EXPECT_FALSE(g_table->focused);
    key(XK_equal);
    EXPECT_GT(g_graph->view_span, 0.0) << "+ zoomed the graph";
    // The key that zoomed the graph must not have moved the table the focus came from.
    EXPECT_EQ(g_table->selected, 4);
}

TEST_F(WindowInput, RefreshExampleDataAndANewTopFollowTheNewestAgain) {
    const struct {
        const char* name;
        std::function<void()> reset;
    } cases[] = {
        {"Refresh", [] { click(kRefresh); }},
        {"Show example data", [] { click(kExample); }},
        {"a new Top typed", [] {
             click(kTopEntry);
             key(XK_BackSpace);
             key(XK_9);
         }},
    };
    for (const auto& c : cases) {
        // Puts the limit back to 20 rows whatever was typed before.
        harness::set_top_text("20");
        quietly([] { do_track(); });
        bursts(25);
        click({100, table_row_y(0)});
        // Up from the first visible row makes the table stop following, the state that each reset
        // has to end.
        key(XK_Up);
        quietly(c.reset);
        // The numbering depends on the reset: the newest burst is "24" after Refresh, "27" after
        // the example with its 3 bursts, and "49" after a new Top, which keeps the 25 already
        // recorded.
        bursts(25);
        EXPECT_EQ(visible_starts().back(), newest_start()) << c.name;
        EXPECT_EQ(selected_start(), newest_start()) << c.name;
    }
}

// The threshold entry as a text field, through the window's routing:
// Shift+Tab (as Tab) into it selects its text, so typing replaces it; while the text differs
// from the threshold in force the entry is marked pending and nothing else
// changes; Escape puts the value in force back; Ctrl+A selects all again;
// a commit (Return, or the focus leaving) shows the value put in force.
TEST_F(WindowInput, TheThresholdEntryWorksAsADesktopTextField) {
    auto type = [](const char* text) {
        // For these plain characters the keysym equals the character code. The step through
        // unsigned char keeps a code from turning negative before it is widened.
        for (const char* c = text; *c; ++c) key(static_cast<KeySym>(static_cast<unsigned char>(*c)));
    };
    click(kTopEntry);
    key(XK_Tab, ShiftMask);  // back to the threshold entry, by keyboard
    ASSERT_TRUE(g_threshold_entry->focused);
    EXPECT_EQ(g_threshold_entry->anchor, 0);
    EXPECT_EQ(g_threshold_entry->cursor, 2) << "all of \"80\" selected";
    type("5");
    EXPECT_EQ(g_threshold_entry->text, "5");
    EXPECT_TRUE(g_threshold_entry->pending);
    EXPECT_EQ(g_threshold, 80.0) << "typed, not committed";
    key(XK_Escape);
    EXPECT_EQ(g_threshold_entry->text, "80");
    EXPECT_FALSE(g_threshold_entry->pending);
    key(XK_a, ControlMask);
    type("50");
    key(XK_Return);
    EXPECT_EQ(g_threshold, 50.0);
    EXPECT_EQ(g_threshold_entry->text, "50");
    EXPECT_FALSE(g_threshold_entry->pending);

    // `shown` is the entry's text after the commit and `value` the threshold in force; the two
    // have to agree. The value is limited to 100, text without a number and empty text count as 0,
    // and a fraction is kept.
    struct Commit { const char* typed; bool by_return; const char* shown; double value; };
    const Commit commits[] = {
        {"8050", true, "100", 100}, {"abc", true, "0", 0}, {"", false, "0", 0}, {"33.5", false, "33.5", 33.5}};
    for (const Commit& c : commits) {
        // The previous case may have ended with the focus in the Top entry, so each one clicks
        // back before it selects the text.
        click(kThresholdEntry);
        key(XK_a, ControlMask);
        if (*c.typed) {
            type(c.typed);
        } else {
            // Typing nothing would leave the selected text as it is, so the empty case deletes the
            // selection.
            key(XK_BackSpace);
        }
        if (c.by_return) {
            key(XK_Return);
        } else {
            click(kTopEntry);  // the focus leaves the entry
        }
        EXPECT_EQ(g_threshold_entry->text, c.shown) << c.typed;
        EXPECT_EQ(g_threshold, c.value) << c.typed;
        EXPECT_FALSE(g_threshold_entry->pending) << c.typed;
    }
    // The Top entry, left, shows the row count it stands for.
    click(kTopEntry);
    key(XK_a, ControlMask);
    type("500");
    click(kThresholdEntry);
    EXPECT_EQ(g_top_entry->text, "100");
}

// The wheel over the table scrolls its rows and leaves the focus where it
// was; the table then stays on the rows the user scrolled to.
TEST_F(WindowInput, TheWheelScrollsTheTableAndKeepsTheFocus) {
    bursts(20);
    click(kThresholdEntry);
    ASSERT_EQ(g_table->top, 20 - kVisibleRows) << "following the newest";
    // Button 4 is the wheel turned up by one notch, which moves the view three rows, from top row
    // 9 to 6.
    click(Point{500, table_row_y(3)}, 4);
    EXPECT_EQ(g_table->top, 20 - kVisibleRows - 3);
    EXPECT_TRUE(g_threshold_entry->focused) << "the wheel took the focus";
    EXPECT_FALSE(g_table->focused);
    std::vector<std::string> shown = visible_starts();
    // The 21st burst drops the oldest of the 20 rows, so the view has to move up one row to keep
    // showing the same bursts.
    bursts(1);
    EXPECT_EQ(visible_starts(), shown) << "the scrolled table moved with a new burst";
}

// A double-click on the graph shows the whole history; a zoom stays while
// samples come in.
TEST_F(WindowInput, TheGraphKeepsAZoomUntilADoubleClick) {
    samples(30);
    g_graph->view_start = 2;
    g_graph->view_span = 10;
    // 34 samples are still fewer than the 120 the graph keeps, so none leaves it and the view's
    // start needs no shift.
    samples(4);
    EXPECT_EQ(g_graph->view_start, 2.0);
    EXPECT_EQ(g_graph->view_span, 10.0);
    XButtonEvent ev{};
    ev.type = ButtonPress;
    ev.display = g_display;
    ev.window = g_window;
    ev.x = 500;
    ev.y = 200;
    ev.button = 1;
    // Two full clicks at the same point, 200 ms apart by their event times, which the graph takes
    // as a double-click.
    for (unsigned long time : {5000ul, 5200ul}) {
        ev.type = ButtonPress;
        ev.time = time;
        route_button_press(ev);
        ev.type = ButtonRelease;
        route_button_release(ev);
    }
    EXPECT_EQ(g_graph->view_start, 0.0);
    // A span of 0 stands for the whole history, not for an empty view.
    EXPECT_EQ(g_graph->view_span, 0.0);
}

}  // namespace
