// Writes the program's icon as a Windows .ico file: one 32-bit image per size
// Windows shows a program at, painted by paint_spikewatch_icon, the painter of
// the window's icon and of the Linux package's icon files. Run by the Windows
// build; windres puts the file into spikewatch.exe's resources.
//
// Each image is a BITMAPINFOHEADER with twice the height (colour and mask),
// the colour rows bottom-up as B, G, R, A bytes, then the 1-bit mask rows,
// all zero: the opaque alpha decides what is shown.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "spikewatch.h"

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 256};

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// One image of the file: header, colour rows and mask rows.
std::vector<uint8_t> icon_image(int size) {
    std::vector<uint32_t> argb(static_cast<size_t>(size) * static_cast<size_t>(size));
    paint_spikewatch_icon(size, argb.data());
    const uint32_t mask_row = static_cast<uint32_t>((size + 31) / 32 * 4);
    const uint32_t colour_bytes = static_cast<uint32_t>(size) * static_cast<uint32_t>(size) * 4;
    std::vector<uint8_t> out;
    put32(out, 40);  // biSize
    put32(out, static_cast<uint32_t>(size));
    put32(out, static_cast<uint32_t>(2 * size));  // colour and mask together
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);   // BI_RGB
    put32(out, colour_bytes + mask_row * static_cast<uint32_t>(size));
    for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and colour counts
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) put32(out, argb[static_cast<size_t>(y) * size + x]);
    out.insert(out.end(), static_cast<size_t>(mask_row) * size, 0);
    return out;
}

// The directory (type 1: icons) and the images after it.
std::vector<uint8_t> icon_file() {
    const unsigned count = sizeof kSizes / sizeof kSizes[0];
    std::vector<std::vector<uint8_t>> images;
    for (int size : kSizes) images.push_back(icon_image(size));
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count);
    uint32_t offset = 6 + 16 * count;
    for (unsigned i = 0; i < count; ++i) {
        const int size = kSizes[i];
        out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
        out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = icon_file();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
