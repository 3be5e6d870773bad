// The themed binary while another client unmaps its window: drawing into a
// window that cannot be read back must not end it. It keeps sampling and
// reporting a burst made meanwhile, and repaints once the window is mapped
// again. Runs alone, since the burst is made by burning every core.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "spikewatch - fernkit";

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

TEST(UnmappedWindow, ThemedRunKeepsTickingWhileUnmappedAndRepaintsWhenMapped) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--theme", "nord"}, x.env()));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s)) << app.stderr_text();
    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    Display* dpy = XOpenDisplay(x.display().c_str());
    ASSERT_NE(dpy, nullptr);
    EXPECT_GT(wait_for_drawing(dpy, w, 5s), 0) << "first paint";

    XUnmapWindow(dpy, w);
    XSync(dpy, False);
    std::this_thread::sleep_for(1500ms);  // ticks that draw into the unmapped window
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "swhidden", "2"}));
    auto started = app.wait_for_prefix("burst started at ", 10s);
    EXPECT_TRUE(started) << "no burst seen while unmapped; stderr: " << app.stderr_text();
    auto report = app.wait_for_prefix("BURST ", 15s);
    EXPECT_TRUE(report) << "no report while unmapped; stderr: " << app.stderr_text();
    burner.kill_all();
    ASSERT_FALSE(app.wait_exit(100ms)) << "ended: " << app.stderr_text();

    XMapWindow(dpy, w);
    XSync(dpy, False);
    EXPECT_GT(wait_for_drawing(dpy, w, 5s), 0) << "no repaint after mapping again";
    XCloseDisplay(dpy);

    ASSERT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(app.stderr_text().find("X Error"), std::string::npos) << app.stderr_text();
}

}  // namespace
