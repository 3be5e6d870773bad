// What a Tansy application tells the window manager about its top-level
// window, set before the window is mapped: its class (for task bars and
// desktop entries), the process and host that own it, the title as UTF-8,
// where and how large the user asked it to be, its icon, and the fullscreen
// state. Every call is plain Xlib, so the Windows layer takes them as well.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/options.h"
#include "framework/platform.h"

// The window's place and size and the WM_NORMAL_HINTS flags that say who
// chose them: US* when the user did (--geometry, --fullscreen), P* for the
// program's defaults.
struct TnWindowPlacement {
    int x = 0, y = 0;
    int width = 0, height = 0;
    long flags = 0;
    int gravity = NorthWestGravity;  // the corner a negative offset counts from
};

// The screen and the application's defaults a placement is worked out from.
struct TnPlacementDefaults {
    int screen_width = 0, screen_height = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int border = 0;
};

// --fullscreen: (0, 0) and the screen less the border; otherwise the size of
// --geometry or the default, at the position of --geometry or the default.
// A negative X offset puts the window's right edge (border included) that
// many pixels from the screen's right edge, as X geometry strings mean it.
inline TnWindowPlacement tn_window_placement(const TnOptions& o, const TnPlacementDefaults& d) {
    TnWindowPlacement p;
    if (o.fullscreen) {
        p.width = d.screen_width - 2 * d.border;
        p.height = d.screen_height - 2 * d.border;
        p.flags = USPosition | USSize;
        return p;
    }
    const TnGeometry& g = o.geometry;
    p.width = g.width ? g.width : d.width;
    p.height = g.height ? g.height : d.height;
    p.flags = g.width ? USSize : PSize;
    if (!g.position) {
        p.x = d.x;
        p.y = d.y;
        p.flags |= PPosition;
        return p;
    }
    p.x = g.x_from_right ? d.screen_width - p.width - 2 * d.border - g.x : g.x;
    p.y = g.y_from_bottom ? d.screen_height - p.height - 2 * d.border - g.y : g.y;
    static const int kGravity[2][2] = {{NorthWestGravity, NorthEastGravity}, {SouthWestGravity, SouthEastGravity}};
    p.gravity = kGravity[g.y_from_bottom][g.x_from_right];
    p.flags |= USPosition | PWinGravity;
    return p;
}

// Paints a square icon of `size` pixels into `argb`: size * size words
// 0xAARRGGBB, rows top to bottom.
using TnIconPainter = void (*)(int size, uint32_t* argb);

// The sizes window managers ask for.
constexpr int kTnIconSizes[] = {16, 32, 48, 64};

// _NET_WM_ICON's contents: for each size its width, its height, then its
// pixels. Format-32 property data travels as longs, one pixel per long.
inline std::vector<unsigned long> tn_icon_property(TnIconPainter paint) {
    std::vector<unsigned long> data;
    std::vector<uint32_t> pixels;
    for (int size : kTnIconSizes) {
        pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
        paint(size, pixels.data());
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        data.insert(data.end(), pixels.begin(), pixels.end());
    }
    return data;
}

// Who the window is and how it should be shown.
struct TnWindowIdentity {
    const char* title = "";      // also the icon name, as desktop toolkits set it
    const char* res_name = "";   // WM_CLASS instance name
    const char* res_class = "";  // WM_CLASS class name
    TnIconPainter icon = nullptr;
    // The size below which the layout hides controls; 0 for none. A smaller
    // size the user asked for (--geometry, a small screen) lowers it to that.
    int min_width = 0, min_height = 0;
};

namespace tn_window_detail {

inline void put_property(Display* dpy, Window w, const char* name, const char* type, int format, const void* data,
                         size_t count) {
    XChangeProperty(dpy, w, XInternAtom(dpy, name, False), XInternAtom(dpy, type, False), format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
}

inline void put_text(Display* dpy, Window w, const char* name, const char* type, const std::string& text) {
    put_property(dpy, w, name, type, 8, text.data(), text.size());
}

inline void put_longs(Display* dpy, Window w, const char* name, const char* type,
                      const std::vector<unsigned long>& values) {
    put_property(dpy, w, name, type, 32, values.data(), values.size());
}

}  // namespace tn_window_detail

// Sets WM_CLASS, WM_CLIENT_MACHINE, _NET_WM_PID, _NET_WM_NAME, WM_ICON_NAME,
// _NET_WM_ICON_NAME, WM_NORMAL_HINTS, WM_HINTS, _NET_WM_ICON and, for a
// fullscreen window, _NET_WM_STATE. Call before XMapWindow: window managers
// read them when the window maps.
inline void tn_set_window_properties(Display* dpy, Window w, const TnWindowIdentity& id,
                                     const TnWindowPlacement& place, bool fullscreen) {
    using namespace tn_window_detail;
    std::string res_name = id.res_name, res_class = id.res_class;
    XClassHint class_hint;
    class_hint.res_name = &res_name[0];
    class_hint.res_class = &res_class[0];
    XSetClassHint(dpy, w, &class_hint);

    put_text(dpy, w, "WM_CLIENT_MACHINE", "STRING", tn_host_name());
    put_longs(dpy, w, "_NET_WM_PID", "CARDINAL", {static_cast<unsigned long>(tn_process_id())});
    put_text(dpy, w, "_NET_WM_NAME", "UTF8_STRING", id.title);
    put_text(dpy, w, "WM_ICON_NAME", "STRING", id.title);
    put_text(dpy, w, "_NET_WM_ICON_NAME", "UTF8_STRING", id.title);

    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = place.flags;
    hints.x = place.x;
    hints.y = place.y;
    hints.width = place.width;
    hints.height = place.height;
    hints.win_gravity = place.gravity;
    if (id.min_width > 0 && id.min_height > 0) {
        hints.flags |= PMinSize;
        hints.min_width = std::min(id.min_width, place.width);
        hints.min_height = std::min(id.min_height, place.height);
    }
    XSetWMNormalHints(dpy, w, &hints);

    // The window takes the keyboard when the window manager gives it, and
    // starts shown rather than iconified.
    XWMHints wm_hints;
    std::memset(&wm_hints, 0, sizeof wm_hints);
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(dpy, w, &wm_hints);

    if (id.icon) put_longs(dpy, w, "_NET_WM_ICON", "CARDINAL", tn_icon_property(id.icon));
    if (fullscreen)
        put_longs(dpy, w, "_NET_WM_STATE", "ATOM",
                  {static_cast<unsigned long>(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False))});
}
