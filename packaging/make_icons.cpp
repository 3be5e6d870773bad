// Writes the program's icon as the PNG files of the freedesktop icon theme:
// OUT/hicolor/NxN/apps/spikewatch.png for each size N named on the command
// line (the build names them: the window's own sizes and the larger ones
// software centres show). The pixels come from the painter of the window's
// _NET_WM_ICON, the files from the toolkit's PNG writer. Run by the build;
// the install step copies OUT into share/icons.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/png_writer.h"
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > 1024) {
            std::fprintf(stderr, "error: bad icon size '%s'\n", argv[i]);
            return 2;
        }
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string path = std::string(argv[1]) + "/hicolor/" + dim + "/apps/spikewatch.png";
        std::string error;
        if (!tn_write_png_rgb(path, static_cast<int>(size), static_cast<int>(size), icon_rgb(static_cast<int>(size)),
                              error)) {
            std::fprintf(stderr, "error: cannot write icon %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
