// The main window as build_main_window makes it and the main loop's turns
// over it, on a real X server: events go through the server into the queue
// and loop_turn takes them as the program's loop does. What input changes
// waits for the end of its turn and is then shown in one frame; a turn that
// changes nothing drawn, or that takes a close request, composes none; and
// building again makes a new window with the start-up state.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_window.h"
#include "draw/render_mode.h"
#include "harness.h"
#include "spikewatch.h"
#include "widgets/gtk_button.h"
#include "widgets/gtk_entry.h"
#include "widgets/gtk_label.h"

namespace {

constexpr int kEntryX = 110, kEntryY = 562;      // in the threshold entry
constexpr int kRefreshX = 350, kRefreshY = 562;  // on the Refresh button

class MainWindowTurns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness::shared_xvfb().ok());
        static Display* dpy = XOpenDisplay(harness::shared_xvfb().display().c_str());
        ASSERT_NE(dpy, nullptr);
        MainWindowVariant program;
        program.takes_input = true;
        program.show = MainWindowVariant::kExposed;
        ASSERT_NE(build_main_window(dpy, program).window, 0u);
        draw_all();
        // No sample comes due during a test: every turn takes an event.
        g_sample_due = monotonic_usec() + 3600LL * 1000000;
        XSync(g_display, True);
    }

    // `ev` sent to the main window through the server; it is queued when
    // this returns.
    static void send(XEvent ev) {
        ev.xany.window = g_window;
        XSendEvent(g_display, g_window, False, 0, &ev);
        XSync(g_display, False);
    }
    static void send_button(int type, int x, int y) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = 1;
        ev.xbutton.same_screen = True;
        send(ev);
    }
    static void send_key(KeySym sym) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.keycode = XKeysymToKeycode(g_display, sym);
        ev.xkey.same_screen = True;
        send(ev);
    }
    // One turn of the loop for each queued event.
    static void take_queued_events() {
        while (XPending(g_display) > 0) ASSERT_TRUE(loop_turn());
    }
    static unsigned long frames() { return main_window().frames_shown; }
};

// A button's action inside the click's turn changes the texts and asks for a
// whole frame: nothing is composed while the turn runs, and at its end one
// frame shows the action's texts and the released button, as a whole frame
// composed anew would. Outside a turn the same action's frame comes at once.
TEST_F(MainWindowTurns, WhatATurnChangesIsShownInOneFrameAtItsEnd) {
    unsigned long frames_in_action = 0;
    g_refresh_button->on_click = [&frames_in_action] {
        set_status_text("refreshed");
        want_frame(FrameNeed::kWhole);
        frames_in_action = frames();
    };
    send_button(ButtonPress, kRefreshX, kRefreshY);
    take_queued_events();
    unsigned long before = frames();
    send_button(ButtonRelease, kRefreshX, kRefreshY);
    ASSERT_TRUE(loop_turn());
    EXPECT_EQ(g_status_label->text, "refreshed") << "the action ran in the turn";
    EXPECT_EQ(frames_in_action, before) << "no frame while the turn runs";
    EXPECT_EQ(frames(), before + 1) << "one frame at the turn's end";
    std::vector<unsigned long> shown = harness::back_buffer();
    ASSERT_FALSE(shown.empty());
    draw_all();
    EXPECT_TRUE(shown == harness::back_buffer()) << "the turn's frame is the whole frame of the state it left";

    XButtonEvent direct{};
    direct.type = ButtonPress;
    direct.x = kRefreshX;
    direct.y = kRefreshY;
    direct.button = 1;
    route_button_press(direct);
    before = frames();
    direct.type = ButtonRelease;
    route_button_release(direct);
    EXPECT_EQ(frames_in_action, before + 1) << "outside a turn the action's frame is composed at once";
}

// Keys typed into the focused entry: each key's turn shows it in one frame.
TEST_F(MainWindowTurns, EachTypedKeyIsShownByItsOwnTurn) {
    send_button(ButtonPress, kEntryX, kEntryY);
    send_button(ButtonRelease, kEntryX, kEntryY);
    send_key(XK_End);
    take_queued_events();
    for (KeySym key : {XK_5, XK_BackSpace, XK_7}) {
        unsigned long before = frames();
        send_key(key);
        ASSERT_TRUE(loop_turn());
        EXPECT_EQ(frames(), before + 1);
    }
    EXPECT_EQ(g_threshold_entry->text, "807");
}

// Turns that change nothing drawn compose nothing: pointer motion away from
// the plot, a key no widget takes; nor does the turn of a close request,
// which ends the loop.
TEST_F(MainWindowTurns, TurnsThatChangeNothingDrawnComposeNoFrame) {
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.x = 600;
    motion.xmotion.y = 450;
    motion.xmotion.same_screen = True;
    send(motion);
    take_queued_events();
    unsigned long before = frames();
    motion.xmotion.x = 700;
    send(motion);
    ASSERT_TRUE(loop_turn());
    send_key(XK_F7);
    ASSERT_TRUE(loop_turn());
    EXPECT_EQ(frames(), before);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.format = 32;
    close.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    close.xclient.data.l[0] = static_cast<long>(main_window().wm_delete);
    before = frames();
    send(close);
    EXPECT_FALSE(loop_turn()) << "a close request ends the loop";
    EXPECT_EQ(frames(), before);
}

// Building again lets go of the window built before and starts from the
// start-up state: the focus on the threshold entry with its first text,
// nothing typed or marked carried over.
TEST_F(MainWindowTurns, BuildingAgainStartsANewWindowFromTheStartUpState) {
    Window first = g_window;
    // The first window's entry marked where no building writes: a widget
    // made anew carries its class's name again, wherever the allocator puts
    // it (its old place, freed, may well be reused).
    g_threshold_entry->class_name = "the first window's entry";
    send_button(ButtonPress, kEntryX, kEntryY);
    send_button(ButtonRelease, kEntryX, kEntryY);
    send_key(XK_End);
    send_key(XK_9);
    take_queued_events();
    ASSERT_EQ(g_threshold_entry->text, "809");

    MainWindowVariant plain;
    MainWindow& w = build_main_window(g_display, plain);
    EXPECT_NE(w.window, first);
    ASSERT_NE(w.threshold_entry, nullptr);
    EXPECT_EQ(w.threshold_entry->class_name, "GtkEntry") << "the entry was not made anew";
    EXPECT_EQ(w.threshold_entry, g_threshold_entry) << "the names reach the new window's widgets";
    EXPECT_EQ(g_threshold_entry->text, "80");
    EXPECT_EQ(g_focused_entry, g_threshold_entry);
    EXPECT_EQ(main_window().focus.owner, nullptr);
    EXPECT_EQ(g_threshold, kDefaultThreshold);
    EXPECT_EQ(main_window().frame_need, FrameNeed::kNothing);

    Window root, parent, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(g_display, DefaultRootWindow(g_display), &root, &parent, &children, &n));
    std::vector<Window> top_level(children, children + n);
    if (children) XFree(children);
    EXPECT_EQ(std::count(top_level.begin(), top_level.end(), first), 0) << "the first window is destroyed";
    EXPECT_EQ(std::count(top_level.begin(), top_level.end(), g_window), 1);
}

}  // namespace
