// The pixel tests' drawing surface on the harness's Xvfb: one connection for
// the whole test program, a pixmap or a mapped window with its own GC and
// style registry, one log of X errors (recorded, not fatal), and the
// read-back with the questions the tests ask of it: the colour at a point,
// how many pixels of a colour lie inside or outside a box, the box around a
// colour, and the pixels that broke a fence of one colour.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/style.h"
#include "draw/style_manager.h"
#include "harness.h"

namespace harness {

// Every X error since the last start(), one "<text> (request N)" line each.
class XErrorLog {
public:
    // Clears the log and makes it the process's X error handler.
    static void start() {
        lines().clear();
        XSetErrorHandler(&XErrorLog::record);
    }
    // The errors so far, after a round trip that flushes `dpy`'s requests.
    static std::vector<std::string> seen(Display* dpy) {
        XSync(dpy, False);
        return lines();
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> list;
        return list;
    }
    static int record(Display* dpy, XErrorEvent* ev) {
        char text[128] = "";
        XGetErrorText(dpy, ev->error_code, text, sizeof text);
        lines().push_back(std::string(text) + " (request " + std::to_string(ev->request_code) + ")");
        return 0;
    }
};

// One connection for the whole test program, never closed: the colour and
// font caches key on the display pointer, which a new connection could
// reuse. Null without an X server.
inline Display* pixel_display() {
    static Display* dpy = [] {
        if (!shared_xvfb().ok()) return static_cast<Display*>(nullptr);
        return XOpenDisplay(shared_xvfb().display().c_str());
    }();
    return dpy;
}

// Colours as the 24-bit TrueColor pixels of the harness's Xvfb: 0xRRGGBB.
inline uint32_t rgb(Srgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }
inline Srgb srgb(uint32_t p) { return Srgb{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }
inline bool same(Srgb a, Srgb b) { return a == b; }
inline std::string str(Srgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}
inline std::string hex6(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", v & 0xffffffu);
    return buf;
}

// A rectangle of pixels; x2 and y2 are exclusive.
struct Box {
    int x1, y1, x2, y2;
};

// Pixels read back, 0xRRGGBB, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> words;

    bool empty() const { return words.empty(); }
    uint32_t at(int x, int y) const { return words[static_cast<size_t>(y) * width + x]; }
    // The same, with ~0 for a point outside the image (or no image).
    uint32_t pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height || empty()) return ~0u;
        return at(x, y);
    }
    // Pixels of colour c inside the box.
    int count(uint32_t c, Box b) const {
        int n = 0;
        for (int y = std::max(b.y1, 0); y < std::min(b.y2, height); ++y)
            for (int x = std::max(b.x1, 0); x < std::min(b.x2, width); ++x) n += at(x, y) == c;
        return n;
    }
    // Pixels of colour c outside the box.
    int count_outside(uint32_t c, Box b) const { return count(c, Box{0, 0, width, height}) - count(c, b); }
    // The smallest box holding every pixel of colour c; empty (x1 >= x2) when none.
    Box bounds(uint32_t c) const {
        Box b{width, height, 0, 0};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (at(x, y) != c) continue;
                b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x + 1), b.y2 = std::max(b.y2, y + 1);
            }
        }
        return b;
    }
    // Pixels outside `keep` that differ from the fence colour; an empty
    // `keep` asks about the whole image.
    int fence_breaks(uint32_t fence, Box keep = Box{0, 0, 0, 0}) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x < keep.x1 || x >= keep.x2 || y < keep.y1 || y >= keep.y2) && at(x, y) != fence) ++n;
        return n;
    }
};

// A width x height surface on pixel_display(): a pixmap of the screen's
// depth, or a mapped override-redirect window at (0, 0). It starts the X
// error log; everything it made is freed with it.
class PixelSurface {
public:
    enum class Kind { pixmap, window };

