// The real binary on a private X server: start-up line, window placement and
// title, closing through WM_DELETE_WINDOW, and a missing display.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "spikewatch - fernkit";

TEST(Window, OpensWatchesAndClosesWithStatusZero) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path()}, x.env()));
    auto first = app.next_line(10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)");

    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    Display* dpy = XOpenDisplay(x.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &attrs));
    EXPECT_EQ(attrs.x, 20);
    EXPECT_EQ(attrs.y, 20);
    EXPECT_EQ(attrs.width, 960);
    EXPECT_EQ(attrs.height, 680);
    EXPECT_EQ(attrs.border_width, 1);
    XCloseDisplay(dpy);

    ASSERT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(app.stderr_text().find("X Error"), std::string::npos) << app.stderr_text();
}

TEST(Window, OtherClientMessagesAreIgnored) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path()}, x.env()));
    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(send_nudge(x.display(), w));
    EXPECT_FALSE(app.wait_exit(1500ms)) << "only WM_DELETE_WINDOW may end the loop";
    ASSERT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// xdotool windowclose destroys the window from outside. Pointer motion just
// before it makes the program draw into the window while it goes away, so
// requests already sent fail on the server; that is the same end as a close.
TEST(Window, DestroyedByAnotherClientEndsLikeAClose) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Process app;
        ASSERT_TRUE(app.start({spikewatch_path()}, x.env()));
        unsigned long w = find_window(x.display(), kTitle, 10s);
        ASSERT_NE(w, 0u);
        std::string id = std::to_string(w);
        EXPECT_EQ(xdotool(x.display(), {"mousemove", "--window", id, "100", "100", "mousemove", "--window", id, "300",
                                        "200", "windowclose", id}),
                  0);
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(app.stderr_text(), "");
    }
}

TEST(Window, WithoutADisplayExitsWithStatusOne) {
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path()}, {{"DISPLAY", ""}}));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(app.stderr_text(), "spikewatch: cannot open display\n");
    EXPECT_TRUE(app.lines().empty());
}

}  // namespace
