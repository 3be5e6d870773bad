// Render modes and the retained scene: the window's back buffer, a pixmap
// of its size holding its last whole frame (composed there, see
// frame.h, or copied from the window by scene_capture), from which exposures
// are repaired instead of redrawing (dirty: the exposed rectangle, retained:
// the whole buffer). This file is the back buffer's one owner: it makes it,
// makes it again when the window's size changes, and answers its size.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xf {

enum RenderMode { kRenderImmediate = 0, kRenderDirty = 1, kRenderRetained = 2 };

// Mode named by TANSY_RENDER_MODE; anything but the exact words is retained.
inline int render_mode_from_env() {
    const char* v = std::getenv("TANSY_RENDER_MODE");
    if (!v) return kRenderRetained;
    if (std::strcmp(v, "immediate") == 0) return kRenderImmediate;
    if (std::strcmp(v, "dirty") == 0) return kRenderDirty;
    return kRenderRetained;  // "retained", "prerender" and everything else
}

// 0 immediate, 1 dirty, 2 retained. The option parser overwrites it when the
// command line names a mode, so the command line beats the environment.
inline int& render_mode_state() {
    static int mode = render_mode_from_env();
    return mode;
}

// Set with retained mode by --prerender; nothing draws differently for it.
inline bool& prerender_state() {
    static bool prerender = false;
    return prerender;
}

struct RetainedScene {
    Pixmap back_buffer = 0;  // the window's last whole frame; 0 = none
    int width = 0;           // size of back_buffer
    int height = 0;
    int depth = 0;       // depth of back_buffer
    bool valid = false;  // back_buffer matches the window
    bool armed = false;  // an Expose was seen; only then is the window captured
    Window window = 0;   // window the back buffer belongs to
};

inline RetainedScene& retained_scene() {
    static RetainedScene scene;
    return scene;
}

// The depth of `window`, or the screen's default when it cannot be asked.
inline int window_depth(Display* dpy, Window window) {
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy, window, &attrs) ? attrs.depth : DefaultDepth(dpy, DefaultScreen(dpy));
}

// The back buffer of `window` at w x h, made (again) when there is none, its
// window changed or its size did, with `depth` (0: the window's own); a new
// buffer holds no frame yet. False when no pixmap could be made.
inline bool fit_back_buffer(Display* dpy, Window window, int w, int h, int depth = 0) {
    RetainedScene& scene = retained_scene();
    if (window != scene.window) {
        scene.valid = false;
        scene.window = window;
    }
    if (scene.back_buffer && scene.width == w && scene.height == h) return true;
    if (scene.back_buffer) XFreePixmap(dpy, scene.back_buffer);
    if (depth <= 0) depth = window_depth(dpy, window);
    scene.back_buffer = XCreatePixmap(dpy, window, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                      static_cast<unsigned>(depth));
    scene.width = scene.back_buffer ? w : 0;
    scene.height = scene.back_buffer ? h : 0;
    scene.depth = depth;
    scene.valid = false;
    return scene.back_buffer != 0;
}

// Size and depth of the back buffer (0 x 0 when there is none).
struct BufferExtent {
    int width = 0, height = 0, depth = 0;
};

inline BufferExtent back_buffer_extent() {
    const RetainedScene& scene = retained_scene();
    return {scene.width, scene.height, scene.depth};
}

// Capture step for drawing done straight on a window, called once after a
// full redraw has been flushed: copies the window into its back buffer. Does
// nothing in immediate mode, before the first Expose, or while the window is
// not viewable. Frames composed in the back buffer need no capture step. The
// copies use the default GC, so windows of the screen's default depth are
// assumed.
inline void scene_capture(Display* dpy, Window window) {
    RetainedScene& scene = retained_scene();
    if (render_mode_state() == kRenderImmediate || !scene.armed) return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs) || attrs.map_state != IsViewable) return;
    // The screenshot worker reads the scene under the display lock.
    XLockDisplay(dpy);
    if (fit_back_buffer(dpy, window, attrs.width, attrs.height, attrs.depth)) {
        XCopyArea(dpy, window, scene.back_buffer, DefaultGC(dpy, DefaultScreen(dpy)), 0, 0,
                  static_cast<unsigned>(scene.width), static_cast<unsigned>(scene.height), 0, 0);
        scene.valid = true;
    }
    XUnlockDisplay(dpy);
}

// Copies the part of the back buffer that `ev` exposed to the window (dirty
// mode), or the whole buffer (retained mode, or an exposure without area).
inline void scene_copy_back(Display* dpy, const XExposeEvent& ev) {
    const RetainedScene& scene = retained_scene();
    GC gc = DefaultGC(dpy, DefaultScreen(dpy));
    if (render_mode_state() == kRenderDirty && ev.width >= 1 && ev.height >= 1) {
        // Sums in long: a synthetic event may carry any coordinates.
        long left = std::max(ev.x, 0), top = std::max(ev.y, 0);
        long right = std::min<long>(scene.width, static_cast<long>(ev.x) + ev.width);
        long bottom = std::min<long>(scene.height, static_cast<long>(ev.y) + ev.height);
        if (right > left && bottom > top)
            XCopyArea(dpy, scene.back_buffer, scene.window, gc, static_cast<int>(left), static_cast<int>(top),
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                      static_cast<int>(left), static_cast<int>(top));
        return;
    }
    XCopyArea(dpy, scene.back_buffer, scene.window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
}

// Exposure step for every Expose event (its count is not consulted). True
// when the exposure was repaired from the back buffer; false when the caller
// must redraw in full (which then ends with scene_capture).
inline bool scene_repair(Display* dpy, const XEvent& event) {
    RetainedScene& scene = retained_scene();
    scene.armed = true;
    const XExposeEvent& ev = event.xexpose;
    if (render_mode_state() == kRenderImmediate || !scene.valid || !scene.back_buffer || ev.window != scene.window)
        return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, ev.window, &attrs)) return false;
    if (attrs.width != scene.width || attrs.height != scene.height) {
        XLockDisplay(dpy);  // the screenshot worker reads the scene under the lock
        scene.valid = false;
        XUnlockDisplay(dpy);
        return false;
    }
    scene_copy_back(dpy, ev);
    XFlush(dpy);
    return true;
}

}  // namespace xf