    PixelSurface(int width, int height, Kind kind = Kind::pixmap) : width_(width), height_(height) {
        dpy_ = pixel_display();
        if (!dpy_) return;
        XErrorLog::start();
        screen_ = DefaultScreen(dpy_);
        if (kind == Kind::window) {
            drawable_ = make_window(0, 0, width, height, true);
        } else {
            pixmap_ = XCreatePixmap(dpy_, RootWindow(dpy_, screen_), unsigned(width), unsigned(height),
                                    unsigned(DefaultDepth(dpy_, screen_)));
            drawable_ = pixmap_;
        }
        gc_ = XCreateGC(dpy_, drawable_, 0, nullptr);
        styles_.display = dpy_;
        styles_.window = drawable_;
        styles_.screen = screen_;
        styles_.gc = gc_;
    }
    PixelSurface(const PixelSurface&) = delete;
    PixelSurface& operator=(const PixelSurface&) = delete;
    ~PixelSurface() {
        if (!dpy_) return;
        XFreeGC(dpy_, gc_);
        if (pixmap_) XFreePixmap(dpy_, pixmap_);
        for (Window w : windows_) XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
    }

    bool ok() const { return dpy_ != nullptr; }
    Display* display() const { return dpy_; }
    int screen() const { return screen_; }
    Drawable drawable() const { return drawable_; }
    GC gc() const { return gc_; }
    SStyle_Manager* styles() { return &styles_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // One more plain window, black, freed with the surface; when `mapped`,
    // waits until it is viewable.
    Window make_window(int x, int y, int w, int h, bool mapped) {
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        Window id = XCreateWindow(dpy_, RootWindow(dpy_, screen_), x, y, unsigned(w), unsigned(h), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                  &attrs);
        windows_.push_back(id);
        if (mapped) {
            XSelectInput(dpy_, id, ExposureMask);
            XMapWindow(dpy_, id);
            XEvent ev;
            XWindowEvent(dpy_, id, ExposureMask, &ev);
        }
        return id;
    }

    // A style named "default" with the fixed font; by default a light panel
    // with dark text.
    void add_style(int radius = 6, Srgb bg = {246, 248, 250}, Srgb alt = {220, 224, 230},
                   Srgb border = {120, 120, 120}, Srgb fg = {20, 20, 20}) {
        if (!dpy_) return;
        styles_.add_style_ex("default", bg, alt, border, fg, radius, 1, "-misc-fixed-medium-r-normal--13-*");
    }

    // Fills a rectangle of `d` (or the whole surface) with the pixel 0xRRGGBB.
    void fill(Drawable d, uint32_t color, int x, int y, int w, int h) {
        XSetForeground(dpy_, gc_, color);
        XFillRectangle(dpy_, d, gc_, x, y, unsigned(w), unsigned(h));
    }
    void fill(uint32_t color) { fill(drawable_, color, 0, 0, width_, height_); }

    // Reads a rectangle of a drawable after a round trip; empty on failure.
    Pixels read(Drawable d, int x, int y, int w, int h) {
        Pixels p;
        XSync(dpy_, False);
        XImage* img = XGetImage(dpy_, d, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!img) return p;
        p.width = w;
        p.height = h;
        p.words.resize(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) p.words[static_cast<size_t>(r) * w + c] = XGetPixel(img, c, r) & 0xffffff;
        XDestroyImage(img);
        return p;
    }
    Pixels read() { return read(drawable_, 0, 0, width_, height_); }

    // Reads the whole surface into grabbed(), which pixel() answers from.
    const Pixels& grab() {
        grabbed_ = read();
        return grabbed_;
    }
    const Pixels& grabbed() const { return grabbed_; }
    uint32_t pixel(int x, int y) const { return grabbed_.pixel(x, y); }

    // The X errors seen since the surface was made (or the log restarted).
    std::vector<std::string> errors() const { return XErrorLog::seen(dpy_); }

private:
    int width_, height_;
    Display* dpy_ = nullptr;
    int screen_ = 0;
    Pixmap pixmap_ = 0;
    Drawable drawable_ = 0;
    GC gc_ = nullptr;
    SStyle_Manager styles_{};
    std::vector<Window> windows_;
    Pixels grabbed_;
};

// A test on a mapped window of the surface, for the drawing primitives that
// read back what is under them.
class WindowSurfaceTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 300;

    void SetUp() override { ASSERT_TRUE(surface_.ok()) << "no X server"; }

    Pixels read_window() { return surface_.read(); }
    void fill_window(uint32_t color) { surface_.fill(color); }
    int x_errors() { return static_cast<int>(surface_.errors().size()); }

    PixelSurface surface_{kWidth, kHeight, PixelSurface::Kind::window};
    Display* dpy_ = surface_.display();
    Window win_ = surface_.drawable();
    GC gc_ = surface_.gc();
};

}  // namespace harness
