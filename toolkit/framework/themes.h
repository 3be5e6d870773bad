// The twelve built-in colour themes, the process-wide active theme and the
// switch of the design parameters to the polished look when a theme is chosen.
// Choosing the theme itself (command line, environment) is in options.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "draw/design.h"

// A colour of a theme record: three bytes, no padding, so a record's colours
// lie back to back. Consumers widen them to Srgb (tn_srgb) or scale them to
// 16 bits.
struct TnRgb8 {
    unsigned char r, g, b;
};
static_assert(sizeof(TnRgb8) == 3, "theme colours are packed byte triples");

// A theme colour widened to Srgb.
inline Srgb tn_srgb(TnRgb8 c) { return Srgb{c.r, c.g, c.b}; }

struct TnTheme {
    const char* id;           // name for --theme and TANSY_THEME
    const char* name;         // display name
    const char* description;  // one line, printed in the theme list
    bool dark;
    TnRgb8 bg;         // window background
    TnRgb8 fg;         // main text
    TnRgb8 surface;    // panels, labels, entries, the "default" style
    TnRgb8 accent;
    TnRgb8 selection;  // selection background
    TnRgb8 border;     // borders and grid lines
    TnRgb8 muted;      // secondary text and axes
    TnRgb8 success;
    TnRgb8 warning;
    TnRgb8 error;
    TnRgb8 palette[8];
};
static_assert(offsetof(TnTheme, palette) - offsetof(TnTheme, bg) == 10 * sizeof(TnRgb8),
              "theme colours are stored back to back");

inline constexpr int kTnThemeCount = 12;

