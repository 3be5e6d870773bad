// A self-contained PNG encoder for 8-bit RGB images: no filtering and a zlib
// stream of stored (uncompressed) deflate blocks, with its own CRC-32 and
// Adler-32. A file is written straight from the pixels; tn_png_encode_rgb
// builds the same bytes in memory.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <wmmintrin.h>
#endif

#include "framework/paths.h"
#include "framework/platform.h"

// ---- CRC-32 (reflected polynomial 0xEDB88320, as PNG and zlib use) ---------

namespace tn_png_detail {

constexpr int kCrcSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kCrcSlices>;

// Table k maps a byte to its CRC contribution k bytes further on, so sixteen
// bytes fold into the CRC with sixteen independent lookups.
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < kCrcSlices; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    return t;
}

inline constexpr CrcTables kCrcTables = make_crc_tables();

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sixteen bytes at a time (slicing-by-16); the loads are little-endian by
// construction, so the result does not depend on the machine's byte order.
inline uint32_t crc_slices(uint32_t c, const uint8_t*& p, size_t& n) {
    const CrcTables& t = kCrcTables;
    for (; n >= 16; n -= 16, p += 16) {
        uint32_t w0 = load_le32(p) ^ c, w1 = load_le32(p + 4), w2 = load_le32(p + 8), w3 = load_le32(p + 12);
        c = t[15][w0 & 0xff] ^ t[14][(w0 >> 8) & 0xff] ^ t[13][(w0 >> 16) & 0xff] ^ t[12][w0 >> 24] ^
            t[11][w1 & 0xff] ^ t[10][(w1 >> 8) & 0xff] ^ t[9][(w1 >> 16) & 0xff] ^ t[8][w1 >> 24] ^
            t[7][w2 & 0xff] ^ t[6][(w2 >> 8) & 0xff] ^ t[5][(w2 >> 16) & 0xff] ^ t[4][w2 >> 24] ^
            t[3][w3 & 0xff] ^ t[2][(w3 >> 8) & 0xff] ^ t[1][(w3 >> 16) & 0xff] ^ t[0][w3 >> 24];
    }
    return c;
}


#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TN_PNG_CRC_CLMUL 1

inline bool cpu_has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul") != 0;
    return has;
}

inline __m128i clmul_fold(__m128i x, __m128i k, __m128i next) __attribute__((target("pclmul")));
inline __m128i clmul_fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Carry-less multiplication folding (Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", bit-reflected constants for
// 0xEDB88320): four 16-byte lanes folded 64 bytes at a time, then into one
// lane, then a Barrett reduction to 32 bits. `c` is the raw CRC register;
// n >= 64 and a multiple of 16.
inline uint32_t crc_clmul(uint32_t c, const uint8_t* p, size_t n) __attribute__((target("pclmul")));
inline uint32_t crc_clmul(uint32_t c, const uint8_t* p, size_t n) {
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x1 = clmul_fold(x1, k1k2, load(p));
        x2 = clmul_fold(x2, k1k2, load(p + 16));
        x3 = clmul_fold(x3, k1k2, load(p + 32));
        x4 = clmul_fold(x4, k1k2, load(p + 48));
    }
    x1 = clmul_fold(clmul_fold(clmul_fold(x1, k3k4, x2), k3k4, x3), k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = clmul_fold(x1, k3k4, load(p));
    // 128 to 64 bits, then 64 to 32 by Barrett reduction.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, t), 4)));
}
#endif

}  // namespace tn_png_detail

// CRC-32 of n bytes, continuing from `crc` (the result of an earlier call,
// 0 to start), the way zlib's crc32() chains.
inline uint32_t tn_crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    uint32_t c = ~crc;
#ifdef TN_PNG_CRC_CLMUL
    if (n >= 64 && tn_png_detail::cpu_has_clmul()) {
        size_t whole = n & ~size_t(15);
        c = tn_png_detail::crc_clmul(c, data, whole);
        data += whole;
        n -= whole;
    }
#endif
    c = tn_png_detail::crc_slices(c, data, n);
    while (n--) c = tn_png_detail::kCrcTables[0][(c ^ *data++) & 0xff] ^ (c >> 8);
    return ~c;
}

