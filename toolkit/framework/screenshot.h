// Capturing a window through Xlib and saving it with the PNG writer. A window
// that is still entirely black (not drawn yet) is captured again, up to three
// times, each after a 300 ms pause.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "png_writer.h"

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

// Captures `window` and writes it to `path` as a PNG. `width` and `height`
// are used only when the window's attributes cannot be read. The caller holds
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
    if (width < 1 || height < 1) {
        // Nothing to ask for: the server would answer an empty area with an error.
        error = "XGetImage failed";
        return false;
    }
    std::vector<uint8_t> rgb;
    for (int capture = 0; capture < kCaptures; ++capture) {
        XSync(display, False);
        tn_sleep_ms(kSettleMs);
        XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), kAllPlanes, ZPixmap);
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
