// The real binary under a real window manager: openbox on the harness's own
// Xvfb. It honours the position of --geometry, shows --fullscreen over the
// whole screen without decorations, keeps the window from shrinking below
// its layout, shows the focus only while openbox gives it the keyboard, and
// its close (as a task bar or pager asks for it) and a destroy by another
// client both end the program cleanly.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <X11/Xutil.h>

#include <thread>

#include "command.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Up to `max` format-32 values of a window property; empty when it is unset.
std::vector<unsigned long> long_property(Display* dpy, Window w, const char* name, Atom type, long max = 1024) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, max, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

class WindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok());
        dpy_ = XOpenDisplay(x_.display().c_str());
        ASSERT_NE(dpy_, nullptr);
        // Windows come and go while the test looks at them (its probe, the
        // program's window when it ends); a failed look only finds nothing.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The system's default settings, whatever the user running the tests has.
        ASSERT_TRUE(wm_.start({find_program("openbox"), "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
                              x_.env()));
        ASSERT_TRUE(wait_until([&] { return !root_property("_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }))
            << "openbox did not start: " << wm_.stderr_text();
        ASSERT_TRUE(manages_a_probe()) << "openbox does not manage windows: " << wm_.stderr_text();
    }
    // openbox announces itself before it takes over window mapping, and a
    // window mapped in between stays unmanaged. A window of our own that it
    // lists as a client shows that it manages every window mapped from now on.
    bool manages_a_probe() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            Window probe = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 50, 50, 0, 0, 0);
            XMapWindow(dpy_, probe);
            XSync(dpy_, False);
            bool managed = wait_until(
                [&] {
                    std::vector<unsigned long> clients = root_property("_NET_CLIENT_LIST", XA_WINDOW);
                    return std::find(clients.begin(), clients.end(), probe) != clients.end();
                },
                1s);
            XDestroyWindow(dpy_, probe);
            XSync(dpy_, False);
            if (managed) return true;
        }
        return false;
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
    }

    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    std::vector<unsigned long> root_property(const char* name, Atom type) {
        return long_property(dpy_, DefaultRootWindow(dpy_), name, type);
    }

    // Starts spikewatch and waits until openbox manages its window (found in
    // the client list by its _NET_WM_PID) and has framed and shown it.
    void start_app(const std::vector<std::string>& args) {
        std::vector<std::string> argv{spikewatch_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(app_.start(argv, x_.env()));
        ASSERT_TRUE(wait_until([&] {
            for (unsigned long w : root_property("_NET_CLIENT_LIST", XA_WINDOW)) {
                std::vector<unsigned long> pid = long_property(dpy_, w, "_NET_WM_PID", XA_CARDINAL);
                if (!pid.empty() && pid[0] == static_cast<unsigned long>(app_.pid())) window_ = w;
            }
            XWindowAttributes attrs{};
            return window_ && XGetWindowAttributes(dpy_, window_, &attrs) && attrs.map_state == IsViewable &&
                   long_property(dpy_, window_, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
        })) << "the window was not managed; openbox: " << wm_.stderr_text() << "\nspikewatch: " << app_.stderr_text()
           << "\n" << run_command({"xwininfo", "-root", "-tree"}, x_.env()).out
           << run_command({"xprop", "-root"}, x_.env()).out;
    }

    // The client area's place on the screen and its size.
    XWindowAttributes client_on_screen(int& root_x, int& root_y) {
        XWindowAttributes attrs{};
        XGetWindowAttributes(dpy_, window_, &attrs);
        Window child;
        XTranslateCoordinates(dpy_, window_, DefaultRootWindow(dpy_), 0, 0, &root_x, &root_y, &child);
        return attrs;
    }

    // The client area's pixels in the box (x, y, w, h), 0xRRGGBB each.
    std::vector<unsigned long> pixels(int x, int y, int w, int h) {
        std::vector<unsigned long> out;
        XSync(dpy_, False);
        XImage* img = XGetImage(dpy_, window_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                                ZPixmap);
        if (!img) return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) out.push_back(XGetPixel(img, i, j) & 0xffffff);
        XDestroyImage(img);
        return out;
    }

    // A small window of another client, placed at (x, y) by the user's
    // request and managed by openbox.
    Window other_client_window(int x, int y) {
        Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, 120, 80, 0, 0, 0xffffff);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = 120;
        hints.height = 80;
        XSetWMNormalHints(dpy_, w, &hints);
        XStoreName(dpy_, w, "another client");
        XMapWindow(dpy_, w);
        XSync(dpy_, False);
        EXPECT_TRUE(wait_until([&] {
            std::vector<unsigned long> clients = root_property("_NET_CLIENT_LIST", XA_WINDOW);
            return std::find(clients.begin(), clients.end(), w) != clients.end();
        })) << "openbox did not manage the other window";
        return w;
    }

    Window focus_window() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        return focus;
    }

    void expect_clean_exit() {
        auto status = app_.wait_exit(15s);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(app_.stderr_text(), "");
    }

    Xvfb x_;
    Process wm_, app_;
    Display* dpy_ = nullptr;
    Window window_ = 0;
};