// Order matters: the theme list and find_theme walk it front to back.
inline constexpr TnTheme kTnThemes[kTnThemeCount] = {
    {"github-dark", "GitHub Dark",
     "GitHub Primer dark; most-installed VS Code color theme family.",
     true,
     {0x0d, 0x11, 0x17}, {0xe6, 0xed, 0xf3}, {0x16, 0x1b, 0x22}, {0x2f, 0x81, 0xf7}, {0x1f, 0x6f, 0xeb},
     {0x30, 0x36, 0x3d}, {0x8b, 0x94, 0x9e}, {0x3f, 0xb9, 0x50}, {0xd2, 0x99, 0x22}, {0xf8, 0x51, 0x49},
     {{0x2f, 0x81, 0xf7}, {0x3f, 0xb9, 0x50}, {0xd2, 0x99, 0x22}, {0xf8, 0x51, 0x49},
      {0xbc, 0x8c, 0xff}, {0x39, 0xc5, 0xcf}, {0xdb, 0x6d, 0x28}, {0xf7, 0x78, 0xba}}},
    {"one-dark", "One Dark",
     "Atom One Dark blue-grey dark theme.",
     true,
     {0x28, 0x2c, 0x34}, {0xab, 0xb2, 0xbf}, {0x21, 0x25, 0x2b}, {0x61, 0xaf, 0xef}, {0x3e, 0x44, 0x51},
     {0x4b, 0x52, 0x63}, {0x82, 0x89, 0x97}, {0x98, 0xc3, 0x79}, {0xe5, 0xc0, 0x7b}, {0xe0, 0x6c, 0x75},
     {{0x61, 0xaf, 0xef}, {0x98, 0xc3, 0x79}, {0xe5, 0xc0, 0x7b}, {0xe0, 0x6c, 0x75},
      {0xc6, 0x78, 0xdd}, {0x56, 0xb6, 0xc2}, {0xd1, 0x9a, 0x66}, {0xab, 0xb2, 0xbf}}},
    {"dracula", "Dracula",
     "Dark purple-grey with candy-bright pink, purple, green and cyan.",
     true,
     {0x28, 0x2a, 0x36}, {0xf8, 0xf8, 0xf2}, {0x34, 0x37, 0x46}, {0xbd, 0x93, 0xf9}, {0x44, 0x47, 0x5a},
     {0x44, 0x47, 0x5a}, {0x62, 0x72, 0xa4}, {0x50, 0xfa, 0x7b}, {0xf1, 0xfa, 0x8c}, {0xff, 0x55, 0x55},
     {{0xbd, 0x93, 0xf9}, {0x50, 0xfa, 0x7b}, {0xf1, 0xfa, 0x8c}, {0xff, 0x55, 0x55},
      {0xff, 0x79, 0xc6}, {0x8b, 0xe9, 0xfd}, {0xff, 0xb8, 0x6c}, {0xf8, 0xf8, 0xf2}}},
    {"monokai", "Monokai",
     "Sublime-era olive-black with hot pink, lime and orange.",
     true,
     {0x27, 0x28, 0x22}, {0xf8, 0xf8, 0xf2}, {0x3e, 0x3d, 0x31}, {0x66, 0xd9, 0xef}, {0x49, 0x48, 0x3e},
     {0x75, 0x71, 0x5e}, {0xa5, 0x9f, 0x85}, {0xa6, 0xe2, 0x2e}, {0xe6, 0xdb, 0x74}, {0xf9, 0x26, 0x72},
     {{0x66, 0xd9, 0xef}, {0xa6, 0xe2, 0x2e}, {0xe6, 0xdb, 0x74}, {0xf9, 0x26, 0x72},
      {0xae, 0x81, 0xff}, {0xa1, 0xef, 0xe4}, {0xfd, 0x97, 0x1f}, {0xf8, 0xf8, 0xf2}}},
    {"tokyo-night", "Tokyo Night",
     "Deep blue-black city-night palette with neon blue and violet.",
     true,
     {0x1a, 0x1b, 0x26}, {0xc0, 0xca, 0xf5}, {0x24, 0x28, 0x3b}, {0x7a, 0xa2, 0xf7}, {0x29, 0x2e, 0x42},
     {0x3b, 0x42, 0x61}, {0x9a, 0xa5, 0xce}, {0x9e, 0xce, 0x6a}, {0xe0, 0xaf, 0x68}, {0xf7, 0x76, 0x8e},
     {{0x7a, 0xa2, 0xf7}, {0x9e, 0xce, 0x6a}, {0xe0, 0xaf, 0x68}, {0xf7, 0x76, 0x8e},
      {0xbb, 0x9a, 0xf7}, {0x7d, 0xcf, 0xff}, {0xff, 0x9e, 0x64}, {0x73, 0xda, 0xca}}},
    {"catppuccin-mocha", "Catppuccin Mocha",
     "Soothing pastel dark flavour of Catppuccin.",
     true,
     {0x1e, 0x1e, 0x2e}, {0xcd, 0xd6, 0xf4}, {0x31, 0x32, 0x44}, {0xcb, 0xa6, 0xf7}, {0x45, 0x47, 0x5a},
     {0x58, 0x5b, 0x70}, {0xa6, 0xad, 0xc8}, {0xa6, 0xe3, 0xa1}, {0xf9, 0xe2, 0xaf}, {0xf3, 0x8b, 0xa8},
     {{0x89, 0xb4, 0xfa}, {0xa6, 0xe3, 0xa1}, {0xf9, 0xe2, 0xaf}, {0xf3, 0x8b, 0xa8},
      {0xcb, 0xa6, 0xf7}, {0x94, 0xe2, 0xd5}, {0xfa, 0xb3, 0x87}, {0xf5, 0xc2, 0xe7}}},
    {"nord", "Nord",
     "Arctic north-bluish polar-night and frost palette.",
     true,
     {0x2e, 0x34, 0x40}, {0xec, 0xef, 0xf4}, {0x3b, 0x42, 0x52}, {0x88, 0xc0, 0xd0}, {0x43, 0x4c, 0x5e},
     {0x4c, 0x56, 0x6a}, {0xd8, 0xde, 0xe9}, {0xa3, 0xbe, 0x8c}, {0xeb, 0xcb, 0x8b}, {0xbf, 0x61, 0x6a},
     {{0x88, 0xc0, 0xd0}, {0xa3, 0xbe, 0x8c}, {0xeb, 0xcb, 0x8b}, {0xbf, 0x61, 0x6a},
      {0xb4, 0x8e, 0xad}, {0x8f, 0xbc, 0xbb}, {0xd0, 0x87, 0x70}, {0x81, 0xa1, 0xc1}}},
    {"solarized-dark", "Solarized Dark",
     "CIELAB-designed low-contrast teal-on-navy classic.",
     true,
     {0x00, 0x2b, 0x36}, {0x93, 0xa1, 0xa1}, {0x07, 0x36, 0x42}, {0x26, 0x8b, 0xd2}, {0x07, 0x36, 0x42},
     {0x58, 0x6e, 0x75}, {0x83, 0x94, 0x96}, {0x85, 0x99, 0x00}, {0xb5, 0x89, 0x00}, {0xdc, 0x32, 0x2f},
     {{0x26, 0x8b, 0xd2}, {0x85, 0x99, 0x00}, {0xb5, 0x89, 0x00}, {0xdc, 0x32, 0x2f},
      {0x6c, 0x71, 0xc4}, {0x2a, 0xa1, 0x98}, {0xcb, 0x4b, 0x16}, {0xd3, 0x36, 0x82}}},
    {"gruvbox-dark", "Gruvbox Dark",
     "Warm retro-groove browns, cream, mustard and orange.",
     true,
     {0x28, 0x28, 0x28}, {0xeb, 0xdb, 0xb2}, {0x3c, 0x38, 0x36}, {0x83, 0xa5, 0x98}, {0x50, 0x49, 0x45},
     {0x66, 0x5c, 0x54}, {0xbd, 0xae, 0x93}, {0xb8, 0xbb, 0x26}, {0xfa, 0xbd, 0x2f}, {0xfb, 0x49, 0x34},
     {{0x83, 0xa5, 0x98}, {0xb8, 0xbb, 0x26}, {0xfa, 0xbd, 0x2f}, {0xfb, 0x49, 0x34},
      {0xd3, 0x86, 0x9b}, {0x8e, 0xc0, 0x7c}, {0xfe, 0x80, 0x19}, {0xeb, 0xdb, 0xb2}}},
    {"github-light", "GitHub Light",
     "GitHub Primer light; familiar white and blue-grey.",
     false,
     {0xff, 0xff, 0xff}, {0x1f, 0x23, 0x28}, {0xf6, 0xf8, 0xfa}, {0x09, 0x69, 0xda}, {0xdd, 0xf4, 0xff},
     {0xd0, 0xd7, 0xde}, {0x59, 0x63, 0x6e}, {0x1a, 0x7f, 0x37}, {0x9a, 0x67, 0x00}, {0xcf, 0x22, 0x2e},
     {{0x09, 0x69, 0xda}, {0x1a, 0x7f, 0x37}, {0x9a, 0x67, 0x00}, {0xcf, 0x22, 0x2e},
      {0x82, 0x50, 0xdf}, {0x1b, 0x7c, 0x83}, {0xbc, 0x4c, 0x00}, {0xbf, 0x39, 0x89}}},
    {"catppuccin-latte", "Catppuccin Latte",
     "Pastel light flavour of Catppuccin.",
     false,
     {0xef, 0xf1, 0xf5}, {0x4c, 0x4f, 0x69}, {0xe6, 0xe9, 0xef}, {0x88, 0x39, 0xef}, {0xcc, 0xd0, 0xda},
     {0xbc, 0xc0, 0xcc}, {0x5c, 0x5f, 0x77}, {0x2f, 0x8a, 0x20}, {0xdf, 0x8e, 0x1d}, {0xd2, 0x0f, 0x39},
     {{0x1e, 0x66, 0xf5}, {0x2f, 0x8a, 0x20}, {0xdf, 0x8e, 0x1d}, {0xd2, 0x0f, 0x39},
      {0x88, 0x39, 0xef}, {0x17, 0x92, 0x99}, {0xfe, 0x64, 0x0b}, {0xea, 0x76, 0xcb}}},
    {"solarized-light", "Solarized Light",
     "Ink-on-cream Solarized counterpart sharing the accent set.",
     false,
     {0xfd, 0xf6, 0xe3}, {0x58, 0x6e, 0x75}, {0xee, 0xe8, 0xd5}, {0x26, 0x8b, 0xd2}, {0xee, 0xe8, 0xd5},
     {0x93, 0xa1, 0xa1}, {0x65, 0x7b, 0x83}, {0x6b, 0x7f, 0x00}, {0xb5, 0x89, 0x00}, {0xdc, 0x32, 0x2f},
     {{0x26, 0x8b, 0xd2}, {0x6b, 0x7f, 0x00}, {0xb5, 0x89, 0x00}, {0xdc, 0x32, 0x2f},
      {0x6c, 0x71, 0xc4}, {0x2a, 0xa1, 0x98}, {0xcb, 0x4b, 0x16}, {0xd3, 0x36, 0x82}}},};

