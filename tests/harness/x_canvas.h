// A mapped window on the shared Xvfb to draw into and read back, for pixel
// tests of the drawing primitives. X errors are counted instead of ending
// the test binary, so a test can assert that drawing caused none.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

struct XErrorLog {
    int count = 0;
    unsigned char last_request = 0;
    unsigned char last_code = 0;
};

inline XErrorLog& x_error_log() {
    static XErrorLog log;
    return log;
}

inline int record_x_error(Display*, XErrorEvent* ev) {
    XErrorLog& log = x_error_log();
    ++log.count;
    log.last_request = ev->request_code;
    log.last_code = ev->error_code;
    return 0;
}

// Pixels of a read-back, 0x00RRGGBB, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> words;
    uint32_t at(int x, int y) const { return words[static_cast<size_t>(y) * width + x]; }
};

inline std::string hex6(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", v & 0xffffffu);
    return buf;
}

class XCanvas : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 300;

    void SetUp() override {
        ASSERT_TRUE(shared_xvfb().ok());
        dpy_ = XOpenDisplay(shared_xvfb().display().c_str());
        ASSERT_NE(dpy_, nullptr);
        XSetErrorHandler(record_x_error);
        x_error_log() = {};
        win_ = make_window(0, 0, kWidth, kHeight, true);
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    }

    void TearDown() override {
        if (!dpy_) return;
        XFreeGC(dpy_, gc_);
        XCloseDisplay(dpy_);
    }

    // A plain window; when `mapped`, waits until it is viewable.
    Window make_window(int x, int y, int w, int h, bool mapped) {
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        Window w_id = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        if (mapped) {
            XSelectInput(dpy_, w_id, ExposureMask);
            XMapWindow(dpy_, w_id);
            XEvent ev;
            XWindowEvent(dpy_, w_id, ExposureMask, &ev);
        }
        return w_id;
    }

    void fill(Drawable d, uint32_t color, int x, int y, int w, int h) {
        XSetForeground(dpy_, gc_, color);
        XFillRectangle(dpy_, d, gc_, x, y, w, h);
    }
    void fill_window(uint32_t color) { fill(win_, color, 0, 0, kWidth, kHeight); }

    // Reads a rectangle of a drawable; empty when the read fails.
    Pixels read(Drawable d, int x, int y, int w, int h) {
        Pixels p;
        XSync(dpy_, False);
        XImage* img = XGetImage(dpy_, d, x, y, w, h, AllPlanes, ZPixmap);
        if (!img) return p;
        p.width = w;
        p.height = h;
        p.words.resize(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) p.words[static_cast<size_t>(r) * w + c] = XGetPixel(img, c, r) & 0xffffff;
        XDestroyImage(img);
        return p;
    }
    Pixels read_window() { return read(win_, 0, 0, kWidth, kHeight); }

    // Counts pixels outside [x1, x2) x [y1, y2) that differ from `fence`.
    static int fence_breaks(const Pixels& p, uint32_t fence, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if ((x < x1 || x >= x2 || y < y1 || y >= y2) && p.at(x, y) != fence) ++n;
        return n;
    }

    int x_errors() {
        XSync(dpy_, False);
        return x_error_log().count;
    }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    GC gc_ = nullptr;
};

}  // namespace harness