TEST_F(WindowManager, GeometryPositionPlacesTheFrameThere) {
    ASSERT_NO_FATAL_FAILURE(start_app({"--geometry", "800x600+100+50"}));
    int x = 0, y = 0;
    XWindowAttributes attrs = client_on_screen(x, y);
    // _NET_FRAME_EXTENTS: left, right, top, bottom decoration sizes.
    std::vector<unsigned long> extents = long_property(dpy_, window_, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_EQ(x - static_cast<int>(extents[0]), 100);
    EXPECT_EQ(y - static_cast<int>(extents[2]), 50);
    EXPECT_EQ(attrs.width, 800);
    EXPECT_EQ(attrs.height, 600);
}

TEST_F(WindowManager, FullscreenCoversTheScreenUndecorated) {
    ASSERT_NO_FATAL_FAILURE(start_app({"--fullscreen"}));
    Atom fullscreen = XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False);
    ASSERT_TRUE(wait_until([&] {
        int x = -1, y = -1;
        XWindowAttributes attrs = client_on_screen(x, y);
        return x == 0 && y == 0 && attrs.width == 1280 && attrs.height == 1024;
    })) << "the window does not cover the 1280 x 1024 screen";
    std::vector<unsigned long> state = long_property(dpy_, window_, "_NET_WM_STATE", XA_ATOM);
    EXPECT_NE(std::find(state.begin(), state.end(), fullscreen), state.end());
    EXPECT_EQ(long_property(dpy_, window_, "_NET_FRAME_EXTENTS", XA_CARDINAL),
              (std::vector<unsigned long>{0, 0, 0, 0}));
}

// openbox keeps the window at least as large as its fixed layout.
TEST_F(WindowManager, TheWindowDoesNotShrinkBelowItsLayout) {
    ASSERT_NO_FATAL_FAILURE(start_app({}));
    std::string id = std::to_string(window_);
    EXPECT_EQ(xdotool(x_.display(), {"windowsize", id, "400", "300"}), 0);
    std::this_thread::sleep_for(500ms);
    int x = 0, y = 0;
    XWindowAttributes attrs = client_on_screen(x, y);
    EXPECT_EQ(attrs.width, 960);
    EXPECT_EQ(attrs.height, 680);
    EXPECT_EQ(xdotool(x_.display(), {"windowsize", id, "1000", "700"}), 0);
    EXPECT_TRUE(wait_until([&] {
        XWindowAttributes a = client_on_screen(x, y);
        return a.width == 1000 && a.height == 700;
    })) << "a larger size is still allowed";
}

// The threshold entry (105, 545, 60 x 34) shows its ring and caret while
// the window has the keyboard. The pointer's trip out of the window and
// back must not make it keep them once another window is activated.
TEST_F(WindowManager, TheFocusMarksGoWhenAnotherWindowIsActivated) {
    ASSERT_NO_FATAL_FAILURE(start_app({}));
    Window other = other_client_window(1100, 900);
    std::string id = std::to_string(window_);
    std::this_thread::sleep_for(300ms);
    const std::vector<unsigned long> unfocused = pixels(105, 545, 60, 34);
    ASSERT_FALSE(unfocused.empty());
    const struct {
        const char* name;
        bool pointer_round_trip;
    } cases[] = {{"without the pointer's round trip", false}, {"with it", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(xdotool(x_.display(), {"mousemove", "--window", id, "135", "562", "click", "1"}), 0);
        ASSERT_TRUE(wait_until([&] { return pixels(105, 545, 60, 34) != unfocused; }, 3s))
            << "no focus ring after the click";
        if (c.pointer_round_trip) {
            ASSERT_EQ(xdotool(x_.display(), {"mousemove", "700", "1010"}), 0);  // below the window's frame
            std::this_thread::sleep_for(200ms);
            ASSERT_EQ(xdotool(x_.display(), {"mousemove", "--window", id, "480", "450"}), 0);
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(xdotool(x_.display(), {"windowactivate", std::to_string(other)}), 0);
        ASSERT_TRUE(wait_until([&] { return focus_window() == other; }, 3s)) << "openbox did not move the focus";
        EXPECT_TRUE(wait_until([&] { return pixels(105, 545, 60, 34) == unfocused; }, 3s))
            << "the entry still shows the focus";
    }
}

// The window manager's close, as a task bar asks for it: _NET_CLOSE_WINDOW
// to the root window, which openbox answers with WM_DELETE_WINDOW.
TEST_F(WindowManager, ItsCloseEndsTheProgramCleanly) {
    ASSERT_NO_FATAL_FAILURE(start_app({}));
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2;  // source: a pager or task bar
    ASSERT_TRUE(XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &ev));
    XSync(dpy_, False);
    expect_clean_exit();
}

TEST_F(WindowManager, DestroyByAnotherClientEndsTheProgramCleanly) {
    ASSERT_NO_FATAL_FAILURE(start_app({}));
    std::string id = std::to_string(window_);
    EXPECT_EQ(xdotool(x_.display(), {"mousemove", "--window", id, "100", "100", "windowclose", id}), 0);
    expect_clean_exit();
}

}  // namespace
