// Design parameters of the rounded "card" look and the metrics shared by
// drawing and hit testing, so that what is drawn and what reacts to the
// mouse agree. The parameters are written once by theme application.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw/style.h"

namespace xf {

struct Design {
    bool enabled = false;             // card-based drawing allowed
    double radius_scale_large = 1.1;  // radius factor for large boxes
    double radius_scale_small = 0.5;  // small boxes and buttons
    double inset_scale = 0.9;         // base size -> horizontal text inset
    int base_size = 16;               // base metric in pixels
    int card_border = 1;              // border width of card images
    int shadow_dy = 6;                // vertical shadow offset
    int shadow_blur = 16;             // shadow blur width
    double shadow_strength = 0.45;    // multiplied into each shadow amount
    double lighten = 0.07;            // card top: fraction towards white
    double darken = 0.05;             // card bottom: fraction towards black
    Srgb window_bg{13, 17, 23};       // behind opaque card images
};

inline Design& design_ref() {
    static Design design;
    return design;
}

// Box of the latest fill_rounded_rect, and whether it was drawn as a card
// (the outline that follows then knows the card already has a border).
struct RoundedFill {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool carded = false;
};

inline RoundedFill& rounded_fill_rect() {
    static RoundedFill fill;
    return fill;
}

// True when the latest draw_shell drew a card.
inline bool& shell_rounded_flag() {
    static bool flag = false;
    return flag;
}

// TANSY_ROUNDED exactly "0" or "off" switches the card look off; it is read
// at every call.
inline bool rounded_switched_off() {
    const char* v = std::getenv("TANSY_ROUNDED");
    return v && (std::strcmp(v, "0") == 0 || std::strcmp(v, "off") == 0);
}

inline bool rounded_enabled() { return design_ref().enabled && !rounded_switched_off(); }

inline int font_height(const XFontStruct* font) { return font ? font->ascent + font->descent : 0; }

// Corner radius of a w x h box whose text is text_h pixels high.
inline int radius_for(int w, int h, int text_h) {
    const Design& d = design_ref();
    int base = std::min(std::max(d.base_size, text_h), 40);
    double factor = (h >= 90 || w >= 300) ? d.radius_scale_large : d.radius_scale_small;
    int r = static_cast<int>(std::lround(base * factor));
    r = std::min(r, std::min(w, h) / 2);
    return std::max(r, 0);
}

// Hit test of (px, py) against the rounded box; bounds are inclusive.
inline bool rounded_contains(int px, int py, int x1, int y1, int x2, int y2, int r) {
    if (px < x1 || px > x2 || py < y1 || py > y2) return false;
    if (!rounded_enabled() || r <= 0) return true;
    int l = std::min(std::min(x2 - x1, y2 - y1) >> 1, r);
    int cx = std::clamp(px, x1 + l, x2 - l);
    int cy = std::clamp(py, y1 + l, y2 - l);
    long dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= static_cast<long>(l) * l;
}

// Horizontal text inset of labels and buttons.
inline int text_inset(const SStyle& style) {
    if (!rounded_enabled()) return 2;
    const Design& d = design_ref();
    int base = std::min(std::max(d.base_size, font_height(style.font)), 40);
    return std::max(2, static_cast<int>(std::lround(base * d.inset_scale)));
}

// Horizontal text inset of entries.
inline int entry_inset() {
    if (!rounded_enabled()) return 8;
    const Design& d = design_ref();
    return static_cast<int>(std::lround(std::min(std::max(d.base_size, 0), 40) * d.inset_scale));
}

// Card colour steps, per channel.
inline int lighten_channel(int c) { return static_cast<int>(std::lround(c + (255 - c) * design_ref().lighten)); }
inline int darken_channel(int c) { return static_cast<int>(std::lround(c - c * design_ref().darken)); }
inline Srgb lightened(Srgb c) { return {lighten_channel(c.r), lighten_channel(c.g), lighten_channel(c.b)}; }
inline Srgb darkened(Srgb c) { return {darken_channel(c.r), darken_channel(c.g), darken_channel(c.b)}; }

}  // namespace xf
