// The registry of an application's named styles. Styles are registered once
// at start-up and never change; widgets resolve a copy on every draw.
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "draw/resources.h"
#include "draw/style.h"

struct SStyle_Manager {
    std::vector<SStyle> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int active = 0;  // index used when a lookup finds nothing

    // Registers a style. The font falls back to "fixed", then "helvetica";
    // when none loads the style is not added and a message is printed.
    void add_style_ex(std::string name, Srgb bg, Srgb alt, Srgb border, Srgb fg, int radius,
                      int border_width, const std::string& font_name) {
        SStyle s;
        s.bg_pixel = xf::alloc_color_cached(display, screen, bg);
        s.alt_pixel = xf::alloc_color_cached(display, screen, alt);
        s.border_pixel = xf::alloc_color_cached(display, screen, border);
        s.fg_pixel = xf::alloc_color_cached(display, screen, fg);
        s.bg = bg;
        s.alt = alt;
        s.border = border;
        s.fg = fg;
        s.has_rgb = true;
        s.radius = radius;
        s.border_width = border_width;
        s.name = std::move(name);
        s.font = xf::load_font_cached(display, font_name);
        for (const char* fallback : {"fixed", "helvetica"}) {
            if (!s.font) s.font = xf::load_font_cached(display, fallback);
        }
        if (!s.font) {
            std::printf("Failed to load any font (tried: %s%sfixed, helvetica)\n", font_name.c_str(),
                        font_name.empty() ? "" : ", ");
            return;
        }
        styles.push_back(std::move(s));
    }

    // A copy of the first style called `name`; for an empty or unknown name
    // the active style (reset to 0 when out of range), or a default record
    // when there are no styles.
    SStyle resolve(const std::string& name) {
        if (!name.empty()) {
            for (const SStyle& s : styles) {
                if (s.name.size() == name.size() && s.name == name) return s;
            }
        }
        if (styles.empty()) return SStyle();
        if (active < 0 || active >= static_cast<int>(styles.size())) active = 0;
        return styles[static_cast<size_t>(active)];
    }

    // Makes the first style called `name` active; unknown names change nothing.
    void set_active(const std::string& name) {
        for (size_t i = 0; i < styles.size(); ++i) {
            if (styles[i].name == name) {
                active = static_cast<int>(i);
                return;
            }
        }
    }
};
