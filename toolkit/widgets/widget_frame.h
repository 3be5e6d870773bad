// Small helpers the widget classes share: default colours taken from the
// active theme at construction, and the greyed text colour of a style copy.
// The common widget fields themselves are spelled out in each class (no
// common base).
#pragma once

#include <X11/Xlib.h>

#include "draw/resources.h"
#include "draw/style.h"
#include "framework/themes.h"

// The given colour of the active theme, or `fallback` when no theme is active.
inline Srgb tn_widget_theme_colour(TnRgb8 TnTheme::*field, Srgb fallback) {
    const TnTheme* theme = tn_theme_active_ref();
    return theme ? tn_srgb(theme->*field) : fallback;
}

// Makes `colour` the text colour of a style copy (the insensitive look).
inline void tn_set_text_colour(SStyle& style, Display* dpy, int screen, Srgb colour) {
    style.fg_pixel = xf::alloc_color_cached(dpy, screen, colour);
    style.fg = colour;
    style.has_rgb = true;
}
