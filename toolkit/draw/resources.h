// Process-wide caches that spare the X server repeated round trips:
// allocated colours, loaded fonts and measured text widths, and fit_text,
// which shortens a text with an ellipsis to a pixel width. Every cache is a
// function-local static, used from the GUI thread only.
#pragma once

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "draw/font_text.h"
#include "draw/style.h"

namespace xf {

// -1 until the first cache use reads TANSY_NO_CACHE; then 1 (caching off,
// for "1" or "on" exactly) or 0.
inline int& no_cache() {
    static int state = -1;
    return state;
}

// 1 when TANSY_NO_CACHE is exactly "1" or "on", else 0.
inline int no_cache_from_env() {
    const char* v = std::getenv("TANSY_NO_CACHE");
    return (v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "on") == 0)) ? 1 : 0;
}

// Decides the switch on first use; the variable is never read again.
inline bool caching_on() {
    int& state = no_cache();
    if (state < 0) state = no_cache_from_env();
    return state == 0;
}

using ColorKey = std::tuple<Display*, int, unsigned>;  // display, screen, 0xRRGGBB

// The caches are created once and never destroyed: fonts stay reachable
// through them until the process ends, and nothing tears them down while
// another thread might still draw during exit.
inline std::map<ColorKey, unsigned long>& color_cache() {
    static auto* cache = new std::map<ColorKey, unsigned long>;
    return *cache;
}

inline std::map<std::pair<Display*, std::string>, XFontStruct*>& font_cache() {
    static auto* cache = new std::map<std::pair<Display*, std::string>, XFontStruct*>;
    return *cache;
}

inline std::unordered_map<std::string, int>& text_width_cache() {
    static auto* cache = new std::unordered_map<std::string, int>;
    return *cache;
}

// Pixel of the 8-bit colour (r, g, b); the low 8 bits of each are used. A
// failed allocation gives the screen's black pixel and is not remembered.
inline unsigned long alloc_color_cached(Display* dpy, int screen, int r, int g, int b) {
    bool cached = caching_on();
    unsigned packed = static_cast<unsigned>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
    ColorKey key{dpy, screen, packed};
    if (cached) {
        auto it = color_cache().find(key);
        if (it != color_cache().end()) return it->second;
    }
    XColor c{};
    c.red = static_cast<unsigned short>((r & 255) << 8);
    c.green = static_cast<unsigned short>((g & 255) << 8);
    c.blue = static_cast<unsigned short>((b & 255) << 8);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(dpy, DefaultColormap(dpy, screen), &c)) return BlackPixel(dpy, screen);
    if (cached) color_cache()[key] = c.pixel;
    return c.pixel;
}

inline unsigned long alloc_color_cached(Display* dpy, int screen, Srgb c) {
    return alloc_color_cached(dpy, screen, c.r, c.g, c.b);
}

// The loaded font, or null when the name is empty or does not load. Only
// fonts that loaded are remembered; fonts are never freed.
inline XFontStruct* load_font_cached(Display* dpy, const std::string& name) {
    if (name.empty()) return nullptr;
    bool cached = caching_on();
    if (cached) {
        auto it = font_cache().find({dpy, name});
        if (it != font_cache().end()) return it->second;
    }
    XFontStruct* font = XLoadQueryFont(dpy, name.c_str());
    if (font && cached) font_cache()[{dpy, name}] = font;
    return font;
}

constexpr size_t kTextWidthCacheLimit = 8192;
// Texts longer than this are measured without the cache: measuring is local
// work in the font's metrics, and keys of any length would let the cache
// grow with whatever is typed (8193 keys of 16,000 bytes are 130 MB).
constexpr size_t kTextWidthCacheMaxText = 256;

// The width cache's key: the font id in decimal, a NUL, the text's bytes.
// Built into one reused buffer that keeps the last font's id in front, so a
// lookup that hits allocates nothing and mostly copies just the text.
inline const std::string& text_width_key(const XFontStruct* font, const std::string& text) {
    static std::string key;
    static size_t prefix = 0;  // bytes of "<fid>\0" at the front of key
    static Font prefix_fid = 0;
    if (prefix == 0 || prefix_fid != font->fid) {
        char id[24];
        char* end = std::to_chars(id, id + sizeof id, static_cast<unsigned long>(font->fid)).ptr;
        key.assign(id, end);
        key.push_back('\0');
        prefix = key.size();
        prefix_fid = font->fid;
    }
    key.resize(prefix);
    key.append(text);
    return key;
}

// Width of `text` in pixels; 8 pixels per byte without a font.
inline int text_width_cached(XFontStruct* font, const std::string& text) {
    if (!font) return static_cast<int>(8 * text.size());
    if (!caching_on() || text.size() > kTextWidthCacheMaxText)
        return XTextWidth(font, text.data(), static_cast<int>(text.size()));
    const std::string& key = text_width_key(font, text);
    auto& cache = text_width_cache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    int width = XTextWidth(font, text.data(), static_cast<int>(text.size()));
    if (cache.size() > kTextWidthCacheLimit) cache.clear();
    cache.emplace(key, width);
    return width;
}

// `text` shortened to fit max_width pixels in the style's font: unchanged
// when it fits, else the longest prefix followed by "..." that fits, else
// (when not even "..." fits) the longest prefix alone. A text as the font
// draws it (font_text) is cut between glyphs.
inline std::string fit_text(const SStyle& style, const std::string& text, int max_width) {
    if (max_width <= 0) return std::string();
    auto width = [&](const std::string& s) { return text_width_cached(style.font, s); };
    if (width(text) <= max_width) return text;
    const std::string ellipsis = "...";
    int ellipsis_w = style.font ? width(ellipsis) : 24;
    std::string prefix = text;
    if (max_width >= ellipsis_w) {
        while (!prefix.empty() && width(prefix + ellipsis) > max_width) drop_last_glyph(prefix);
        return prefix + ellipsis;
    }
    while (!prefix.empty() && width(prefix) > max_width) drop_last_glyph(prefix);
    return prefix;
}

}  // namespace xf
