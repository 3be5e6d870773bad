// Frames: what a window shows is composed off-screen in its back buffer (the
// retained scene's pixmap, of the window's size and depth, render_mode.h)
// and shown with one copy to the window and one flush, so no half-drawn
// frame is ever visible. While a frame is being composed, widgets draw into
// canvas_of(window), the back buffer, instead of the window itself.
//
// A partial frame composes again only some rectangles ("parts") of the last
// whole frame: the shared GC is clipped to them, they are cleared to the
// window background, every widget that paints into them is drawn again in
// the usual order, and only they are copied to the window. Their pixels are
// those a whole frame would have. What each widget paints is learnt while
// it is drawn (frame_widget_begin, frame_widget_end): its outline box and
// the reach of its cards.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "draw/design.h"
#include "draw/render_mode.h"

namespace xf {

// A box by its corners, [x1, x2) x [y1, y2); in long, so that sums of 16-bit
// positions and sizes cannot overflow.
struct Corners {
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    static Corners of(const XRectangle& r) {
        return {r.x, r.y, r.x + static_cast<long>(r.width), r.y + static_cast<long>(r.height)};
    }
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    Corners meet(const Corners& o) const {
        return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
    }
    bool meets(const Corners& o) const { return !meet(o).empty(); }
    // As an XRectangle, kept within the 16-bit range it can hold.
    XRectangle to_rectangle() const {
        auto pos = [](long v) { return static_cast<short>(std::clamp(v, -30000L, 30000L)); };
        auto size = [](long v) { return static_cast<unsigned short>(std::clamp(v, 0L, 30000L)); };
        return {pos(x1), pos(y1), size(x2 - x1), size(y2 - y1)};
    }
};

// The frame being composed; window 0 means none. It is composed in the
// window's back buffer (retained_scene().back_buffer).
struct Frame {
    Window window = 0;
    GC gc = nullptr;                 // the GC clipped to the parts
    bool partial = false;            // false: the whole buffer is composed
    std::vector<XRectangle> parts;   // what is composed and shown
    unsigned long background = 0;    // what the parts were cleared to
    // The widgets drawn so far: what each painted. Elsewhere in the parts
    // the buffer still holds the background.
    std::vector<Corners> painted;
    bool in_widget = false;          // between frame_widget_begin and _end
    Corners widget_paint;            // what the widget being drawn paints
    unsigned long widget_request = 0;  // the display's next request when it began
};

inline Frame& frame_state() {
    static Frame frame;
    return frame;
}

// Where widgets of `window` draw: its back buffer while a frame of it is
// being composed, the window itself otherwise.
inline Drawable canvas_of(Window window) {
    const Frame& frame = frame_state();
    return frame.window && frame.window == window ? retained_scene().back_buffer : window;
}

// True while a frame is composed in drawable `d`.
inline bool frame_composing(Drawable d) {
    const Frame& frame = frame_state();
    return frame.window && retained_scene().back_buffer == d;
}

// True while a partial frame is being composed.
inline bool partial_frame() {
    const Frame& frame = frame_state();
    return frame.window && frame.partial;
}

// True while a partial frame is composed with `gc`, which is then clipped
// to the frame's parts.
inline bool partial_frame_clips(GC gc) { return partial_frame() && frame_state().gc == gc; }

// How far a widget may paint outside its box at most: the whole shadow room
// of a card and the outline drawn on the box's far edges.
inline int frame_widget_pad() {
    const Design& d = design_ref();
    int shadow = rounded_enabled() ? std::abs(d.shadow_dy) + d.shadow_blur + 2 : 0;
    return shadow + 2;
}

// The box (x1, y1)-(x2, y2) with the room frame_widget_pad() gives it.
inline Corners padded_box(int x1, int y1, int x2, int y2) {
    long pad = frame_widget_pad();
    return {x1 - pad, y1 - pad, x2 + pad + 1, y2 + pad + 1};
}

// What a widget paints with no card: its box and outlines drawn on its
// edges, x2 and y2 included, with lines up to 2 pixels wide (which X draws
// one pixel either side of the line's middle).
inline Corners outline_box(int x1, int y1, int x2, int y2) { return {x1 - 1L, y1 - 1L, x2 + 2L, y2 + 2L}; }

namespace frame_detail {

// `r` less `cut`: up to four rectangles that cover the rest of `r`.
inline void subtract(const XRectangle& r, const XRectangle& cut, std::vector<XRectangle>& out) {
    Corners a = Corners::of(r), c = a.meet(Corners::of(cut));
    if (c.empty()) {
        out.push_back(r);
        return;
    }
    if (c.y1 > a.y1) out.push_back(Corners{a.x1, a.y1, a.x2, c.y1}.to_rectangle());
    if (a.y2 > c.y2) out.push_back(Corners{a.x1, c.y2, a.x2, a.y2}.to_rectangle());
    if (c.x1 > a.x1) out.push_back(Corners{a.x1, c.y1, c.x1, c.y2}.to_rectangle());
    if (a.x2 > c.x2) out.push_back(Corners{c.x2, c.y1, a.x2, c.y2}.to_rectangle());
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

}  // namespace frame_detail

// True when `area` meets what the frame being composed draws; always true
// for a whole frame, and when no frame is being composed.
inline bool frame_meets(const Corners& area) {
    if (!partial_frame()) return true;
    for (const XRectangle& r : frame_state().parts)
        if (area.meets(Corners::of(r))) return true;
    return false;
}

// A widget of the frame being composed is drawn between these two calls:
// what it paints (its outline box, and what the cards it draws report
// through frame_note_paint) is returned by frame_widget_end, and from then
// on no card of a later widget takes what lies there for background.
inline void frame_widget_begin(Display* dpy, int x1, int y1, int x2, int y2) {
    Frame& frame = frame_state();
    if (!frame.window) return;
    frame.in_widget = true;
    frame.widget_paint = outline_box(x1, y1, x2, y2);
    frame.widget_request = XNextRequest(dpy);
}

inline void frame_note_paint(const Corners& area) {
    Frame& frame = frame_state();
    if (!frame.in_widget || area.empty()) return;
    Corners& p = frame.widget_paint;
    p = {std::min(p.x1, area.x1), std::min(p.y1, area.y1), std::max(p.x2, area.x2), std::max(p.y2, area.y2)};
}

inline Corners frame_widget_end() {
    Frame& frame = frame_state();
    if (!frame.in_widget) return {};
    frame.in_widget = false;
    frame.painted.push_back(frame.widget_paint);
    return frame.widget_paint;
}

// True while the widget being drawn in a frame has sent nothing to the
// server yet: the display's request count is where it was when the widget
// began (a layer that cannot tell says no). Until then what it draws lies
// on what the frame cleared and what earlier widgets painted.
inline bool frame_widget_untouched(Display* dpy) {
    const Frame& frame = frame_state();
    return frame.window && frame.in_widget && XNextRequest(dpy) == frame.widget_request;
}

// What the frame being composed composes of `area`, cut in two: where the
// back buffer still holds the background it was cleared to (`clean`), and
// where a widget drawn before paints (`painted`); the rectangles do not
// overlap.
inline void frame_split_by_paint(const Corners& area, std::vector<XRectangle>& clean,
                                 std::vector<XRectangle>& painted) {
    const Frame& frame = frame_state();
    std::vector<XRectangle> hits;
    for (const XRectangle& r : frame.parts) {
        Corners piece = area.meet(Corners::of(r));
        if (piece.empty()) continue;
        std::vector<XRectangle> rest{piece.to_rectangle()};
        for (const Corners& p : frame.painted) {
            Corners hit = piece.meet(p);
            if (hit.empty()) continue;
            hits.push_back(hit.to_rectangle());
            std::vector<XRectangle> next;
            for (const XRectangle& x : rest) frame_detail::subtract(x, hit.to_rectangle(), next);
            rest.swap(next);
        }
        clean.insert(clean.end(), rest.begin(), rest.end());
    }
    std::vector<XRectangle> once = frame_detail::disjoint(hits);
    painted.insert(painted.end(), once.begin(), once.end());
}

// The parts of the frame being composed in `d` that meet the rectangle
// [x1, x2) x [y1, y2); the rectangle itself when no frame is composed there.
inline std::vector<XRectangle> frame_parts_within(Drawable d, int x1, int y1, int x2, int y2) {
    Corners within{x1, y1, x2, y2};
    if (!frame_composing(d) || !partial_frame()) return {within.to_rectangle()};
    std::vector<XRectangle> out;
    for (const XRectangle& r : frame_state().parts) {
        Corners piece = within.meet(Corners::of(r));
        if (!piece.empty()) out.push_back(piece.to_rectangle());
    }
    return out;
}

// Clips drawing with `gc` to `r`: within a partial frame composed with
// this GC, to the parts of `r` the frame composes. clip_end undoes it.
inline void clip_begin(Display* dpy, GC gc, const XRectangle& r) {
    if (!partial_frame_clips(gc)) {
        XRectangle one = r;
        XSetClipRectangles(dpy, gc, 0, 0, &one, 1, Unsorted);
        return;
    }
    Corners c = Corners::of(r);
    std::vector<XRectangle> within = frame_parts_within(retained_scene().back_buffer, static_cast<int>(c.x1),
                                                        static_cast<int>(c.y1), static_cast<int>(c.x2),
                                                        static_cast<int>(c.y2));
    if (within.empty()) within.push_back({0, 0, 0, 0});  // nothing of r is composed
    XSetClipRectangles(dpy, gc, 0, 0, within.data(), static_cast<int>(within.size()), Unsorted);
}

// Back to the clip of the frame being composed, or none.
inline void clip_end(Display* dpy, GC gc) {
    Frame& frame = frame_state();
    if (partial_frame_clips(gc) && !frame.parts.empty()) {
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
    if (!fit_back_buffer(dpy, window, w, h)) {
        XUnlockDisplay(dpy);
        return false;
    }
    RetainedScene& scene = retained_scene();
    Frame& frame = frame_state();
    frame.parts.clear();
    frame.partial = scene.valid && !parts.empty();
    if (frame.partial) {
        Corners buffer{0, 0, w, h};
        for (const XRectangle& r : frame_detail::disjoint(parts)) {
            Corners kept = buffer.meet(Corners::of(r));
            if (!kept.empty()) frame.parts.push_back(kept.to_rectangle());
        }
    } else {
        frame.parts.push_back(Corners{0, 0, w, h}.to_rectangle());
    }
    frame.window = window;
    frame.gc = gc;
    frame.background = background;
    frame.painted.clear();
    frame.in_widget = false;
    // Copies from a pixmap are never obscured: no NoExpose event for each.
    XGCValues v;
    v.graphics_exposures = False;
    XChangeGC(dpy, gc, GCGraphicsExposures, &v);
    if (frame.partial && !frame.parts.empty())
        XSetClipRectangles(dpy, gc, 0, 0, frame.parts.data(), static_cast<int>(frame.parts.size()), Unsorted);
    XSetForeground(dpy, gc, background);
    if (!frame.parts.empty())
        XFillRectangles(dpy, scene.back_buffer, gc, frame.parts.data(), static_cast<int>(frame.parts.size()));
    return true;
}

// Ends the frame begun by frame_begin: shows what was composed with one copy
// per part (one for a whole frame) and one flush, and releases the lock.
inline void frame_end(Display* dpy) {
    Frame& frame = frame_state();
    if (!frame.window) return;
    if (frame.partial) XSetClipMask(dpy, frame.gc, None);
    for (const XRectangle& r : frame.parts)
        XCopyArea(dpy, retained_scene().back_buffer, frame.window, frame.gc, r.x, r.y, r.width, r.height, r.x, r.y);
    XFlush(dpy);
    retained_scene().valid = true;
    frame.window = 0;
    frame.parts.clear();
    XUnlockDisplay(dpy);
}

// Drops the frame begun by frame_begin without showing it: the back buffer
// then holds no whole frame, so the next frame is composed whole.
inline void frame_cancel(Display* dpy) {
    Frame& frame = frame_state();
    if (!frame.window) return;
    if (frame.partial) XSetClipMask(dpy, frame.gc, None);
    retained_scene().valid = false;
    frame.window = 0;
    frame.parts.clear();
    XUnlockDisplay(dpy);
}

// The back buffer of `window` when it holds a whole frame, with its size;
// 0 otherwise. The caller holds the display lock, so the frame is whole.
inline Pixmap whole_back_buffer(Window window, int& width, int& height) {
    const RetainedScene& scene = retained_scene();
    if (!scene.valid || !scene.back_buffer || scene.window != window) return 0;
    width = scene.width;
    height = scene.height;
    return scene.back_buffer;
}

}  // namespace xf