// ---- Adler-32 -------------------------------------------------------------

namespace tn_png_detail {

constexpr uint32_t kAdlerMod = 65521;
// The longest run for which b cannot overflow 32 bits before the modulo
// (zlib's NMAX); the vector path uses the largest multiple of 16 below it.
constexpr size_t kAdlerRun = 5552;

#if defined(__SSE2__)
// One run of whole 16-byte blocks (n a multiple of 16, at most kAdlerRun).
// Per block: b gains 16 a plus the bytes weighted 16..1, a gains their sum.
inline void adler_run_sse2(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i vs1 = _mm_cvtsi32_si128(static_cast<int>(a));
    __m128i vs2 = _mm_cvtsi32_si128(static_cast<int>(b));
    __m128i vps = zero;  // the sum of a before each block
    for (; n; n -= 16, p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        vps = _mm_add_epi32(vps, vs1);
        vs1 = _mm_add_epi32(vs1, _mm_sad_epu8(v, zero));
        vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w_lo));
        vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w_hi));
    }
    vs2 = _mm_add_epi32(vs2, _mm_slli_epi32(vps, 4));
    alignas(16) uint32_t l1[4], l2[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l1), vs1);
    _mm_store_si128(reinterpret_cast<__m128i*>(l2), vs2);
    a = static_cast<uint32_t>((uint64_t(l1[0]) + l1[1] + l1[2] + l1[3]) % kAdlerMod);
    b = static_cast<uint32_t>((uint64_t(l2[0]) + l2[1] + l2[2] + l2[3]) % kAdlerMod);
}
#endif

// One run of at most kAdlerRun bytes, one byte at a time.
inline void adler_run_bytes(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
    while (n--) {
        a += *p++;
        b += a;
    }
    a %= kAdlerMod;
    b %= kAdlerMod;
}

}  // namespace tn_png_detail

// Adler-32 of n bytes, continuing from `adler` (1 to start). The modulo is
// taken once per run of up to 5552 bytes instead of once per byte.
inline uint32_t tn_adler32(const uint8_t* data, size_t n, uint32_t adler = 1) {
    using namespace tn_png_detail;
    uint32_t a = adler & 0xffff, b = adler >> 16;
    while (n > 0) {
        size_t run = n < kAdlerRun ? n : kAdlerRun;
#if defined(__SSE2__)
        size_t blocks = run & ~size_t(15);
        if (blocks) adler_run_sse2(a, b, data, blocks);
        adler_run_bytes(a, b, data + blocks, run - blocks);
#else
        adler_run_bytes(a, b, data, run);
#endif
        data += run;
        n -= run;
    }
    return b << 16 | a;
}

// ---- The PNG file ---------------------------------------------------------

namespace tn_png_detail {

constexpr size_t kStoredBlockMax = 65535;
// Signature 8, IHDR 12 + 13, IDAT frame 12, zlib header 2 + Adler-32 4, IEND 12.
constexpr uint64_t kFixedOverhead = 63;
// PNG chunk lengths are limited to 2^31 - 1.
constexpr uint64_t kMaxChunkData = 0x7fffffffu;

inline uint64_t filtered_size(int width, int height) { return uint64_t(height) * (1 + 3 * uint64_t(width)); }

inline uint64_t stored_block_count(uint64_t data) { return data == 0 ? 1 : (data + kStoredBlockMax - 1) / kStoredBlockMax; }

inline uint8_t* put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    return p + 4;
}

// Frames the `len` data bytes already at p + 8: length, type, data, CRC of
// type and data. Returns the position after the chunk.
inline uint8_t* frame_chunk(uint8_t* p, const char type[4], uint32_t len) {
    put_be32(p, len);
    std::memcpy(p + 4, type, 4);
    return put_be32(p + 8 + len, tn_crc32(p + 4, 4 + size_t(len)));
}

// Copies the filtered image data (filter byte 0, then the row) into stored
// deflate blocks of at most 65535 bytes, summing Adler-32 on the way.
class StoredBlockWriter {
public:
    StoredBlockWriter(uint8_t* out, uint64_t total) : out_(out), left_(total) {}

