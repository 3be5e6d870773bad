// The real binary's frames on a real X server: whatever happens to the
// window on the screen (covered by another client's window, moved partly off
// the screen, larger than the screen), what it shows afterwards and what its
// screenshot holds is the program's own whole frame.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <thread>

#include "app_session.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

constexpr int kW = 960, kH = 680;
constexpr int kButtonY = 562, kStopX = 450, kExampleX = 590;

// A window of this client above everything else, filled with `pixel`.
Window cover(Display* dpy, int x, int y, int w, int h, unsigned long pixel) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = pixel;
    int screen = DefaultScreen(dpy);
    Window c = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                             0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                             &attrs);
    XMapRaised(dpy, c);
    XSync(dpy, False);
    return c;
}

// Where the pixels of two images first differ, and how many do; empty when
// they are equal.
std::string difference(const RgbImage& got, const RgbImage& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    long wrong = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            size_t i = (static_cast<size_t>(y) * got.width + x) * 3;
            if (got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] && got.rgb[i + 2] == want.rgb[i + 2])
                continue;
            if (wrong++ == 0) first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    if (wrong == 0) return {};
    return std::to_string(wrong) + " pixels differ, the first at " + first;
}

RgbImage window_image(AppSession& s) {
    XSync(s.dpy(), False);
    RgbImage img;
    EXPECT_TRUE(capture_window(s.dpy(), s.window(), img));
    return img;
}

// A fresh whole frame: a new size makes the program compose one, and so
// does the old size again.
RgbImage fresh_frame(AppSession& s) {
    XResizeWindow(s.dpy(), s.window(), kW + 40, kH + 40);
    XSync(s.dpy(), False);
    std::this_thread::sleep_for(400ms);
    XResizeWindow(s.dpy(), s.window(), kW, kH);
    XSync(s.dpy(), False);
    std::this_thread::sleep_for(400ms);
    return window_image(s);
}

// Live watching with a few samples taken.
void start_live(AppSession& s, std::vector<std::string> args) {
    ASSERT_TRUE(s.start(args, {{"TANSY_THEME", ""}}));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching for usage", 10s));
    std::this_thread::sleep_for(1200ms);
}

void stop(AppSession& s) {
    ASSERT_TRUE(s.click(kStopX, kButtonY));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: stopped after ", 10s));
    std::this_thread::sleep_for(300ms);
}

void close_cleanly(AppSession& s, const std::string& name) {
    auto status = s.close();
    ASSERT_TRUE(status) << name;
    EXPECT_TRUE(status->exited && status->code == 0) << name;
    EXPECT_TRUE(s.no_x_errors()) << name << ": " << s.app().stderr_text();
}

// Another client's window covers the status lines and most of the graph
// while Stop changes them; once it goes, the window shows what a fresh
// frame shows, in every render mode and look.
TEST(Frames, UncoveredPixelsEqualAFreshFrame) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"retained", {"--render-mode=retained"}},
        {"dirty", {"--render-mode=dirty"}},
        {"immediate", {"--render-mode=immediate"}},
        {"retained, github-dark", {"--render-mode=retained", "--theme", "github-dark"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppSession s;
        start_live(s, row.args);
        Window c = cover(s.dpy(), 30, 50, 700, 300, 0xff00ff);
        std::this_thread::sleep_for(200ms);
        stop(s);
        XDestroyWindow(s.dpy(), c);
        XSync(s.dpy(), False);
        std::this_thread::sleep_for(400ms);
        RgbImage shown = window_image(s);
        EXPECT_EQ("", difference(shown, fresh_frame(s)));
        close_cleanly(s, row.name);
    }
}

// Partly off the screen while Stop redraws, then back: every pixel is a
// fresh frame's, with and without cards.
TEST(Frames, MovingPartlyOffTheScreenAndBackLeavesAFreshFrame) {
    for (const char* theme : {"", "github-light"}) {
        std::string name = *theme ? theme : "no theme";
        SCOPED_TRACE(name);
        AppSession s;
        start_live(s, *theme ? std::vector<std::string>{"--theme", theme} : std::vector<std::string>{});
        XMoveWindow(s.dpy(), s.window(), -300, -60);
        XSync(s.dpy(), False);
        std::this_thread::sleep_for(300ms);
        stop(s);
        XMoveWindow(s.dpy(), s.window(), 20, 20);
        XSync(s.dpy(), False);
        std::this_thread::sleep_for(400ms);
        RgbImage shown = window_image(s);
        EXPECT_EQ("", difference(shown, fresh_frame(s)));
        close_cleanly(s, name);
    }
}

