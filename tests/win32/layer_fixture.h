// Small helpers for the layer tests: the open display, pixel reads through
// XGetImage, "fence" comparisons of a drawable against an expected pixel set,
// and the Win32 handle of a layer window found by its title.
#pragma once

#include <windows.h>  // before the X headers, whose macros would break it

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wtest.h"

namespace fixture {

inline Display* display() { return XOpenDisplay(nullptr); }

// Every pixel of a drawable's w x h area, row-major.
inline std::vector<uint32_t> pixels(Drawable d, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * h, 0xdeadbeef);
    XImage* image = XGetImage(display(), d, 0, 0, unsigned(w), unsigned(h), ~0ul, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = uint32_t(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

inline uint32_t pixel_at(Drawable d, int x, int y) {
    XImage* image = XGetImage(display(), d, x, y, 1, 1, ~0ul, ZPixmap);
    if (!image) return 0xdeadbeef;
    uint32_t p = uint32_t(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return p;
}

// Checks that exactly the pixels `inside` accepts have colour `ink` and all
// others `fence`; reports the first few mismatches under `row`.
inline bool fence_check(Drawable d, int w, int h, uint32_t ink, uint32_t fence,
                        const std::function<bool(int, int)>& inside, const std::string& row) {
    std::vector<uint32_t> px = pixels(d, w, h);
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t want = inside(x, y) ? ink : fence;
            uint32_t got = px[size_t(y) * w + x];
            if (got == want) continue;
            if (++bad <= 3)
                wtest::fail(row, "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                                     std::to_string(got) + ", want " + std::to_string(want),
                            __FILE__, __LINE__);
        }
    return bad == 0;
}

// A fresh pixmap filled with `fill` through its own GC.
inline Pixmap canvas(int w, int h, unsigned long fill) {
    Pixmap p = XCreatePixmap(display(), 1, unsigned(w), unsigned(h), 32);
    GC gc = XCreateGC(display(), p, 0, nullptr);
    XSetForeground(display(), gc, fill);
    XFillRectangle(display(), p, gc, 0, 0, unsigned(w), unsigned(h));
    XFreeGC(display(), gc);
    return p;
}

inline HWND hwnd_of_title(const char* title) {
    wchar_t wide[128];
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 128);
    return FindWindowW(L"TansyXWin32", wide);
}

// A mapped window with a unique title, its events selected by `mask`.
inline Window window(const char* title, int w, int h, long mask, HWND* hwnd_out) {
    Window win = XCreateSimpleWindow(display(), 1, 40, 40, unsigned(w), unsigned(h), 1, 0, 0xffffff);
    XStoreName(display(), win, title);
    XSelectInput(display(), win, mask);
    XMapWindow(display(), win);
    XSync(display(), True);  // start from an empty queue
    if (hwnd_out) *hwnd_out = hwnd_of_title(title);
    return win;
}

inline std::vector<XEvent> drain() {
    std::vector<XEvent> out;
    while (XPending(display()) > 0) {
        XEvent ev;
        XNextEvent(display(), &ev);
        out.push_back(ev);
    }
    return out;
}

}  // namespace fixture
