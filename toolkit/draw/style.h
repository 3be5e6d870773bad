// Colour triples and the style record every widget draws with. The registry
// of an application's styles is in style_manager.h.
#pragma once

#include <X11/Xlib.h>

#include <string>

// A colour as three channels, each meant to lie in 0..255.
struct Srgb {
    int r = 0, g = 0, b = 0;
};

inline bool operator==(const Srgb& a, const Srgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(const Srgb& a, const Srgb& b) { return !(a == b); }

// A style: four allocated pixels with the same four colours, corner radius,
// border width, font and name. Copied by value; widgets change their copy.
struct SStyle {
    unsigned long bg_pixel = 0;
    unsigned long alt_pixel = 0;
    unsigned long border_pixel = 0;
    unsigned long fg_pixel = 0;
    Srgb bg;      // fill colour
    Srgb alt;     // second fill: a pressed button draws with it
    Srgb border;  // outline and card border
    Srgb fg;      // text
    bool has_rgb = false;  // the four colours are known (needed for shading)
    int radius = 0;        // 0 or less: square corners
    int border_width = 1;
    XFontStruct* font = nullptr;  // owned by the font cache; null: 8 px per byte
    std::string name;
};
