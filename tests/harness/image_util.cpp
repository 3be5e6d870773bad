// Implementation of the image helpers over libpng's simplified reading
// interface and XGetImage.

#include "image_util.h"

#include <algorithm>

#include <X11/Xutil.h>

#include <png.h>

namespace harness {

// Turns PNG files and X drawables into plain pixels that tests can compare or search. decode_png
// works in two libpng steps, header then pixels, so that the buffer can be sized in between; when
// the second step fails, `out` already has its new size. capture_window scales each masked channel
// to 8 bits. shows_text has text_mask draw the text off screen, then slides that mask over an
// RgbImage.
bool decode_png(const std::string& path, RgbImage& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size macro depends on the format, so that is set first. The zeros matter too: with a
    // null background, libpng composites transparent pixels onto what the buffer holds, here
    // black.
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

namespace {

// The 8-bit channel value of `pixel` under `mask` (any shift, any width).
uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no set bit for the loop below to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    unsigned long v = (pixel & mask) >> shift;
    // Scales the field's full range to 0..255, rounding down: under mask 0xf800 the shift is 11
    // and max 31, so 31 gives 255 and 16 gives 4080 / 31 = 131.
    return static_cast<uint8_t>(v * 255 / max);
}

}  // namespace

bool capture_window(Display* dpy, Window window, RgbImage& out) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs)) return false;
    XImage* image = XGetImage(dpy, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = attrs.width;
    out.height = attrs.height;
    out.rgb.clear();
    out.rgb.reserve(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            out.rgb.push_back(channel(p, image->red_mask));
            out.rgb.push_back(channel(p, image->green_mask));
            out.rgb.push_back(channel(p, image->blue_mask));
        }
    XDestroyImage(image);
    return true;
}

XImage* text_mask(Display* dpy, XFontStruct* font, const std::string& text, int w, int h, int x, int y) {
    int screen = DefaultScreen(dpy);
    Pixmap pm = XCreatePixmap(dpy, RootWindow(dpy, screen), unsigned(w), unsigned(h), unsigned(DefaultDepth(dpy, screen)));
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    // A new pixmap's contents are undefined; without this fill, leftover pixels could pass for
    // glyph pixels.
    XSetForeground(dpy, gc, 0);
    XFillRectangle(dpy, pm, gc, 0, 0, unsigned(w), unsigned(h));
    XSetForeground(dpy, gc, 0xffffff);
    XSetFont(dpy, gc, font->fid);
    XDrawString(dpy, pm, gc, x, y, text.data(), int(text.size()));
    XImage* image = XGetImage(dpy, pm, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    return image;
}

bool shows_text(Display* dpy, const RgbImage& img, const char* font_name, const std::string& text, uint32_t ink,
                int x1, int y1, int x2, int y2, const std::vector<uint32_t>& drawn_over) {
    XFontStruct* font = XLoadQueryFont(dpy, font_name);
    if (!font) return false;
    int w = XTextWidth(font, text.data(), static_cast<int>(text.size())), h = font->ascent + font->descent;
    // A baseline at y = ascent fits the font's full ascent and descent into the h rows.
    XImage* mask = text_mask(dpy, font, text, w, h, 0, font->ascent);
    XFreeFont(dpy, font);
    if (!mask) return false;
    std::vector<bool> on;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) on.push_back((XGetPixel(mask, x, y) & 0xffffff) != 0);
    XDestroyImage(mask);
    auto pixel = [&](int x, int y) {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
        return uint32_t(img.rgb[i]) << 16 | uint32_t(img.rgb[i + 1]) << 8 | img.rgb[i + 2];
    };
    auto over = [&](uint32_t p) { return std::find(drawn_over.begin(), drawn_over.end(), p) != drawn_over.end(); };
    // Tries each position where the whole mask fits both box and image, which keeps pixel() in
    // range: x1 = 10, x2 = 50 and w = 30 give x from 10 to 20.
    for (int y = std::max(y1, 0); y + h <= std::min(y2, img.height); ++y)
        for (int x = std::max(x1, 0); x + w <= std::min(x2, img.width); ++x) {
            bool match = true;
            for (int gy = 0; gy < h && match; ++gy)
                for (int gx = 0; gx < w && match; ++gx) {
                    uint32_t p = pixel(x + gx, y + gy);
                    // `on` was filled row by row, hence gy * w + gx. Off the glyphs only `ink`
                    // spoils a match, so the background may have any other colours.
                    match = on[static_cast<size_t>(gy * w + gx)] ? p == ink || over(p) : gx == w - 1 || p != ink;
                }
            if (match) return true;
        }
    return false;
}

}  // namespace harness