    void put(const uint8_t* src, size_t n) {
        adler_ = tn_adler32(src, n, adler_);
        while (n > 0) {
            if (block_left_ == 0) begin_block();
            size_t take = n < block_left_ ? n : block_left_;
            std::memcpy(out_, src, take);
            out_ += take;
            src += take;
            n -= take;
            block_left_ -= take;
            left_ -= take;
        }
    }
    uint32_t adler() const { return adler_; }
    uint8_t* end() const { return out_; }

private:
    // Header byte 1 for the block that reaches the end of the data, else 0;
    // then LEN and its ones' complement NLEN, both little-endian.
    void begin_block() {
        size_t len = left_ < kStoredBlockMax ? size_t(left_) : kStoredBlockMax;
        out_[0] = len == left_ ? 1 : 0;
        out_[1] = uint8_t(len);
        out_[2] = uint8_t(len >> 8);
        out_[3] = uint8_t(~len);
        out_[4] = uint8_t(~len >> 8);
        out_ += 5;
        block_left_ = len;
    }

    uint8_t* out_;
    uint64_t left_;
    size_t block_left_ = 0;
    uint32_t adler_ = 1;
};

// The IDAT chunk at p, holding the whole zlib stream: header 0x78 0x01, the
// stored blocks, Adler-32. Its CRC is summed row by row while the bytes are
// still in the cache. Returns the position after the chunk.
inline uint8_t* put_idat(uint8_t* p, int width, int height, const uint8_t* rgb) {
    const uint64_t data = filtered_size(width, height);
    put_be32(p, uint32_t(2 + data + 5 * stored_block_count(data) + 4));
    std::memcpy(p + 4, "IDAT", 4);
    uint8_t* stream = p + 8;
    stream[0] = 0x78;
    stream[1] = 0x01;
    StoredBlockWriter blocks(stream + 2, data);
    uint32_t crc = tn_crc32(p + 4, 4 + 2);
    const uint8_t* summed = stream + 2;
    const uint8_t filter_none = 0;
    const size_t row = 3 * size_t(width);
    for (int y = 0; y < height; ++y) {
        blocks.put(&filter_none, 1);
        blocks.put(rgb + size_t(y) * row, row);
        crc = tn_crc32(summed, size_t(blocks.end() - summed), crc);
        summed = blocks.end();
    }
    uint8_t* end = put_be32(blocks.end(), blocks.adler());
    crc = tn_crc32(summed, 4, crc);
    return put_be32(end, crc);
}

// Writes the whole file into `out`, which holds exactly `size` bytes
// (tn_png_rgb_size). True when the bytes written fill it exactly.
inline bool encode_into(uint8_t* out, uint64_t size, int width, int height, const uint8_t* rgb) {
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t* p = out;
    std::memcpy(p, kSignature, 8);
    p += 8;
    uint8_t* ihdr = put_be32(put_be32(p + 8, uint32_t(width)), uint32_t(height));
    const uint8_t rest[5] = {8, 2, 0, 0, 0};  // depth 8, truecolour, deflate, no filter, no interlace
    std::memcpy(ihdr, rest, 5);
    p = frame_chunk(p, "IHDR", 13);
    p = put_idat(p, width, height, rgb);
    p = frame_chunk(p, "IEND", 0);
    return p == out + size;
}

}  // namespace tn_png_detail

// Size in bytes of the PNG file for a width x height image; 0 when the image
// cannot be encoded (a side below 1, or an IDAT chunk beyond PNG's limit).
inline uint64_t tn_png_rgb_size(int width, int height) {
    using namespace tn_png_detail;
    if (width < 1 || height < 1) return 0;
    uint64_t data = filtered_size(width, height);
    uint64_t idat = 2 + data + 5 * stored_block_count(data) + 4;
    if (idat > kMaxChunkData) return 0;
    return kFixedOverhead - 6 + idat;
}

