// Capturing a window through Xlib and saving it with the PNG writer. A window
// whose frames are composed off-screen is captured from its back buffer, so
// the picture is the window's own whatever covers it, wherever it is and
// whatever its size; other windows are read from the screen. A capture that
// is still entirely black (not drawn yet) is taken again, up to three times,
// each after a 300 ms pause.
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

// Converts a ZPixmap image to RGB bytes; pixels are 0x00RRGGBB words.
inline void image_to_rgb(XImage* image, int width, int height, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            *out++ = uint8_t((p >> 16) & 0xff);
            *out++ = uint8_t((p >> 8) & 0xff);
            *out++ = uint8_t(p & 0xff);
        }
}

inline bool all_zero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

}  // namespace tn_shot_detail

// Captures `window` (its back buffer when that holds a whole frame) and
// writes it to `path` as a PNG. `width` and `height` are used only when
// neither the back buffer nor the window's attributes give a size. The caller holds
// the display lock (XLockDisplay) around the call. False with `error` set to
// "XGetImage failed", "screenshot is solid black after retries" or the PNG
// writer's text.
inline bool tn_screenshot_window(Display* display, Window window, int width, int height, const std::string& path,
                                 std::string& error) {
    using namespace tn_shot_detail;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs)) {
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
    std::vector<uint8_t> rgb;
    for (int capture = 0; capture < kCaptures; ++capture) {
        XSync(display, False);
        tn_sleep_ms(kSettleMs);
        XImage* image = XGetImage(display, source, 0, 0, unsigned(width), unsigned(height), kAllPlanes, ZPixmap);
        if (!image) {
            error = "XGetImage failed";
            return false;
        }
        image_to_rgb(image, width, height, rgb);
        XDestroyImage(image);
        if (!all_zero(rgb)) return tn_write_png_rgb(path, width, height, rgb, error);
    }
    error = "screenshot is solid black after retries";
    return false;
}
