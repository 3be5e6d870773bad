// The box primitives every widget draws with: filled and outlined rounded
// boxes, polished boxes and panel shells. With the card look on they draw
// cards (card.h); otherwise, or when a card cannot be drawn, plain Xlib.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "draw/card.h"
#include "draw/design.h"
#include "draw/style.h"

namespace xf {

namespace shape_detail {

// Xlib arc angles are in 1/64 degree.
constexpr int kQuarter = 90 * 64;

// Top-left corner of each quarter arc of a rounded box, and its start angle.
struct Corner {
    int x, y, angle;
};

inline void corners(int x1, int y1, int x2, int y2, int r, Corner out[4]) {
    out[0] = {x1, y1, kQuarter};                    // top left
    out[1] = {x2 - 2 * r, y1, 0};                   // top right
    out[2] = {x2 - 2 * r, y2 - 2 * r, 3 * kQuarter};  // bottom right
    out[3] = {x1, y2 - 2 * r, 2 * kQuarter};        // bottom left
}

inline int style_font_height(const SStyle& s) { return font_height(s.font); }

// Radius of buttons: the small factor whatever the box size.
inline int control_radius(const SStyle& s, int w, int h) {
    const Design& d = design_ref();
    int base = std::min(std::max(d.base_size, style_font_height(s)), 40);
    int r = static_cast<int>(std::lround(base * d.radius_scale_small));
    return std::max(std::min(r, std::min(w, h) / 2), 0);
}

// A card in the style's colours; true when drawn.
inline bool style_card(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2, int y2, int r,
                       double shadow, int shadow_room = -1) {
    return draw_card(dpy, d, gc, x1, y1, x2, y2, r, lightened(s.bg), darkened(s.bg), s.border, shadow, nullptr,
                     shadow_room);
}

inline bool card_look(const SStyle& s) { return rounded_enabled() && s.has_rgb; }

// The outline proper: border colour and width, then a rectangle or four
// lines and four arcs.
inline void outline(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2, int y2) {
    int w = x2 - x1, h = y2 - y1;
    XSetForeground(dpy, gc, s.border_pixel);
    XGCValues values;
    values.line_width = s.border_width;
    XChangeGC(dpy, gc, GCLineWidth, &values);
    if (w < 0 || h < 0) return;  // an inverted box has no outline
    int r = s.radius;
    if (r <= 0) {
        XDrawRectangle(dpy, d, gc, x1, y1, w, h);
        return;
    }
    XDrawLine(dpy, d, gc, x1 + r, y1, x2 - r, y1);
    XDrawLine(dpy, d, gc, x2, y1 + r, x2, y2 - r);
    XDrawLine(dpy, d, gc, x1, y1 + r, x1, y2 - r);
    XDrawLine(dpy, d, gc, x1 + r, y2, x2 - r, y2);
    Corner c[4];
    corners(x1, y1, x2, y2, r, c);
    for (const Corner& k : c) XDrawArc(dpy, d, gc, k.x, k.y, 2 * r, 2 * r, k.angle, kQuarter);
}

}  // namespace shape_detail

// Fills the style's box: a card with a light shadow, else two rectangles and
// four pie arcs of the style's radius, else (small boxes) a rectangle.
inline void fill_rounded_rect(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2, int y2) {
    using namespace shape_detail;
    int w = x2 - x1, h = y2 - y1;
    RoundedFill& rec = rounded_fill_rect();
    rec = {x1, y1, x2, y2, false};
    if (card_look(s) && style_card(dpy, d, gc, s, x1, y1, x2, y2, radius_for(w, h, style_font_height(s)), 0.5)) {
        rec.carded = true;
        return;
    }
    XSetForeground(dpy, gc, s.bg_pixel);
    if (w <= 0 || h <= 0) return;  // nothing to fill; a negative size would wrap
    int r = s.radius;
    if (r > 0 && 2 * r < std::min(w, h)) {
        XFillRectangle(dpy, d, gc, x1 + r, y1, w - 2 * r, h);
        XFillRectangle(dpy, d, gc, x1, y1 + r, w, h - 2 * r);
        Corner c[4];
        corners(x1, y1, x2, y2, r, c);
        for (const Corner& k : c) XFillArc(dpy, d, gc, k.x, k.y, 2 * r, 2 * r, k.angle, kQuarter);
        return;
    }
    XFillRectangle(dpy, d, gc, x1, y1, w, h);
}

// Outlines the style's box. Right after a carded fill of the same box the
// card's own 1-pixel border is the outline, unless the style asks for more.
inline void draw_rounded_outline(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2,
                                 int y2) {
    RoundedFill& rec = rounded_fill_rect();
    bool same_box = rec.x1 == x1 && rec.y1 == y1 && rec.x2 == x2 && rec.y2 == y2;
    bool after_card = rec.carded && same_box;
    rec.carded = false;
    if (after_card && s.border_width < 2) return;
    shape_detail::outline(dpy, d, gc, s, x1, y1, x2, y2);
}

// A filled and outlined box (list headers and icons); as a card with the
// full shadow when the card look is on, the shadow kept within
// `shadow_room` pixels below the box when that is not negative.
inline void draw_polished(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2, int y2,
                          int shadow_room) {
    using namespace shape_detail;
    int r = radius_for(x2 - x1, y2 - y1, style_font_height(s));
    if (card_look(s) && style_card(dpy, d, gc, s, x1, y1, x2, y2, r, 1.0, shadow_room)) return;
    fill_rounded_rect(dpy, d, gc, s, x1, y1, x2, y2);
    draw_rounded_outline(dpy, d, gc, s, x1, y1, x2, y2);
}

inline void draw_polished(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2, int y2) {
    draw_polished(dpy, d, gc, s, x1, y1, x2, y2, -1);
}

// A push button's box: as draw_polished with the small radius, and the plain
// form always draws its outline.
inline void draw_polished_control(Display* dpy, Drawable d, GC gc, const SStyle& s, int x1, int y1, int x2,
                                  int y2) {
    using namespace shape_detail;
    int r = control_radius(s, x2 - x1, y2 - y1);
    if (card_look(s) && style_card(dpy, d, gc, s, x1, y1, x2, y2, r, 1.0)) return;
    fill_rounded_rect(dpy, d, gc, s, x1, y1, x2, y2);
    outline(dpy, d, gc, s, x1, y1, x2, y2);
}

// A panel background in `color`: a card when asked for and the card look is
// on (then shell_rounded_flag() is set), else a plain rectangle in the GC's
// current foreground, which the caller sets. The card's shadow keeps within
// `shadow_room` pixels below the box when that is not negative.
inline void draw_shell(Display* dpy, Drawable d, GC gc, const SStyle& s, Srgb color, bool card, double shadow, int x1,
                       int y1, int x2, int y2, bool white_uses_style, int shadow_room = -1) {
    bool& flag = shell_rounded_flag();
    flag = false;
    bool carding = card && rounded_enabled();
    if (white_uses_style && carding && s.has_rgb && color == Srgb{255, 255, 255}) color = s.bg;
    int w = x2 - x1, h = y2 - y1;
    if (carding) {
        auto dark22 = [](int c) { return static_cast<int>(std::lround(c - c * 0.22)); };
        Srgb border = s.has_rgb ? s.border : Srgb{dark22(color.r), dark22(color.g), dark22(color.b)};
        int r = radius_for(w, h, shape_detail::style_font_height(s));
        if (draw_card(dpy, d, gc, x1, y1, x2, y2, r, lightened(color), darkened(color), border, shadow, nullptr,
                      shadow_room)) {
            flag = true;
            return;
        }
    }
    if (w > 0 && h > 0) XFillRectangle(dpy, d, gc, x1, y1, w, h);
}

}  // namespace xf
