// tn_write_png_rgb of a 960 x 680 image against its peer, libpng writing the
// same pixels in the same format (compression level 0, no filter); and the
// writer's CRC-32 and Adler-32 against zlib's over the same bytes.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_util.h"
#include "framework/png_writer.h"

namespace {

constexpr int kWidth = 960, kHeight = 680;
constexpr int kRuns = 61;

std::vector<uint8_t> test_image() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(200 + (x ^ y) % 56);
        }
    return rgb;
}

// The peer: libpng with the same format choices as the program's writer.
// `f` null: into `memory` instead of a file.
bool libpng_write(std::FILE* f, std::vector<uint8_t>* memory, const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (f) {
        png_init_io(png, f);
    } else {
        memory->clear();
        auto append = [](png_structp p, png_bytep data, png_size_t n) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        };
        png_set_write_fn(png, memory, append, [](png_structp) {});
    }
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgb[size_t(y) * kWidth * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool libpng_write_file(const std::string& path, const std::vector<uint8_t>& rgb) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = libpng_write(f, nullptr, rgb);
    return std::fclose(f) == 0 && ok;
}

// tn_write_png_rgb against libpng into `base` (a fresh directory under it),
// over the file the previous run left, as a repeated screenshot does.
bool compare_file_writes(const char* what, const char* base, const std::vector<uint8_t>& rgb, bool& ok) {
    std::string templ = std::string(base) + "/png_bench.XXXXXX";
    const char* dir = mkdtemp(templ.data());
    if (!dir) {
        std::printf("%s: cannot make a directory under %s; skipped\n", what, base);
        return true;
    }
    const std::string ours_path = std::string(dir) + "/ours.png", peer_path = std::string(dir) + "/libpng.png";
    std::string error;
    std::printf("960 x 680 RGB to %s (%s), median of %d runs\n", what, dir, kRuns);
    auto [ours, peer] = bench::paired_medians_ms([&] { ok &= tn_write_png_rgb(ours_path, kWidth, kHeight, rgb, error); },
                                                 [&] { ok &= libpng_write_file(peer_path, rgb); }, kRuns);
    bench::report("tn_write_png_rgb", ours);
    bench::report("libpng, level 0, no filter", peer);
    const std::string label = std::string("png write / libpng, ") + what;
    const bool met = bench::report_ratio(label.c_str(), ours / peer, 0.45);
    // The kernel's share alone: the finished bytes written into a new file
    // renamed over the last one, as the writer does, without any encoding.
    std::vector<uint8_t> finished;
    ok &= tn_png_encode_rgb(kWidth, kHeight, rgb, finished);
    const std::string part = ours_path + ".new";
    const double floor = bench::median_ms(
        [&] {
            std::FILE* f = std::fopen(part.c_str(), "wb");
            ok &= f && std::fwrite(finished.data(), 1, finished.size(), f) == finished.size();
            ok &= f && std::fclose(f) == 0;
            ok &= std::rename(part.c_str(), ours_path.c_str()) == 0;
        },
        kRuns);
    bench::report("floor: finished bytes, new file", floor);
    std::printf("%-34s %10.3f\n", "floor / libpng (for reference)", floor / peer);
    if (!ok) std::fprintf(stderr, "error: a write failed: %s\n", error.c_str());
    std::remove(ours_path.c_str());
    std::remove(peer_path.c_str());
    rmdir(dir);
    return met;
}

}  // namespace

int main() {
    const std::vector<uint8_t> rgb = test_image();
    bool ok = true;
    // The file systems a screenshot lands on: memory-backed, then the disk.
    bool met = compare_file_writes("tmpfs", "/dev/shm", rgb, ok);
    met &= compare_file_writes("disk", "/var/tmp", rgb, ok);

    // Memory-backed when possible for the rest: the encoders are compared, not the disk.
    char shm_template[] = "/dev/shm/png_bench.XXXXXX", tmp_template[] = "/tmp/png_bench.XXXXXX";
    const char* dir = mkdtemp(shm_template);
    if (!dir) dir = mkdtemp(tmp_template);
    if (!dir) return 1;
    const std::string ours_path = std::string(dir) + "/ours.png";
    std::string error;

    // The floor under both: writing the finished file's bytes in one piece.
    std::vector<uint8_t> ours_mem, peer_mem;
    ok &= tn_png_encode_rgb(kWidth, kHeight, rgb, ours_mem);
    double floor = bench::median_ms(
        [&] {
            std::FILE* f = std::fopen(ours_path.c_str(), "wb");
            ok &= f && std::fwrite(ours_mem.data(), 1, ours_mem.size(), f) == ours_mem.size();
            ok &= f && std::fclose(f) == 0;
        },
        kRuns);
    bench::report("floor: fwrite of the finished file", floor);

    // The encoders alone, into memory.
    auto [enc_ours, enc_peer] = bench::paired_medians_ms([&] { ok &= tn_png_encode_rgb(kWidth, kHeight, rgb, ours_mem); },
                                                  [&] { ok &= libpng_write(nullptr, &peer_mem, rgb); }, kRuns);
    bench::report("tn_png_encode_rgb (memory)", enc_ours);
    bench::report("libpng into memory", enc_peer);
    met &= bench::report_ratio("png encode / libpng", enc_ours / enc_peer, 0.5);

    volatile uint32_t sink = 0;
    const uint8_t* bytes = rgb.data();
    const size_t n = rgb.size();
    auto [crc_ours, crc_zlib] = bench::paired_medians_ms([&] { sink = sink + tn_crc32(bytes, n); },
                                                  [&] { sink = sink + uint32_t(crc32(0, bytes, uInt(n))); }, kRuns);
    auto [adler_ours, adler_zlib] = bench::paired_medians_ms([&] { sink = sink + tn_adler32(bytes, n); },
                                                      [&] { sink = sink + uint32_t(adler32(1, bytes, uInt(n))); }, kRuns);
    std::printf("checksums over the same %zu bytes\n", n);
    bench::report("tn_crc32", crc_ours);
    bench::report("zlib crc32", crc_zlib);
    bench::report("tn_adler32", adler_ours);
    bench::report("zlib adler32", adler_zlib);
    met &= bench::report_ratio("crc32 / zlib", crc_ours / crc_zlib, 1.0);
    met &= bench::report_ratio("adler32 / zlib", adler_ours / adler_zlib, 1.0);

    std::remove(ours_path.c_str());
    rmdir(dir);
    if (!ok) std::fprintf(stderr, "error: a write failed: %s\n", error.c_str());
    return ok && met ? 0 : 1;
}