// The example data makes a frame that no later sample changes, so a run
// that only shows it is the reference for a run that takes a screenshot.
class ScreenshotOfFrame : public ::testing::Test {
protected:
    // The window of a run that shows the example data, read from the screen
    // (the part of it on the screen, from the root window).
    RgbImage reference(const std::vector<std::string>& args, int w, int h) {
        AppSession s;
        EXPECT_TRUE(s.start(args, {{"TANSY_THEME", ""}}));
        show_example(s);
        XSync(s.dpy(), False);
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(s.dpy(), s.window(), DefaultRootWindow(s.dpy()), 0, 0, &rx, &ry, &child);
        RgbImage screen;
        EXPECT_TRUE(capture_window(s.dpy(), DefaultRootWindow(s.dpy()), screen));
        RgbImage out;
        out.width = std::min(w, screen.width - rx);
        out.height = std::min(h, screen.height - ry);
        for (int y = 0; y < out.height; ++y) {
            auto row = screen.rgb.begin() + ((static_cast<long>(ry + y) * screen.width + rx) * 3);
            out.rgb.insert(out.rgb.end(), row, row + out.width * 3);
        }
        s.close();
        return out;
    }
    static void show_example(AppSession& s) {
        ASSERT_TRUE(s.click(kExampleX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("example: ok ", 10s));
        std::this_thread::sleep_for(300ms);
    }
    // The PNG a --screenshot run writes; `covered` puts another client's
    // window over the upper part of it first.
    RgbImage screenshot(std::vector<std::string> args, bool covered) {
        TempDir dir;
        std::string path = dir.file("shot.png");
        args.insert(args.end(), {"--screenshot", path});
        AppSession s;
        EXPECT_TRUE(s.start(args, {{"TANSY_THEME", ""}}));
        if (covered) cover(s.dpy(), 0, 0, 1000, 500, 0x00ff00);
        show_example(s);
        auto status = s.app().wait_exit(20s);
        EXPECT_TRUE(status && status->exited && status->code == 0) << s.app().stderr_text();
        RgbImage png;
        std::string error;
        EXPECT_TRUE(decode_png(path, png, error)) << error;
        return png;
    }
    // The top-left w x h of `img`.
    static RgbImage crop(const RgbImage& img, int w, int h) {
        RgbImage out;
        out.width = w;
        out.height = h;
        for (int y = 0; y < h; ++y) {
            auto row = img.rgb.begin() + static_cast<long>(y) * img.width * 3;
            out.rgb.insert(out.rgb.end(), row, row + w * 3);
        }
        return out;
    }
};

TEST_F(ScreenshotOfFrame, CoveredWindowGivesItsOwnPixels) {
    RgbImage want = reference({}, kW, kH);
    RgbImage got = screenshot({}, true);
    EXPECT_EQ("", difference(got, want));
}

// 1400 x 1100 on a 1280 x 1024 screen: the part on the screen equals what
// the screen shows, and the rest is the plain background (the layout ends
// well inside the screen).
TEST_F(ScreenshotOfFrame, WindowLargerThanTheScreenGivesTheWholeFrame) {
    std::vector<std::string> geometry{"--geometry", "1400x1100"};
    RgbImage visible = reference(geometry, 1400, 1100);
    RgbImage got = screenshot(geometry, false);
    ASSERT_EQ(1400, got.width);
    ASSERT_EQ(1100, got.height);
    ASSERT_GT(visible.width, 900);
    EXPECT_EQ("", difference(crop(got, visible.width, visible.height), visible));
    long off_screen_not_white = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            if (x < visible.width && y < visible.height) continue;
            size_t i = (static_cast<size_t>(y) * got.width + x) * 3;
            if (got.rgb[i] != 255 || got.rgb[i + 1] != 255 || got.rgb[i + 2] != 255) ++off_screen_not_white;
        }
    EXPECT_EQ(0, off_screen_not_white);
}

}  // namespace
