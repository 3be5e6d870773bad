// Frames: a window's picture is composed off-screen in its back buffer (the
// retained scene's pixmap, of the window's size and depth) and shown with
// one copy to the window and one flush, so no half-drawn frame is ever
// visible. While a frame is being composed, widgets draw into
// frame_target(window) instead of the window itself.
//
// A partial frame composes again only some rectangles ("parts") of the last
// whole frame: the shared GC is clipped to them, they are cleared to the
// window background, every widget whose padded box meets them is drawn
// again in the usual order, and only they are copied to the window. Their
// pixels are those a whole frame would have.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "draw/design.h"
#include "draw/render_mode.h"

namespace xf {

// The frame being composed; window 0 means none.
struct Frame {
    Window window = 0;
    Pixmap target = 0;               // the back buffer it is composed in
    GC gc = nullptr;                 // the GC clipped to the parts
    bool partial = false;            // false: the whole buffer is composed
    std::vector<XRectangle> parts;   // what is composed and shown
};

inline Frame& frame_state() {
    static Frame frame;
    return frame;
}

// Where widgets of `window` draw: its back buffer while a frame of it is
// being composed, the window itself otherwise.
inline Drawable frame_target(Window window) {
    const Frame& frame = frame_state();
    return frame.window && frame.window == window ? frame.target : window;
}

// True while a frame is composed in drawable `d`.
inline bool frame_composing(Drawable d) {
    const Frame& frame = frame_state();
    return frame.window && frame.target == d;
}

// How far a widget may paint outside its box: the shadow of a card and the
// outline drawn on the box's far edges.
inline int frame_widget_pad() {
    const Design& d = design_ref();
    int shadow = rounded_enabled() ? std::abs(d.shadow_dy) + d.shadow_blur + 2 : 0;
    return shadow + 2;
}

namespace frame_detail {

inline bool meets(const XRectangle& r, long x1, long y1, long x2, long y2) {
    return x1 < r.x + static_cast<long>(r.width) && r.x < x2 && y1 < r.y + static_cast<long>(r.height) && r.y < y2;
}

// `r` clipped to a w x h buffer; false when nothing of it is left.
inline bool clip_to(XRectangle& r, int w, int h) {
    long x1 = std::max<long>(r.x, 0), y1 = std::max<long>(r.y, 0);
    long x2 = std::min<long>(static_cast<long>(r.x) + r.width, w);
    long y2 = std::min<long>(static_cast<long>(r.y) + r.height, h);
    if (x2 <= x1 || y2 <= y1) return false;
    r = {static_cast<short>(x1), static_cast<short>(y1), static_cast<unsigned short>(x2 - x1),
         static_cast<unsigned short>(y2 - y1)};
    return true;
}

// `r` less `cut`: up to four rectangles that cover the rest of `r`.
inline void subtract(const XRectangle& r, const XRectangle& cut, std::vector<XRectangle>& out) {
    long rx1 = r.x, ry1 = r.y, rx2 = rx1 + r.width, ry2 = ry1 + r.height;
    long cx1 = std::max<long>(cut.x, rx1), cy1 = std::max<long>(cut.y, ry1);
    long cx2 = std::min<long>(cut.x + static_cast<long>(cut.width), rx2);
    long cy2 = std::min<long>(cut.y + static_cast<long>(cut.height), ry2);
    if (cx2 <= cx1 || cy2 <= cy1) {
        out.push_back(r);
        return;
    }
    auto rect = [](long x1, long y1, long x2, long y2) {
        return XRectangle{static_cast<short>(x1), static_cast<short>(y1), static_cast<unsigned short>(x2 - x1),
                          static_cast<unsigned short>(y2 - y1)};
    };
    if (cy1 > ry1) out.push_back(rect(rx1, ry1, rx2, cy1));
    if (ry2 > cy2) out.push_back(rect(rx1, cy2, rx2, ry2));
    if (cx1 > rx1) out.push_back(rect(rx1, cy1, cx1, cy2));
    if (rx2 > cx2) out.push_back(rect(cx2, cy1, rx2, cy2));
}

// The same area as `parts`, in rectangles that do not overlap: a card
// blends its shadow into what is there, so no pixel may be drawn twice.
inline std::vector<XRectangle> disjoint(const std::vector<XRectangle>& parts) {
    std::vector<XRectangle> out;
    for (const XRectangle& p : parts) {
        std::vector<XRectangle> rest{p};
        for (const XRectangle& taken : out) {
            std::vector<XRectangle> next;
            for (const XRectangle& r : rest) subtract(r, taken, next);
            rest.swap(next);
        }
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

// The back buffer of `window` at w x h, made (again) when there is none or
// its size changed; a new buffer holds no frame yet.
inline bool fit_back_buffer(Display* dpy, Window window, int w, int h) {
    RetainedScene& scene = retained_scene();
    if (window != scene.window) {
        scene.valid = false;
        scene.window = window;
    }
    if (scene.snapshot && scene.width == w && scene.height == h) return true;
    if (scene.snapshot) XFreePixmap(dpy, scene.snapshot);
    XWindowAttributes attrs;
    int depth = XGetWindowAttributes(dpy, window, &attrs) ? attrs.depth : DefaultDepth(dpy, DefaultScreen(dpy));
    scene.snapshot = XCreatePixmap(dpy, window, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                   static_cast<unsigned>(depth));
    scene.width = scene.snapshot ? w : 0;
    scene.height = scene.snapshot ? h : 0;
    scene.depth = depth;
    scene.valid = false;
    return scene.snapshot != 0;
}

}  // namespace frame_detail

// True when the box (x1, y1)-(x2, y2), padded by frame_widget_pad(), meets
// what the frame being composed draws; always true for a whole frame, and
// when no frame is being composed.
inline bool frame_touches(int x1, int y1, int x2, int y2) {
    const Frame& frame = frame_state();
    if (!frame.window || !frame.partial) return true;
    int pad = frame_widget_pad();
    for (const XRectangle& r : frame.parts)
        if (frame_detail::meets(r, long(x1) - pad, long(y1) - pad, long(x2) + pad + 1, long(y2) + pad + 1))
            return true;
    return false;
}

// The parts of the frame being composed in `d` that meet the rectangle
// [x1, x2) x [y1, y2); the rectangle itself when no frame is composed there.
inline std::vector<XRectangle> frame_parts_within(Drawable d, int x1, int y1, int x2, int y2) {
    std::vector<XRectangle> out;
    XRectangle whole{static_cast<short>(x1), static_cast<short>(y1), static_cast<unsigned short>(x2 - x1),
                     static_cast<unsigned short>(y2 - y1)};
    const Frame& frame = frame_state();
    if (!frame_composing(d) || !frame.partial) {
        out.push_back(whole);
        return out;
    }
    for (XRectangle r : frame.parts) {
        long rx1 = std::max<long>(r.x, x1), ry1 = std::max<long>(r.y, y1);
        long rx2 = std::min<long>(static_cast<long>(r.x) + r.width, x2);
        long ry2 = std::min<long>(static_cast<long>(r.y) + r.height, y2);
        if (rx2 <= rx1 || ry2 <= ry1) continue;
        out.push_back({static_cast<short>(rx1), static_cast<short>(ry1), static_cast<unsigned short>(rx2 - rx1),
                       static_cast<unsigned short>(ry2 - ry1)});
    }
    return out;
}

// Clips drawing with `gc` to `r`: within a partial frame composed with
// this GC, to the parts of `r` the frame composes. clip_end undoes it.
inline void clip_begin(Display* dpy, GC gc, const XRectangle& r) {
    const Frame& frame = frame_state();
    if (!frame.window || !frame.partial || frame.gc != gc) {
        XRectangle one = r;
        XSetClipRectangles(dpy, gc, 0, 0, &one, 1, Unsorted);
        return;
    }
    std::vector<XRectangle> within =
        frame_parts_within(frame.target, r.x, r.y, r.x + static_cast<int>(r.width), r.y + static_cast<int>(r.height));
    if (within.empty()) within.push_back({0, 0, 0, 0});  // nothing of r is composed
    XSetClipRectangles(dpy, gc, 0, 0, within.data(), static_cast<int>(within.size()), Unsorted);
}

// Back to the clip of the frame being composed, or none.
inline void clip_end(Display* dpy, GC gc) {
    Frame& frame = frame_state();
    if (frame.window && frame.partial && frame.gc == gc && !frame.parts.empty()) {
        XSetClipRectangles(dpy, gc, 0, 0, frame.parts.data(), static_cast<int>(frame.parts.size()), Unsorted);
        return;
    }
    XSetClipMask(dpy, gc, None);
}

// Sends what a widget drew on to the server, unless it drew into a frame
// being composed: frame_end shows and flushes the whole frame at once.
inline void flush_unless_composing(Display* dpy, Drawable d) {
    if (!frame_composing(d)) XFlush(dpy);
}

// Puts the GC state that drawing code changes and does not restore back to
// one fixed state, so that a widget draws the same pixels whichever widgets
// were drawn before it (a partial frame draws only some of them).
inline void frame_reset_gc(Display* dpy, GC gc) {
    XGCValues v;
    v.line_width = 1;
    v.line_style = LineSolid;
    XChangeGC(dpy, gc, GCLineWidth | GCLineStyle, &v);
}

// Starts a frame of `window` (w x h) under the display lock: whole when
// `parts` is empty or the back buffer holds no whole frame yet, else only
// the given rectangles. What is composed is cleared to `background`. False
// (and no frame, no lock held) when no back buffer can be made.
inline bool frame_begin(Display* dpy, Window window, GC gc, int w, int h, unsigned long background,
                        const std::vector<XRectangle>& parts = {}) {
    if (w < 1 || h < 1) return false;
    XLockDisplay(dpy);
    if (!frame_detail::fit_back_buffer(dpy, window, w, h)) {
        XUnlockDisplay(dpy);
        return false;
    }
    RetainedScene& scene = retained_scene();
    Frame& frame = frame_state();
    frame.parts.clear();
    frame.partial = scene.valid && !parts.empty();
    if (frame.partial) {
        for (XRectangle r : frame_detail::disjoint(parts))
            if (frame_detail::clip_to(r, w, h)) frame.parts.push_back(r);
    } else {
        frame.parts.push_back({0, 0, static_cast<unsigned short>(w), static_cast<unsigned short>(h)});
    }
    frame.window = window;
    frame.target = scene.snapshot;
    frame.gc = gc;
    // Copies from a pixmap are never obscured: no NoExpose event for each.
    XGCValues v;
    v.graphics_exposures = False;
    XChangeGC(dpy, gc, GCGraphicsExposures, &v);
    if (frame.partial && !frame.parts.empty())
        XSetClipRectangles(dpy, gc, 0, 0, frame.parts.data(), static_cast<int>(frame.parts.size()), Unsorted);
    XSetForeground(dpy, gc, background);
    if (!frame.parts.empty())
        XFillRectangles(dpy, frame.target, gc, frame.parts.data(), static_cast<int>(frame.parts.size()));
    return true;
}

// Ends the frame begun by frame_begin: shows what was composed with one copy
// per part (one for a whole frame) and one flush, and releases the lock.
inline void frame_end(Display* dpy) {
    Frame& frame = frame_state();
    if (!frame.window) return;
    if (frame.partial) XSetClipMask(dpy, frame.gc, None);
    for (const XRectangle& r : frame.parts)
        XCopyArea(dpy, frame.target, frame.window, frame.gc, r.x, r.y, r.width, r.height, r.x, r.y);
    XFlush(dpy);
    retained_scene().valid = true;
    frame.window = 0;
    frame.parts.clear();
    XUnlockDisplay(dpy);
}

// The back buffer of `window` when it holds a whole frame, with its size;
// 0 otherwise. The caller holds the display lock, so the frame is whole.
inline Pixmap frame_picture(Window window, int& width, int& height) {
    const RetainedScene& scene = retained_scene();
    if (!scene.valid || !scene.snapshot || scene.window != window) return 0;
    width = scene.width;
    height = scene.height;
    return scene.snapshot;
}

}  // namespace xf
