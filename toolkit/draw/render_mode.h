// Render modes and the retained scene: the snapshot pixmap holds the
// window's last whole picture (the back buffer frames are composed in, see
// frame.h, or a copy of the window taken by scene_capture), and exposures
// are repaired from it instead of redrawing (dirty: the exposed rectangle,
// retained: the whole snapshot).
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
    Pixmap snapshot = 0;  // last copy of the window contents; 0 = none
    int width = 0;        // size of snapshot
    int height = 0;
    int depth = 0;       // depth of snapshot
    bool valid = false;  // snapshot matches the window
    bool armed = false;  // an Expose was seen; only then are snapshots taken
    Window window = 0;   // window the snapshot belongs to
};

inline RetainedScene& retained_scene() {
    static RetainedScene scene;
    return scene;
}

// Makes the snapshot pixmap fit the window's current size. The copies use
// the default GC, so windows of the screen's default depth are assumed.
inline void scene_fit_snapshot(Display* dpy, Window window, const XWindowAttributes& attrs) {
    RetainedScene& scene = retained_scene();
    if (scene.snapshot && scene.width == attrs.width && scene.height == attrs.height) return;
    if (scene.snapshot) XFreePixmap(dpy, scene.snapshot);
    scene.width = attrs.width;
    scene.height = attrs.height;
    scene.depth = attrs.depth;
    scene.snapshot = XCreatePixmap(dpy, window, static_cast<unsigned>(attrs.width),
                                   static_cast<unsigned>(attrs.height), static_cast<unsigned>(attrs.depth));
    scene.valid = false;
}

// Snapshot step for drawing done straight on a window, called once after a
// full redraw has been flushed: copies the window into the snapshot. Does
// nothing in immediate mode, before the first Expose, or while the window is
// not viewable. Frames composed off-screen need no snapshot step.
inline void scene_capture(Display* dpy, Window window) {
    RetainedScene& scene = retained_scene();
    if (render_mode_state() == kRenderImmediate || !scene.armed) return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs) || attrs.map_state != IsViewable) return;
    // The screenshot worker reads the scene under the display lock.
    XLockDisplay(dpy);
    if (window != scene.window) {
        scene.valid = false;
        scene.window = window;
    }
    scene_fit_snapshot(dpy, window, attrs);
    XCopyArea(dpy, window, scene.snapshot, DefaultGC(dpy, DefaultScreen(dpy)), 0, 0,
              static_cast<unsigned>(scene.width), static_cast<unsigned>(scene.height), 0, 0);
    scene.valid = true;
    XUnlockDisplay(dpy);
}

// Copies the part of the snapshot that `ev` exposed back (dirty mode), or
// the whole snapshot (retained mode, or an exposure without area).
inline void scene_copy_back(Display* dpy, const XExposeEvent& ev) {
    const RetainedScene& scene = retained_scene();
    GC gc = DefaultGC(dpy, DefaultScreen(dpy));
    if (render_mode_state() == kRenderDirty && ev.width >= 1 && ev.height >= 1) {
        // Sums in long: a synthetic event may carry any coordinates.
        long left = std::max(ev.x, 0), top = std::max(ev.y, 0);
        long right = std::min<long>(scene.width, static_cast<long>(ev.x) + ev.width);
        long bottom = std::min<long>(scene.height, static_cast<long>(ev.y) + ev.height);
        if (right > left && bottom > top)
            XCopyArea(dpy, scene.snapshot, scene.window, gc, static_cast<int>(left), static_cast<int>(top),
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                      static_cast<int>(left), static_cast<int>(top));
        return;
    }
    XCopyArea(dpy, scene.snapshot, scene.window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
}

// Exposure step for every Expose event (its count is not consulted). True
// when the exposure was repaired from the snapshot; false when the caller
// must redraw in full (which then ends with scene_capture).
inline bool scene_repair(Display* dpy, const XEvent& event) {
    RetainedScene& scene = retained_scene();
    scene.armed = true;
    const XExposeEvent& ev = event.xexpose;
    if (render_mode_state() == kRenderImmediate || !scene.valid || !scene.snapshot || ev.window != scene.window)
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
