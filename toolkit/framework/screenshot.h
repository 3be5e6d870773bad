// Capturing a window through Xlib and saving it with the PNG writer. A window
// whose frames are composed off-screen is captured from its back buffer, so
// the picture is the window's own whatever covers it, wherever it is and
// whatever its size; other windows are read from the screen. A capture that
// is still entirely black (not drawn yet) is taken again, up to three times,
// each after a 300 ms pause. Pixels become RGB through the window's visual:
// the channel masks of a TrueColor visual of any depth, the colour map of an
// indexed one (PseudoColor on an 8-bit server).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/frame.h"
#include "framework/platform.h"
#include "framework/png_writer.h"

namespace tn_shot_detail {

constexpr int kCaptures = 3;
constexpr unsigned kSettleMs = 300;
constexpr unsigned long kAllPlanes = ~0UL;  // Xlib's AllPlanes

// One channel of a TrueColor pixel: where its bits are and how many.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;  // the channel's largest value, mask >> shift

    explicit Channel(unsigned long m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    // The channel scaled to 0..255, rounded to the nearest step.
    uint8_t of(unsigned long pixel) const {
        if (!max) return 0;
        const unsigned long v = (pixel & mask) >> shift;
        return uint8_t((v * 255 + max / 2) / max);
    }
};

// How the pixels of a capture become RGB: through the masks, or through
// `palette` (0x00RRGGBB per pixel value) for an indexed visual.
struct PixelFormat {
    Channel red{0xff0000}, green{0x00ff00}, blue{0x0000ff};
    std::vector<uint32_t> palette;  // empty: TrueColor
};

// The visual classes whose pixels index a colour map.
inline bool is_indexed(const Visual* visual) {
    return visual && (visual->c_class == StaticGray || visual->c_class == GrayScale ||
                      visual->c_class == StaticColor || visual->c_class == PseudoColor);
}

// The colours of the first `entries` cells of `colormap` as 0x00RRGGBB.
// The Windows layer has only a TrueColor visual and no colour-map queries.
inline std::vector<uint32_t> query_palette(Display* display, Colormap colormap, int entries) {
    std::vector<uint32_t> palette;
#ifndef _WIN32
    std::vector<XColor> cells(size_t(entries > 0 ? entries : 0));
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].pixel = i;
        cells[i].flags = DoRed | DoGreen | DoBlue;
    }
    if (!cells.empty()) XQueryColors(display, colormap, cells.data(), int(cells.size()));
    auto to8 = [](unsigned short v) { return uint32_t((v * 255u + 32767u) / 65535u); };
    for (const XColor& c : cells) palette.push_back(to8(c.red) << 16 | to8(c.green) << 8 | to8(c.blue));
#else
    (void)display;
    (void)colormap;
    (void)entries;
#endif
    return palette;
}

// The format of the window's pixels from its attributes; 0x00RRGGBB words
// when the visual says nothing (no masks).
inline PixelFormat pixel_format(Display* display, const XWindowAttributes* attrs) {
    PixelFormat format;
    const Visual* visual = attrs ? attrs->visual : nullptr;
    if (!visual) return format;
    if (is_indexed(visual)) {
        const int entries = visual->map_entries > 0 ? visual->map_entries : 1 << (attrs->depth < 16 ? attrs->depth : 8);
        format.palette = query_palette(display, attrs->colormap, entries);
        if (!format.palette.empty()) return format;
    }
    if (visual->red_mask && visual->green_mask && visual->blue_mask) {
        format.red = Channel(visual->red_mask);
        format.green = Channel(visual->green_mask);
        format.blue = Channel(visual->blue_mask);
    }
    return format;
}

// Converts a ZPixmap image to RGB bytes in `format`.
inline void image_to_rgb(XImage* image, int width, int height, const PixelFormat& format, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            if (!format.palette.empty()) {
                const uint32_t c = p < format.palette.size() ? format.palette[p] : 0;
                *out++ = uint8_t(c >> 16);
                *out++ = uint8_t(c >> 8);
                *out++ = uint8_t(c);
                continue;
            }
            *out++ = format.red.of(p);
            *out++ = format.green.of(p);
            *out++ = format.blue.of(p);
        }
}

inline bool all_zero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

}  // namespace tn_shot_detail

// A captured window: width x height pixels as RGB bytes.
struct TnCapture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Captures `window` (its back buffer when that holds a whole frame) into
// `out`. `width` and `height` are used only when neither the back buffer nor
// the window's attributes give a size. The caller holds the display lock
// (XLockDisplay) around the call. False with `error` set to "XGetImage
// failed" or "screenshot is solid black after retries".
inline bool tn_capture_window(Display* display, Window window, int width, int height, TnCapture& out,
                              std::string& error) {
    using namespace tn_shot_detail;
    XWindowAttributes attrs;
    const bool have_attrs = XGetWindowAttributes(display, window, &attrs) != 0;
    if (have_attrs) {
        width = attrs.width;
        height = attrs.height;
    }
    Drawable source = window;
    if (Pixmap buffer = xf::whole_back_buffer(window, width, height)) source = buffer;
    if (width < 1 || height < 1) {
        // Nothing to ask for: the server would answer an empty area with an error.
        error = "XGetImage failed";
        return false;
    }
    // The back buffer has the window's depth and visual.
    const PixelFormat format = pixel_format(display, have_attrs ? &attrs : nullptr);
    for (int capture = 0; capture < kCaptures; ++capture) {
        XSync(display, False);
        tn_sleep_ms(kSettleMs);
        XImage* image = XGetImage(display, source, 0, 0, unsigned(width), unsigned(height), kAllPlanes, ZPixmap);
        if (!image) {
            error = "XGetImage failed";
            return false;
        }
        image_to_rgb(image, width, height, format, out.rgb);
        XDestroyImage(image);
        if (!all_zero(out.rgb)) {
            out.width = width;
            out.height = height;
            return true;
        }
    }
    error = "screenshot is solid black after retries";
    return false;
}

// Captures `window` and writes it to `path` as a PNG (tn_capture_window,
// then tn_write_png_rgb). The caller holds the display lock around the call;
// the common runtime instead captures under the lock and writes after it.
inline bool tn_screenshot_window(Display* display, Window window, int width, int height, const std::string& path,
                                 std::string& error) {
    TnCapture picture;
    if (!tn_capture_window(display, window, width, height, picture, error)) return false;
    return tn_write_png_rgb(path, picture.width, picture.height, picture.rgb, error);
}
