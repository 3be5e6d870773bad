// Writes the program's icon as the PNG files of the freedesktop icon theme:
// OUT/hicolor/NxN/apps/spikewatch.png for each size window managers ask for.
// The pixels are the ones the window carries in _NET_WM_ICON, painted by the
// program's own code; the files come from the toolkit's PNG writer. Run by
// the build; the install step copies OUT into share/icons.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/png_writer.h"
#include "framework/window_props.h"
#include "spikewatch.h"

namespace {

// The opaque icon as the PNG writer's R, G, B bytes.
std::vector<uint8_t> icon_rgb(int size) {
    std::vector<uint32_t> argb(static_cast<size_t>(size) * static_cast<size_t>(size));
    paint_spikewatch_icon(size, argb.data());
    std::vector<uint8_t> rgb;
    rgb.reserve(argb.size() * 3);
    for (uint32_t p : argb) {
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    for (int size : kTnIconSizes) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string path = std::string(argv[1]) + "/hicolor/" + dim + "/apps/spikewatch.png";
        std::string error;
        if (!tn_write_png_rgb(path, size, size, icon_rgb(size), error)) {
            std::fprintf(stderr, "error: cannot write icon %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