// The chosen theme; null until one is chosen at start-up.
inline const TnTheme*& tn_theme_active_ref() {
    static const TnTheme* active = nullptr;
    return active;
}

// First theme whose id equals `id` exactly; null for no match or a null id.
inline const TnTheme* find_theme(const char* id) {
    if (!id) return nullptr;
    for (const TnTheme& theme : kTnThemes)
        if (std::strcmp(theme.id, id) == 0) return &theme;
    return nullptr;
}

// Switches the design parameters to the polished look of `theme`: a fresh
// record with card drawing enabled, the shadow strength of a dark or light
// theme and the theme's background. A null theme, or TANSY_ROUNDED set to
// "0" or "off", leaves the record as it is.
inline void tn_apply_design(const TnTheme* theme) {
    if (!theme || xf::rounded_switched_off()) return;
    xf::Design design;
    design.enabled = true;
    design.shadow_strength = theme->dark ? 0.45 : 0.18;
    design.window_bg = tn_srgb(theme->bg);
    xf::design_ref() = design;
}

// ---- contrast ---------------------------------------------------------------
// Colours shown on one another are checked by the WCAG contrast ratio: 1 for
// equal colours, 21 for black on white.

// Relative luminance of an 8-bit sRGB colour, 0 (black) to 1 (white).
inline double tn_luminance(Srgb c) {
    auto linear = [](int v) {
        double s = (v & 255) / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Contrast ratio of two colours, at least 1, whichever is lighter.
inline double tn_contrast(Srgb a, Srgb b) {
    double la = tn_luminance(a), lb = tn_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Graphics and indicators (a plotted line, a field's border, a selected
// row's fill) are told from what lies next to them at this contrast, as the
// desktops' accessibility guidelines ask of non-text content; text is read
// at the second one.
inline constexpr double kTnNonTextContrast = 3.0;
inline constexpr double kTnTextContrast = 4.5;
// A selected row stands out from the other rows as any indicator does.
inline constexpr double kTnSelectionContrast = kTnNonTextContrast;

// The colours a selection is drawn in: its fill and the text on it.
struct TnSelectionColours {
    Srgb fill;
    Srgb text;
};

// `from` moved the fraction t of the way to `to`, per channel.
inline Srgb tn_mix(Srgb from, Srgb to, double t) {
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround((a & 255) + ((b & 255) - (a & 255)) * t)); };
    return Srgb{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

// The text colour nearest `text` that reads on `fill`: `text` itself when it
// does, else `text` moved towards black or white (whichever contrasts more
// with the fill) just far enough. One of the two always reads: black and
// white are sqrt(21) > 4.5 apart from the middle grey, more from any other.
inline Srgb tn_readable_text(Srgb fill, Srgb text) {
    if (tn_contrast(fill, text) >= kTnTextContrast) return text;
    Srgb pole = tn_contrast(fill, Srgb{0, 0, 0}) >= tn_contrast(fill, Srgb{255, 255, 255}) ? Srgb{0, 0, 0}
                                                                                         : Srgb{255, 255, 255};
    for (int k = 1; k <= 20; ++k) {
        Srgb t = tn_mix(text, pole, k / 20.0);
        if (tn_contrast(fill, t) >= kTnTextContrast) return t;
    }
    return pole;
}

// The colour nearest `wanted` that stands out from each of the `n` colours
// `against` at `ratio`: `wanted` itself when it does, else `wanted` moved
// the least fraction towards black or white that gets there (whichever pole
// needs less). Only when neither pole gets there (a ratio above what black
// or white reach) is the pole of the higher worst contrast returned.
inline Srgb tn_contrasting(const Srgb* against, int n, Srgb wanted, double ratio = kTnNonTextContrast) {
    auto worst = [&](Srgb c) {
        double w = 21;
        for (int i = 0; i < n; ++i) w = std::min(w, tn_contrast(against[i], c));
        return w;
    };
    if (worst(wanted) >= ratio) return wanted;
    const Srgb poles[2] = {Srgb{0, 0, 0}, Srgb{255, 255, 255}};
    for (int k = 1; k <= 255; ++k) {
        for (const Srgb& pole : poles) {
            Srgb c = tn_mix(wanted, pole, k / 255.0);
            if (worst(c) >= ratio) return c;
        }
    }
    return worst(poles[0]) >= worst(poles[1]) ? poles[0] : poles[1];
}

// The same against one colour.
inline Srgb tn_contrasting(Srgb against, Srgb wanted, double ratio = kTnNonTextContrast) {
    return tn_contrasting(&against, 1, wanted, ratio);
}

// The selection as drawn on rows of colour `row_bg` with text `text`. The
// wanted colour stays when it stands out from the rows, the text moved just
// enough towards black or white where it does not read on it. Else the
// fill moves the least towards black or white that makes it stand out with
// the text still readable; only where no such fill exists (the text lies
// too close to the rows) does the text move too, on the nearest fill that
// stands out.
// Themes whose selection colour equals their panel colour (solarized) or
// lies close to it get a visible selection this way.
inline TnSelectionColours tn_selection_colours(Srgb row_bg, Srgb wanted, Srgb text) {
    auto stands_out = [&](Srgb fill) { return tn_contrast(fill, row_bg) >= kTnSelectionContrast; };
    auto reads = [&](Srgb fill) { return tn_contrast(fill, text) >= kTnTextContrast; };
    const Srgb poles[2] = {Srgb{0, 0, 0}, Srgb{255, 255, 255}};
    if (stands_out(wanted)) return {wanted, tn_readable_text(wanted, text)};
    for (int keep_text = 1; keep_text >= 0; --keep_text) {
        for (int k = 1; k <= 40; ++k) {
            for (const Srgb& pole : poles) {
                Srgb fill = tn_mix(wanted, pole, k / 40.0);
                if (!stands_out(fill)) continue;
                if (reads(fill)) return {fill, text};
                if (!keep_text) return {fill, tn_readable_text(fill, text)};
            }
        }
    }
    // Not reached: black or white stands out from any row colour.
    return {wanted, tn_readable_text(wanted, text)};
}