// Encodes `rgb` (rows top to bottom, pixels left to right, bytes R, G, B) as a
// PNG file in `out`. False, with `out` empty, when the size is not encodable
// or `rgb` holds fewer than width x height x 3 bytes.
inline bool tn_png_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
    out.clear();
    const uint64_t size = tn_png_rgb_size(width, height);
    if (size == 0 || rgb.size() < 3 * uint64_t(width) * uint64_t(height)) return false;
    out.resize(size);
    if (tn_png_detail::encode_into(out.data(), size, width, height, rgb.data())) return true;
    out.clear();
    return false;
}

namespace tn_png_detail {

inline bool write_all(int fd, const uint8_t* data, uint64_t size) {
    while (size > 0) {
        const size_t chunk = size > (1u << 30) ? size_t(1u << 30) : size_t(size);
        const long w = tn_fd_write(fd, data, chunk);
        if (w <= 0) return false;
        data += w;
        size -= uint64_t(w);
    }
    return true;
}

// The IDAT data after the zlib header as pieces in file order: for each row
// its filter byte and its pixels, taken where they are, with a stored-block
// header (kept in `headers`) wherever a block begins.
inline void stored_pieces(int width, int height, const uint8_t* rgb, std::vector<TnPiece>& pieces,
                          std::vector<uint8_t>& headers) {
    static const uint8_t kFilterNone = 0;
    const size_t row = 3 * size_t(width);
    uint64_t left = filtered_size(width, height);
    headers.assign(5 * size_t(stored_block_count(left)), 0);
    pieces.clear();
    pieces.reserve(2 * size_t(height) + headers.size() / 5 * 2 + 2);
    uint8_t* header = headers.data();
    size_t block_left = 0;
    auto put = [&](const uint8_t* data, size_t n) {
        while (n > 0) {
            if (block_left == 0) {
                const size_t len = left < kStoredBlockMax ? size_t(left) : kStoredBlockMax;
                header[0] = len == left ? 1 : 0;
                header[1] = uint8_t(len);
                header[2] = uint8_t(len >> 8);
                header[3] = uint8_t(~len);
                header[4] = uint8_t(~len >> 8);
                pieces.push_back({header, 5});
                header += 5;
                block_left = len;
            }
            const size_t take = n < block_left ? n : block_left;
            pieces.push_back({data, take});
            data += take;
            n -= take;
            block_left -= take;
            left -= take;
        }
    };
    for (int y = 0; y < height; ++y) {
        put(&kFilterNone, 1);
        put(rgb + size_t(y) * row, row);
    }
}

// The two sums the file ends with: Adler-32 of the filtered image data and
// the CRC of the IDAT chunk up to them (type, zlib header, stored blocks).
struct IdatSums {
    uint32_t adler = 1;
    uint32_t crc = 0;
};

inline IdatSums sum_idat(int width, int height, const uint8_t* rgb, const std::vector<TnPiece>& pieces) {
    static const uint8_t kTypeAndZlibHeader[6] = {'I', 'D', 'A', 'T', 0x78, 0x01};
    static const uint8_t kFilterNone = 0;
    IdatSums sums;
    const size_t row = 3 * size_t(width);
    for (int y = 0; y < height; ++y) {
        sums.adler = tn_adler32(&kFilterNone, 1, sums.adler);
        sums.adler = tn_adler32(rgb + size_t(y) * row, row, sums.adler);
    }
    sums.crc = tn_crc32(kTypeAndZlibHeader, 6);
    for (const TnPiece& piece : pieces) sums.crc = tn_crc32(piece.data, piece.size, sums.crc);
    return sums;
}

// Images at least this large have their sums taken on a second thread while
// the first writes; below it starting a thread costs more than it saves.
constexpr uint64_t kSumApartBytes = 256 * 1024;

// Writes the PNG file (the same bytes as encode_into) into `fd` straight from
// `rgb`: no image-sized buffer is filled first. The sums, which only the end
// of the file needs, are taken meanwhile. True when all was written.
inline bool stream_into(int fd, uint64_t size, int width, int height, const uint8_t* rgb) {
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t head[8 + 25 + 8 + 2];
    std::memcpy(head, kSignature, 8);
    uint8_t* ihdr = put_be32(put_be32(head + 8 + 8, uint32_t(width)), uint32_t(height));
    const uint8_t rest[5] = {8, 2, 0, 0, 0};  // depth 8, truecolour, deflate, no filter, no interlace
    std::memcpy(ihdr, rest, 5);
    uint8_t* idat = frame_chunk(head + 8, "IHDR", 13);
    const uint64_t data = filtered_size(width, height);
    put_be32(idat, uint32_t(2 + data + 5 * stored_block_count(data) + 4));
    std::memcpy(idat + 4, "IDAT", 4);
    idat[8] = 0x78;
    idat[9] = 0x01;
    std::vector<TnPiece> pieces;
    std::vector<uint8_t> headers;
    stored_pieces(width, height, rgb, pieces, headers);
    pieces.insert(pieces.begin(), TnPiece{head, sizeof head});

    IdatSums sums;
    const std::vector<TnPiece> body(pieces.begin() + 1, pieces.end());
    std::thread summer;
    if (size >= kSumApartBytes) {
        try {
            summer = std::thread([&] { sums = sum_idat(width, height, rgb, body); });
        } catch (const std::system_error&) {
            // No thread to spare: the sums are taken after the write.
        }
    }
    const bool written = tn_fd_write_pieces(fd, pieces.data(), pieces.size());
    if (summer.joinable())
        summer.join();
    else
        sums = sum_idat(width, height, rgb, body);
    uint8_t tail[4 + 4 + 12];
    uint8_t* end = put_be32(tail, sums.adler);
    end = put_be32(end, tn_crc32(tail, 4, sums.crc));
    end = frame_chunk(end, "IEND", 0);
    const TnPiece last = {tail, size_t(end - tail)};
    uint64_t total = 0;
    for (const TnPiece& piece : pieces) total += piece.size;
    return written && tn_fd_write_pieces(fd, &last, 1) && total + last.size == size;
}

// A name for a new file beside `target`, in the same directory (so the
// rename that replaces the target stays within one file system).
inline std::string sibling_name(const std::string& target, unsigned attempt) {
    const std::string::size_type slash = tn_last_separator(target);
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + "." + std::to_string(tn_process_id()) + "-" + std::to_string(attempt) + ".part";
}

// Creates a new file beside `target`; -1 when none could be made.
inline int create_sibling(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 16; ++tries) {
        name = sibling_name(target, counter++);
        const int fd = tn_create_new_file(name.c_str());
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace tn_png_detail

// Writes `rgb` as a PNG file at `path`, creating missing parent directories.
// The picture goes into a new file beside the target (the file a symbolic
// link leads to, when `path` is one), which replaces the target only once it
// is complete: a failure (a full disk) leaves the old file and the link as
// they were, and nothing ever opens the target itself, so a FIFO there cannot
// block. False with `error` = "cannot write screenshot " + path when the file
// cannot be written completely, or when the target is neither a regular file
// nor a new name (a FIFO, a device, a directory), which is refused unopened,
// or when a link on the way is one another user planted in a shared sticky
// directory (tn_may_follow_link).
inline bool tn_write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                             std::string& error) {
    using namespace tn_png_detail;
    const uint64_t size = tn_png_rgb_size(width, height);
    error = "cannot write screenshot " + path;
    if (size == 0 || rgb.size() < 3 * uint64_t(width) * uint64_t(height)) return false;
    tn_create_parent_dirs(path);
    std::string target;
    if (!tn_resolve_links(path, target)) return false;
    const TnPathKind kind = tn_path_kind(target.c_str());
    if (kind != TnPathKind::missing && kind != TnPathKind::regular) return false;
    std::string part;
    const int fd = create_sibling(target, part);
    if (fd < 0) return false;
    bool ok = tn_reserve_space(fd, size) && stream_into(fd, size, width, height, rgb.data());
    if (ok && kind == TnPathKind::regular) tn_copy_mode(target.c_str(), fd);
    tn_fd_close(fd);
    ok = ok && tn_replace_file(part.c_str(), target.c_str());
    if (!ok) {
        std::remove(part.c_str());
        return false;
    }
    error.clear();
    return true;
}
