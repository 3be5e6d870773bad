// Shared by the widget drawing tests: one connection to the shared Xvfb for
// the whole test binary (the font and colour caches keep per-display entries
// for the life of the process), a pixmap cleared to a fence colour for each
// test, a style registry with the monitor's font, an X error handler that
// records every error, and pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/design.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "harness.h"

namespace drawtest {

inline std::vector<std::string>& x_errors() {
    static std::vector<std::string> errors;
    return errors;
}

inline int record_x_error(Display* dpy, XErrorEvent* ev) {
    char text[128] = "";
    XGetErrorText(dpy, ev->error_code, text, sizeof text);
    x_errors().push_back(std::string(text) + " (request " + std::to_string(ev->request_code) + ")");
    return 0;
}

inline Display* display() {
    static Display* dpy = [] {
        harness::shared_xvfb();  // sets DISPLAY
        Display* d = XOpenDisplay(nullptr);
        if (d) XSetErrorHandler(record_x_error);
        return d;
    }();
    return dpy;
}

// Colour of row k (of h rows) of a card whose gradient is based on `base`:
// lightened at the top, darkened at the bottom.
inline Srgb card_row(Srgb base, int k, int h) {
    Srgb top = xf::lightened(base), bottom = xf::darkened(base);
    double t = static_cast<double>(k) / (h - 1);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return Srgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}

inline bool same(Srgb a, Srgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

inline std::string str(Srgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A rectangle of pixels, for questions like "which colour is at (x, y)".
struct Box {
    int x1, y1, x2, y2;  // x2, y2 exclusive
};

constexpr Srgb kFence{255, 0, 255};  // a colour no widget here draws
constexpr Srgb kBg{230, 230, 230}, kAlt{90, 160, 90}, kBorder{10, 40, 120}, kFg{0, 0, 0};
constexpr int kWidth = 320, kHeight = 160;

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = display();
        ASSERT_NE(dpy_, nullptr) << "no X server";
        ASSERT_EQ(DefaultDepth(dpy_, DefaultScreen(dpy_)), 24);
        saved_design_ = xf::design_ref();
        saved_theme_ = tn_theme_active_ref();
        unsetenv("TANSY_ROUNDED");
        x_errors().clear();
        screen_ = DefaultScreen(dpy_);
        pix_ = XCreatePixmap(dpy_, RootWindow(dpy_, screen_), kWidth, kHeight, 24);
        gc_ = XCreateGC(dpy_, pix_, 0, nullptr);
        clear();
        registry_.display = dpy_;
        registry_.window = pix_;
        registry_.screen = screen_;
        registry_.gc = gc_;
    }

    void TearDown() override {
        XSync(dpy_, False);
        EXPECT_TRUE(x_errors().empty()) << "X errors: " << (x_errors().empty() ? "" : x_errors()[0]);
        XFreeGC(dpy_, gc_);
        XFreePixmap(dpy_, pix_);
        XSync(dpy_, False);
        xf::design_ref() = saved_design_;
        tn_theme_active_ref() = saved_theme_;
    }

    // The monitor's style font; the colours are the test's own.
    void add_style(int radius = 6, Srgb bg = kBg, Srgb alt = kAlt, Srgb border = kBorder, Srgb fg = kFg) {
        registry_.add_style_ex("default", bg, alt, border, fg, radius, 1, "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(registry_.styles.size(), 1u);
        ASSERT_NE(registry_.styles[0].font, nullptr);
    }

    // The card look, as start-up applies a theme.
    void use_theme(const char* id) {
        tn_theme_active_ref() = find_theme(id);
        tn_apply_design(tn_theme_active_ref());
    }

    void clear(Srgb c = kFence) {
        XSetForeground(dpy_, gc_, xf::alloc_color_cached(dpy_, screen_, c));
        XFillRectangle(dpy_, pix_, gc_, 0, 0, kWidth, kHeight);
    }

    // Reads the whole pixmap back; call after drawing.
    void grab() {
        XSync(dpy_, False);
        XImage* img = XGetImage(dpy_, pix_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        pixels_.assign(static_cast<size_t>(kWidth) * kHeight, Srgb{});
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                pixels_[static_cast<size_t>(y) * kWidth + x] =
                    Srgb{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
            }
        }
        XDestroyImage(img);
    }

    Srgb at(int x, int y) const { return pixels_[static_cast<size_t>(y) * kWidth + x]; }

    // Pixels of colour c inside the box.
    int count(Srgb c, Box b) const {
        int n = 0;
        for (int y = b.y1; y < b.y2; ++y)
            for (int x = b.x1; x < b.x2; ++x) n += same(at(x, y), c);
        return n;
    }

    // Pixels of colour c outside the box.
    int count_outside(Srgb c, Box b) const { return count(c, Box{0, 0, kWidth, kHeight}) - count(c, b); }

    // The smallest box holding every pixel of colour c; empty when none.
    Box bounds(Srgb c) const {
        Box b{kWidth, kHeight, 0, 0};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!same(at(x, y), c)) continue;
                b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x + 1), b.y2 = std::max(b.y2, y + 1);
            }
        }
        return b;
    }

    Display* dpy_ = nullptr;
    int screen_ = 0;
    Pixmap pix_ = 0;
    GC gc_ = nullptr;
    SStyle_Manager registry_{};
    std::vector<Srgb> pixels_;

private:
    xf::Design saved_design_;
    const TnTheme* saved_theme_ = nullptr;
};

}  // namespace drawtest
