// tn_screenshot_window against windows of the harness's X server: the file
// libpng reads back equals what was drawn, a black window is captured again
// and finally refused, and a window that cannot be read is reported.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "draw/x_errors.h"
#include "framework/screenshot.h"
#include "harness.h"
#include "image_util.h"

using harness::RgbImage;
using harness::TempDir;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 200;

// A window on the shared server, mapped, its own connection and GC.
class TestWindow {
public:
    explicit TestWindow(unsigned long background) {
        harness::shared_xvfb();
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return;
        xf::install_x_error_handler();
        int s = DefaultScreen(dpy_);
        win_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, s), 10, 10, kW, kH, 0, 0, background);
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    }
    ~TestWindow() {
        if (!dpy_) return;
        XFreeGC(dpy_, gc_);
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    Display* dpy() const { return dpy_; }
    Window win() const { return win_; }

    // Maps the window and waits until the server shows it.
    void map() {
        XSelectInput(dpy_, win_, ExposureMask);
        XMapWindow(dpy_, win_);
        XEvent ev;
        XWindowEvent(dpy_, win_, ExposureMask, &ev);
    }
    void fill(unsigned long rgb, int x, int y, int w, int h) {
        XSetForeground(dpy_, gc_, rgb);  // TrueColor 24: the pixel is 0xRRGGBB
        XFillRectangle(dpy_, win_, gc_, x, y, unsigned(w), unsigned(h));
        XSync(dpy_, False);
    }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
    GC gc_ = nullptr;
};

// Blue field, a red block top left, a green bar along the bottom right and a
// one-pixel white dot at (kW - 1, 0): nothing survives a flip or a swap.
void draw_pattern(TestWindow& w) {
    w.fill(0x0000c0, 0, 0, kW, kH);
    w.fill(0xff0000, 0, 0, 60, 40);
    w.fill(0x00ff00, kW / 2, kH - 20, kW / 2, 20);
    w.fill(0xffffff, kW - 1, 0, 1, 1);
}

const uint8_t* pixel(const RgbImage& img, int x, int y) { return &img.rgb[(size_t(y) * img.width + x) * 3]; }

bool is_rgb(const uint8_t* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; }

TEST(ScreenshotWindow, FileHoldsTheWindowsPixels) {
    TestWindow w(0x000000);
    ASSERT_TRUE(w.ok());
    w.map();
    draw_pattern(w);
    TempDir dir;
    const std::string path = dir.file("shots/one.png");
    std::string error;
    ASSERT_TRUE(tn_screenshot_window(w.dpy(), w.win(), 0, 0, path, error)) << error;

    RgbImage png, live;
    ASSERT_TRUE(harness::decode_png(path, png, error)) << error;
    ASSERT_EQ(png.width, kW);
    ASSERT_EQ(png.height, kH);
    EXPECT_TRUE(is_rgb(pixel(png, 0, 0), 255, 0, 0)) << "red block top left";
    EXPECT_TRUE(is_rgb(pixel(png, kW - 1, 0), 255, 255, 255)) << "white dot top right";
    EXPECT_TRUE(is_rgb(pixel(png, kW - 2, 0), 0, 0, 0xc0)) << "blue field";
    EXPECT_TRUE(is_rgb(pixel(png, kW - 1, kH - 1), 0, 255, 0)) << "green bar bottom right";
    EXPECT_TRUE(is_rgb(pixel(png, 0, kH - 1), 0, 0, 0xc0)) << "blue bottom left";
    ASSERT_TRUE(harness::capture_window(w.dpy(), w.win(), live));
    EXPECT_TRUE(png == live) << "the file differs from the window";
}

TEST(ScreenshotWindow, AllBlackWindowIsRefusedAfterThreeCaptures) {
    TestWindow w(0x000000);
    ASSERT_TRUE(w.ok());
    w.map();
    TempDir dir;
    const std::string path = dir.file("black.png");
    std::string error;
    auto t0 = Clock::now();
    EXPECT_FALSE(tn_screenshot_window(w.dpy(), w.win(), 0, 0, path, error));
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(error, "screenshot is solid black after retries");
    EXPECT_GE(took, 0.9) << "three captures, each after a 300 ms pause";
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScreenshotWindow, WindowDrawnDuringTheRetriesIsCaptured) {
    TestWindow w(0x000000);
    ASSERT_TRUE(w.ok());
    w.map();
    // Another client draws while the first capture's black result is retried.
    std::thread painter([&w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        Display* other = XOpenDisplay(nullptr);
        if (!other) return;
        GC gc = XCreateGC(other, w.win(), 0, nullptr);
        XSetForeground(other, gc, 0x123456);
        XFillRectangle(other, w.win(), gc, 0, 0, kW, kH);
        XFreeGC(other, gc);
        XCloseDisplay(other);
    });
    TempDir dir;
    const std::string path = dir.file("late.png");
    std::string error;
    auto t0 = Clock::now();
    bool ok = tn_screenshot_window(w.dpy(), w.win(), 0, 0, path, error);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    painter.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_GE(took, 0.6) << "the first capture was black, a second one was needed";
    RgbImage png;
    ASSERT_TRUE(harness::decode_png(path, png, error)) << error;
    EXPECT_TRUE(is_rgb(pixel(png, kW / 2, kH / 2), 0x12, 0x34, 0x56));
}

