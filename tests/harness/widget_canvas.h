// A drawing surface for widget tests on the shared Xvfb: a pixmap of the
// screen's depth with its own GC and style registry, read back pixel by
// pixel, and an X error handler that records every error instead of exiting.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "draw/design.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "harness.h"

namespace harness {

// Every X error seen since the last clear(), as "request N error M" texts.
class XErrorLog {
public:
    static std::vector<std::string>& errors() {
        static std::vector<std::string> list;
        return list;
    }
    static void install() { XSetErrorHandler(&XErrorLog::record); }

private:
    static int record(Display*, XErrorEvent* ev) {
        errors().push_back("request " + std::to_string(ev->request_code) + " error " +
                           std::to_string(ev->error_code));
        return 0;
    }
};

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        dpy_ = shared_display();
        if (!dpy_) return;
        XErrorLog::errors().clear();
        screen_ = DefaultScreen(dpy_);
        pixmap_ = XCreatePixmap(dpy_, RootWindow(dpy_, screen_), unsigned(width), unsigned(height),
                                unsigned(DefaultDepth(dpy_, screen_)));
        gc_ = XCreateGC(dpy_, pixmap_, 0, nullptr);
        styles_.display = dpy_;
        styles_.window = pixmap_;
        styles_.screen = screen_;
        styles_.gc = gc_;
        add_default_style();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        if (!dpy_) return;
        if (image_) XDestroyImage(image_);
        XFreeGC(dpy_, gc_);
        XFreePixmap(dpy_, pixmap_);
    }

    // One connection for the whole test program, never closed: the colour
    // and font caches key on the display pointer, which a new connection
    // could reuse.
    static Display* shared_display() {
        static Display* dpy = [] {
            Display* d = XOpenDisplay(shared_xvfb().display().c_str());
            if (!d) return d;
            XErrorLog::install();
            return d;
        }();
        return dpy;
    }

    bool ok() const { return dpy_ != nullptr; }
    Display* display() const { return dpy_; }
    int screen() const { return screen_; }
    Pixmap pixmap() const { return pixmap_; }
    GC gc() const { return gc_; }
    SStyle_Manager* styles() { return &styles_; }

private:
    // The style every test draws with: light panel, dark text, the fixed font.
    void add_default_style() {
        styles_.add_style_ex("default", {246, 248, 250}, {220, 224, 230}, {120, 120, 120}, {20, 20, 20}, 6, 1,
                             "-misc-fixed-medium-r-normal--13-*");
    }

public:
    // Fills the whole surface with one colour (the fence around a widget).
    void fill(unsigned long rgb) {
        XSetForeground(dpy_, gc_, rgb);
        XFillRectangle(dpy_, pixmap_, gc_, 0, 0, unsigned(width_), unsigned(height_));
    }

    // Reads the surface back; pixel() then answers from that copy.
    void grab() {
        XSync(dpy_, False);
        if (image_) XDestroyImage(image_);
        image_ = XGetImage(dpy_, pixmap_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
    }

    // 0xRRGGBB of a pixel of the last grab (TrueColor, 24 bits).
    unsigned long pixel(int x, int y) const {
        if (!image_ || x < 0 || y < 0 || x >= width_ || y >= height_) return ~0ul;
        return XGetPixel(image_, x, y) & 0xffffff;
    }

    // The X errors seen so far, after a round trip.
    std::vector<std::string> errors() {
        XSync(dpy_, False);
        return XErrorLog::errors();
    }

private:
    int width_, height_;
    Display* dpy_ = nullptr;
    int screen_ = 0;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    SStyle_Manager styles_;
    XImage* image_ = nullptr;
};

// Makes a theme active and applies its design for the life of the object, as
// start-up does with --theme; afterwards the plain look is back.
class ThemeScope {
public:
    explicit ThemeScope(const char* id) {
        tn_theme_active_ref() = find_theme(id);
        tn_apply_design(tn_theme_active_ref());
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;
    ~ThemeScope() {
        tn_theme_active_ref() = nullptr;
        xf::design_ref() = xf::Design();
    }
};

inline unsigned long rgb(Srgb c) { return unsigned(c.r) << 16 | unsigned(c.g) << 8 | unsigned(c.b); }

}  // namespace harness
