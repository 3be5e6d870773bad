// The themed binary while its window is not yet mapped at start-up, while
// another client unmaps it, or while it lies partly off the screen: drawing
// into a window that cannot be read back must not end it. It keeps sampling
// and reports a burst made meanwhile (through the threshold entry: 0 starts
// one, 100 ends it), and repaints once the window is back.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

#include "app_session.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Pixels of the window's status-line band that differ from its background.
int drawn_pixels(Display* dpy, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return -1;
    XImage* img = XGetImage(dpy, w, 0, 0, attrs.width, 120, AllPlanes, ZPixmap);
    if (!img) return -1;
    unsigned long bg = XGetPixel(img, 2, 2);  // the window's corner shows its background
    int n = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < attrs.width; ++x) n += XGetPixel(img, x, y) != bg;
    XDestroyImage(img);
    return n;
}

// Polls until the window shows something besides its background.
int wait_for_drawing(Display* dpy, Window w, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int n = -1;
    while (std::chrono::steady_clock::now() < end) {
        n = drawn_pixels(dpy, w);
        if (n > 0) break;
        std::this_thread::sleep_for(100ms);
    }
    return n;
}

// Replaces the threshold entry's text and commits it with Return; keys are
// sent to the window, which works while it is unmapped too.
void set_threshold(const std::string& display, unsigned long w, const char* text) {
    std::string win = std::to_string(w);
    xdotool(display, {"key", "--window", win, "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
    xdotool(display, {"type", "--window", win, text});
    xdotool(display, {"key", "--window", win, "Return"});
}

// A predicate: the line begins with `prefix`.
auto starting(const char* prefix) {
    return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

// Closes the window as a window manager would: status 0 and no X error.
void expect_clean_close(const std::string& display, unsigned long w, Process& app) {
    ASSERT_TRUE(send_wm_delete(display, w));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(app.stderr_text().find("X Error"), std::string::npos) << app.stderr_text();
}

// The themed binary running, with its window drawn once.
class ThemedRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_.start({"--theme", "nord"}));
        ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching", 10s)) << s_.app().stderr_text();
        EXPECT_GT(wait_for_drawing(s_.dpy(), s_.window(), 5s), 0) << "first paint";
    }
    AppSession s_;
};

// Every line a tick prints depends on the machine's load but one: at
// threshold 0 a burst opens at the first tick with none open. So the burst
// is opened while the window is mapped, and Refresh, reached with the
// keyboard while it is unmapped, reports and closes it: the burst that opens next comes
// from a tick made while unmapped, even on a machine kept at 100 %.
TEST_F(ThemedRun, KeepsTickingWhileUnmappedAndRepaintsWhenMapped) {
    Xvfb& x = s_.server();
    Process& app = s_.app();
    unsigned long w = s_.window();
    Display* dpy = s_.dpy();
    // Focus the threshold entry (105, 545, 60 x 34) and set 0.
    xdotool(x.display(), {"mousemove", "--window", std::to_string(w), "135", "562", "click", "1"});
    set_threshold(x.display(), w, "0");
    ASSERT_TRUE(app.wait_for_prefix("burst started at ", 10s)) << "threshold 0 opened no burst";

    XUnmapWindow(dpy, w);
    XSync(dpy, False);
    std::this_thread::sleep_for(1500ms);  // ticks that draw into the unmapped window
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    // Tab moves the focus from the threshold entry past the Top entry to
    // Refresh, and space presses it.
    xdotool(x.display(), {"key", "--window", std::to_string(w), "Tab", "Tab", "space"});
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching for usage >= 0%", 10s)) << "no Refresh while unmapped";
    EXPECT_TRUE(app.wait_for_prefix("burst started at ", 10s))
        << "nothing printed while unmapped; " << app.stderr_text();
    // 100 ends the burst at the next tick, unless a busy machine keeps usage
    // at 100 %; then the program reports it when it ends.
    set_threshold(x.display(), w, "100");
    app.wait_for_prefix("BURST ", 5s);
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    XMapWindow(dpy, w);
    XSync(dpy, False);
    EXPECT_GT(wait_for_drawing(dpy, w, 5s), 0) << "no repaint after mapping again";
    expect_clean_close(x.display(), w, app);
    // The burst that opened after Refresh was reported, by a tick or at the end.
    const auto& lines = app.lines();
    auto refresh = std::find(lines.begin(), lines.end(), "spikewatch: watching for usage >= 0%, sampling every 0.5s "
                                                         "(Ctrl-C to stop)");
    auto opened = std::find_if(refresh, lines.end(), starting("burst started at "));
    EXPECT_NE(std::find_if(opened, lines.end(), starting("BURST ")), lines.end())
        << "the burst made while unmapped was never reported";
}

TEST_F(ThemedRun, SurvivesAWindowPartlyOffTheScreen) {
    Xvfb& x = s_.server();
    Process& app = s_.app();
    unsigned long w = s_.window();
    Display* dpy = s_.dpy();

    // Over the left screen edge, as when dragged there: the cards crossing
    // the edge cannot be read back.
    XMoveWindow(dpy, w, -400, 20);
    XSync(dpy, False);
    ASSERT_TRUE(send_nudge(x.display(), w));  // wakes the loop; samples go on meanwhile
    std::this_thread::sleep_for(1500ms);
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    XMoveWindow(dpy, w, 20, 20);
    XSync(dpy, False);
    EXPECT_GT(wait_for_drawing(dpy, w, 5s), 0) << "no repaint after moving back";
    expect_clean_close(x.display(), w, app);
}

// Acting as a window manager (SubstructureRedirect on the root), the test
// holds the new window's map request back, as a manager does for a moment:
// the program draws its first frames into a window that is not yet viewable.
TEST(UnmappedWindow, ThemedStartUpBeforeTheWindowManagerMapsTheWindow) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Display* wm = XOpenDisplay(x.display().c_str());
    ASSERT_NE(wm, nullptr);
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--theme", "nord"}, x.env()));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s)) << app.stderr_text();

    Window requested = 0;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!requested && std::chrono::steady_clock::now() < end) {
        XEvent ev;
        if (XCheckTypedEvent(wm, MapRequest, &ev))
            requested = ev.xmaprequest.window;
        else
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(requested, 0u) << "no map request";
    std::this_thread::sleep_for(1500ms);  // start-up drawing and ticks while unmapped
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    XMapWindow(wm, requested);
    XSync(wm, False);
    EXPECT_GT(wait_for_drawing(wm, requested, 5s), 0) << "no paint once mapped";
    XCloseDisplay(wm);
    expect_clean_close(x.display(), requested, app);
}

}  // namespace