TEST(ScreenshotWindow, FailuresAreReportedWithTheirTexts) {
    TestWindow w(0xffffff);
    ASSERT_TRUE(w.ok());
    TempDir dir;
    std::string error;
    // Not mapped: the server refuses to read it back.
    EXPECT_FALSE(tn_screenshot_window(w.dpy(), w.win(), 0, 0, dir.file("unmapped.png"), error));
    EXPECT_EQ(error, "XGetImage failed");
    EXPECT_FALSE(fs::exists(dir.file("unmapped.png")));

    w.map();
    fs::create_directory(dir.file("taken"));
    error.clear();
    EXPECT_FALSE(tn_screenshot_window(w.dpy(), w.win(), 0, 0, dir.file("taken"), error));
    EXPECT_EQ(error, "cannot write screenshot " + dir.file("taken"));
    error.clear();
    EXPECT_FALSE(tn_screenshot_window(w.dpy(), w.win(), 0, 0, "/dev/full", error));
    EXPECT_EQ(error, "cannot write screenshot /dev/full");
}

// The largest difference one step of the visual's channels makes in 0..255:
// 0 for 8-bit channels, 255 / 31 for the 5-bit channels of a 16-bit server.
int channel_step(const Visual* v) {
    auto bits = [](unsigned long mask) {
        int n = 0;
        for (; mask; mask >>= 1) n += int(mask & 1);
        return n;
    };
    const int b = v->c_class == TrueColor || v->c_class == DirectColor
                      ? std::min({bits(v->red_mask), bits(v->green_mask), bits(v->blue_mask)})
                      : v->bits_per_rgb;
    return b >= 8 ? 0 : (255 + (1 << b) - 2) / ((1 << b) - 1);
}

// Servers of depth 24 and 16 (TrueColor with other masks) and 8 (PseudoColor,
// pixels index the colour map): stripes of allocated colours come out of the
// screenshot within one step of the colour asked for.
TEST(ScreenshotDepth, ColoursComeThroughTheVisual) {
    struct Colour {
        int r, g, b;
    };
    const Colour colours[] = {{0x2e, 0x34, 0x40}, {0x88, 0xc0, 0xd0}, {0xff, 0, 0}, {0, 0xff, 0},
                              {0, 0, 0xff},       {0xff, 0xff, 0xff}, {0xeb, 0xcb, 0x8b}};
    const int n = int(sizeof colours / sizeof colours[0]);
    for (int depth : {24, 16, 8}) {
        harness::Xvfb x(640, 480, depth);
        ASSERT_TRUE(x.ok()) << depth;
        Display* dpy = XOpenDisplay(x.display().c_str());
        ASSERT_NE(dpy, nullptr) << depth;
        const int s = DefaultScreen(dpy);
        ASSERT_EQ(DefaultDepth(dpy, s), depth);
        Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, s), 0, 0, 35 * n, 40, 0, 0, BlackPixel(dpy, s));
        GC gc = XCreateGC(dpy, win, 0, nullptr);
        XSelectInput(dpy, win, ExposureMask);
        XMapWindow(dpy, win);
        XEvent ev;
        XWindowEvent(dpy, win, ExposureMask, &ev);
        for (int i = 0; i < n; ++i) {
            XColor c{};
            c.red = static_cast<unsigned short>(colours[i].r * 257);
            c.green = static_cast<unsigned short>(colours[i].g * 257);
            c.blue = static_cast<unsigned short>(colours[i].b * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            ASSERT_TRUE(XAllocColor(dpy, DefaultColormap(dpy, s), &c)) << depth;
            XSetForeground(dpy, gc, c.pixel);
            XFillRectangle(dpy, win, gc, 35 * i, 0, 35, 40);
        }
        XSync(dpy, False);
        TempDir dir;
        const std::string path = dir.file("depth.png");
        std::string error;
        ASSERT_TRUE(tn_screenshot_window(dpy, win, 0, 0, path, error)) << depth << ": " << error;
        const int step = channel_step(DefaultVisual(dpy, s));
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
        RgbImage png;
        ASSERT_TRUE(harness::decode_png(path, png, error)) << error;
        ASSERT_EQ(png.width, 35 * n);
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = pixel(png, 35 * i + 17, 20);
            const int want[3] = {colours[i].r, colours[i].g, colours[i].b};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LE(std::abs(int(p[ch]) - want[ch]), step)
                    << "depth " << depth << ", colour " << i << ", channel " << ch << ": " << int(p[ch]) << " for "
                    << want[ch];
        }
    }
}

}  // namespace
