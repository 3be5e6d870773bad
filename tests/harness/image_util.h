// Image helpers for tests: decoding a PNG file with libpng (an encoder
// independent of the program's own), and capturing a window's pixels through
// the X server the way a screenshot tool would.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// An 8-bit RGB image: rows top to bottom, pixels left to right, R G B.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const RgbImage& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// Decodes the PNG file at `path` to RGB with libpng. False with `error` set
// when libpng rejects it.
bool decode_png(const std::string& path, RgbImage& out, std::string& error);

// Captures `window` of an open connection; the colour channels come from the
// visual's masks. False when the server returns no image.
bool capture_window(Display* dpy, Window window, RgbImage& out);

// `text` drawn in `font`, white on black, with its origin at (x, y) of a
// fresh w x h pixmap of the default screen's depth: that pixmap's pixels
// (XDestroyImage frees them), null when the server returns no image.
XImage* text_mask(Display* dpy, XFontStruct* font, const std::string& text, int w, int h, int x, int y);

// True when `text`, drawn in the font `font_name` in colour `ink`
// (0xRRGGBB), shows somewhere inside the box (x1, y1)-(x2, y2) of `img`: its
// glyph pixels in `ink`, the others not (but in the last column, the gap
// after the last glyph, where an entry's 2-pixel caret in the text colour
// may begin). A glyph pixel may instead have one of the colours
// `drawn_over` (a graph's line crossing its legend).
bool shows_text(Display* dpy, const RgbImage& img, const char* font_name, const std::string& text, uint32_t ink,
                int x1, int y1, int x2, int y2, const std::vector<uint32_t>& drawn_over = {});

}  // namespace harness
