// The PNG writer: checksums against known answers and zlib, the exact bytes
// of a tiny image, the stored-block layout, a full-size image decoded by
// libpng, and the failures of writing the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "framework/png_writer.h"
#include "harness.h"
#include "image_util.h"

using harness::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An image that shows any swap of R and B, any flip and any row shift.
std::vector<uint8_t> asymmetric_image(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            bool red_corner = x < w / 4 && y < h / 3;  // red block top left, on a blue-ish field
            p[0] = red_corner ? 255 : uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = red_corner ? 0 : uint8_t(200 + (x ^ y) % 56);
        }
    return rgb;
}

// ---- Checksums --------------------------------------------------------------

TEST(PngChecksums, KnownAnswers) {
    auto digits = bytes_of("123456789");
    auto wiki = bytes_of("Wikipedia");
    EXPECT_EQ(tn_crc32(digits.data(), digits.size()), 0xCBF43926u);
    EXPECT_EQ(tn_adler32(wiki.data(), wiki.size()), 0x11E60398u);
    EXPECT_EQ(tn_crc32(nullptr, 0), 0u);
    EXPECT_EQ(tn_adler32(nullptr, 0), 1u);
}

TEST(PngChecksums, AgreeWithZlibOnEveryLengthAndAlignment) {
    const auto data = random_bytes(200000, 42);
    // Lengths around the 16-byte steps and the 5552-byte Adler runs, odd offsets.
    const size_t lengths[] = {1, 3, 15, 16, 17, 31, 33, 100, 5551, 5552, 5553, 11104, 11105, 65536, 199990};
    for (size_t offset : {0, 1, 5, 9}) {
        for (size_t n : lengths) {
            const uint8_t* p = data.data() + offset;
            EXPECT_EQ(tn_crc32(p, n), crc32(0, p, uInt(n))) << "crc32 n=" << n << " offset=" << offset;
            EXPECT_EQ(tn_adler32(p, n), adler32(1, p, uInt(n))) << "adler32 n=" << n << " offset=" << offset;
        }
    }
    // All bytes 0xff is the worst case for the deferred modulo.
    std::vector<uint8_t> ones(300000, 0xff);
    EXPECT_EQ(tn_adler32(ones.data(), ones.size()), adler32(1, ones.data(), uInt(ones.size())));
}

TEST(PngChecksums, ChainedCallsEqualOneCall) {
    const auto data = random_bytes(70001, 7);
    uint32_t crc = 0, adler = 1;
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 9001 + 1) {
        size_t n = std::min(step, data.size() - at);
        crc = tn_crc32(data.data() + at, n, crc);
        adler = tn_adler32(data.data() + at, n, adler);
    }
    EXPECT_EQ(crc, tn_crc32(data.data(), data.size()));
    EXPECT_EQ(adler, tn_adler32(data.data(), data.size()));
}

// ---- The encoded file -------------------------------------------------------

TEST(PngEncode, OneRedPixelGivesExactlyTheseBytes) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(tn_png_encode_rgb(1, 1, {255, 0, 0}, png));
    const std::vector<uint8_t> idat = {'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB,
                                       0xFF, 0x00, 0xFF, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00};
    const uint32_t idat_crc = crc32(0, idat.data(), uInt(idat.size()));
    std::vector<uint8_t> expected = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                    // signature
        0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R',                          // IHDR frame
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00,
        0x90, 0x77, 0x53, 0xDE,                                              // IHDR CRC
        0x00, 0x00, 0x00, 0x0F};                                             // IDAT length
    expected.insert(expected.end(), idat.begin(), idat.end());
    for (int s : {24, 16, 8, 0}) expected.push_back(uint8_t(idat_crc >> s));
    const uint8_t iend[] = {0x00, 0x00, 0x00, 0x00, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    expected.insert(expected.end(), iend, iend + sizeof iend);
    EXPECT_EQ(png, expected);
    EXPECT_EQ(tn_png_rgb_size(1, 1), expected.size());
}

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits a PNG file into chunks, checking the signature and every CRC.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& png) {
    std::vector<Chunk> out;
    EXPECT_GE(png.size(), 8u);
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t len = be32(&png[at]);
        EXPECT_LE(at + 12 + len, png.size());
        Chunk c{std::string(png.begin() + at + 4, png.begin() + at + 8),
                std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + len)};
        EXPECT_EQ(be32(&png[at + 8 + len]), crc32(0, &png[at + 4], uInt(4 + len))) << "CRC of " << c.type;
        out.push_back(std::move(c));
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    return out;
}

std::vector<size_t> full_blocks_then(size_t full, size_t last) {
    std::vector<size_t> v(full, 65535);
    v.push_back(last);
    return v;
}

TEST(PngEncode, FilteredDataIsCutIntoStoredBlocksOf65535) {
    struct Case {
        const char* name;
        int w, h;                       // filtered data = h * (1 + 3 w)
        std::vector<size_t> blocks;     // expected LEN of each block
    };
    const Case cases[] = {
        {"exactly_65535", 28, 771, {65535}},
        {"exactly_65536", 5, 4096, {65535, 1}},
        {"one_row_3001", 1000, 1, {3001}},
        {"window_960x680", 960, 680, full_blocks_then(29, 680 * 2881 - 29 * 65535)},
    };
    for (const Case& c : cases) {
        const std::vector<size_t>& blocks = c.blocks;
        const auto rgb = random_bytes(size_t(c.w) * c.h * 3, 3);
        std::vector<uint8_t> png;
        ASSERT_TRUE(tn_png_encode_rgb(c.w, c.h, rgb, png)) << c.name;
        EXPECT_EQ(png.size(), tn_png_rgb_size(c.w, c.h)) << c.name;
        auto chunks = chunks_of(png);
        ASSERT_EQ(chunks.size(), 3u) << c.name;
        const std::vector<uint8_t>& z = chunks[1].data;
        ASSERT_EQ(chunks[1].type, "IDAT") << c.name;
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        // Walk the blocks; collect the data they carry.
        std::vector<uint8_t> filtered;
        size_t at = 2;
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_LE(at + 5, z.size()) << c.name;
            size_t len = z[at + 1] | z[at + 2] << 8, nlen = z[at + 3] | z[at + 4] << 8;
            EXPECT_EQ(z[at], i + 1 == blocks.size() ? 1 : 0) << c.name << " block " << i;
            EXPECT_EQ(len, blocks[i]) << c.name << " block " << i;
            EXPECT_EQ(nlen, 0xffff ^ len) << c.name << " block " << i;
            filtered.insert(filtered.end(), z.begin() + at + 5, z.begin() + at + 5 + len);
            at += 5 + len;
        }
        ASSERT_EQ(at + 4, z.size()) << c.name << ": the Adler-32 ends the stream";
        std::vector<uint8_t> expected;
        for (int y = 0; y < c.h; ++y) {
            expected.push_back(0);
            expected.insert(expected.end(), rgb.begin() + size_t(y) * c.w * 3, rgb.begin() + size_t(y + 1) * c.w * 3);
        }
        EXPECT_EQ(filtered, expected) << c.name;
        EXPECT_EQ(be32(&z[at]), adler32(1, expected.data(), uInt(expected.size()))) << c.name;
        // zlib itself accepts the stream.
        std::vector<uint8_t> inflated(expected.size() + 1);
        uLongf inflated_len = uLongf(inflated.size());
        EXPECT_EQ(uncompress(inflated.data(), &inflated_len, z.data(), uLong(z.size())), Z_OK) << c.name;
        EXPECT_EQ(inflated_len, expected.size()) << c.name;
    }
}

TEST(PngEncode, RefusesImagesItCannotEncode) {
    struct Case {
        const char* name;
        int w, h;
        size_t bytes;
    };
    const Case cases[] = {
        {"zero_width", 0, 5, 0},
        {"negative_height", 4, -1, 12},
        {"too_few_bytes", 4, 4, 47},
        {"idat_beyond_png_limit", 40000, 40000, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(c.bytes), png = {1, 2, 3};
        EXPECT_FALSE(tn_png_encode_rgb(c.w, c.h, rgb, png)) << c.name;
        EXPECT_TRUE(png.empty()) << c.name;
    }
    EXPECT_EQ(tn_png_rgb_size(40000, 40000), 0u);
}

// ---- Writing the file -------------------------------------------------------

TEST(PngWrite, WindowSizedAsymmetricImageDecodesToTheSamePixels) {
    TempDir dir;
    const std::string path = dir.file("shot.png");
    const int w = 960, h = 680;
    const auto rgb = asymmetric_image(w, h);
    std::string error;
    ASSERT_TRUE(tn_write_png_rgb(path, w, h, rgb, error)) << error;
    EXPECT_EQ(fs::file_size(path), tn_png_rgb_size(w, h));
    EXPECT_EQ(fs::file_size(path), uint64_t(w) * h * 3 + h + 5 * 30 + 63);
    harness::RgbImage decoded;
    ASSERT_TRUE(harness::decode_png(path, decoded, error)) << error;
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
    EXPECT_TRUE(decoded.rgb == rgb) << "libpng reads back different pixels";
    // The red corner sits top left, in red.
    EXPECT_EQ(decoded.rgb[0], 255);
    EXPECT_EQ(decoded.rgb[2], 0);
}

TEST(PngWrite, CreatesMissingDirectoriesAndTruncatesAnOldFile) {
    TempDir dir;
    const std::string path = dir.file("a/b/shot.png");
    std::string error;
    ASSERT_TRUE(tn_write_png_rgb(path, 2, 1, {1, 2, 3, 4, 5, 6}, error)) << error;
    ASSERT_TRUE(harness::write_file(path, std::string(5000, 'x')));
    ASSERT_TRUE(tn_write_png_rgb(path, 2, 1, {1, 2, 3, 4, 5, 6}, error)) << error;
    EXPECT_EQ(fs::file_size(path), tn_png_rgb_size(2, 1));
}

TEST(PngWrite, FailuresAreReportedAndLeaveNoFile) {
    TempDir dir;
    fs::create_directory(dir.file("taken"));
    ASSERT_TRUE(harness::write_file(dir.file("plain"), "not a directory"));
    struct Case {
        const char* name;
        std::string path;
        int w;
    };
    const Case cases[] = {
        {"path_is_a_directory", dir.file("taken"), 4},
        {"full_device", "/dev/full", 4},
        {"full_device_large", "/dev/full", 960},
        {"parent_is_a_file", dir.file("plain/shot.png"), 4},
        {"bad_image", dir.file("bad.png"), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(size_t(c.w > 0 ? c.w : 1) * 4 * 3, 9);
        std::string error;
        EXPECT_FALSE(tn_write_png_rgb(c.path, c.w, 4, rgb, error)) << c.name;
        EXPECT_EQ(error, "cannot write screenshot " + c.path) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir.file("bad.png")));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0) << "the device must survive the failed write";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A file cut short by the file-size limit (as by a full disk or a quota):
// the writer reports the failure and removes what it wrote. Runs in a child,
// so the limit does not reach the test process.
TEST(PngWrite, PartlyWrittenFileIsRemoved) {
    TempDir dir;
    const std::string path = dir.file("cut.png");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        bool ok = tn_write_png_rgb(path, 100, 100, std::vector<uint8_t>(30000, 7), error);
        int code = ok ? 1 : error != "cannot write screenshot " + path ? 2 : access(path.c_str(), F_OK) == 0 ? 3 : 0;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong text, 3: partial file left";
}

// The file is written straight from the pixels, the sums taken on the side
// for large images; its bytes must be those the in-memory encoder builds:
// sizes around a stored block's 65535 bytes, rows longer than a block, and
// images on both sides of the size at which the sums move to a thread.
TEST(PngWrite, FileBytesEqualTheEncodersForEveryShape) {
    struct Case {
        const char* name;
        int w, h;
    };
    const Case cases[] = {
        {"one_pixel", 1, 1},
        {"data_one_past_a_block", 21845, 1},  // 1 + 65535 filtered bytes: a full block and one byte
        {"data_below_a_block", 16383, 1},     // 1 + 49149
        {"row_longer_than_a_block", 30000, 3},
        {"many_blocks", 960, 680},
        {"odd_shape", 333, 177},
    };
    TempDir dir;
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
        for (uint8_t& b : rgb) b = uint8_t(rng());
        std::vector<uint8_t> expected;
        ASSERT_TRUE(tn_png_encode_rgb(c.w, c.h, rgb, expected)) << c.name;
        const std::string path = dir.file(std::string(c.name) + ".png");
        std::string error;
        ASSERT_TRUE(tn_write_png_rgb(path, c.w, c.h, rgb, error)) << c.name << ": " << error;
        const std::string bytes = harness::read_file(path);
        EXPECT_EQ(bytes.size(), expected.size()) << c.name;
        EXPECT_TRUE(bytes.size() == expected.size() && std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0)
            << c.name;
    }
}

// Whatever remains in `dir` besides `keep`: a failed write must leave none
// of its own files behind.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    }
    return out;
}

// The target of a link is replaced only by a complete file: through a link
// onto a full disk, and over a complete PNG, a failure leaves the old file
// byte for byte, the link a link, and no piece of the new file. Once there
// is room, the same write replaces the old picture and the link stays.
TEST(PngWriteFullDisk, FailureLeavesTheOldFileAndTheLink) {
    harness::SmallTmpfs disk(512 * 1024);
    if (!disk.ok()) GTEST_SKIP() << disk.why_not();
    std::string error;
    const std::string old_path = disk.file("old.png"), link = disk.file("link.png");
    ASSERT_TRUE(tn_write_png_rgb(old_path, 2, 1, {1, 2, 3, 4, 5, 6}, error)) << error;
    const std::string old_bytes = harness::read_file(old_path);
    ASSERT_EQ(symlink("old.png", link.c_str()), 0);
    ASSERT_TRUE(disk.fill());
    const std::vector<uint8_t> big(300 * 300 * 3, 77);
    for (const std::string& path : {link, old_path}) {
        EXPECT_FALSE(tn_write_png_rgb(path, 300, 300, big, error)) << path;
        EXPECT_EQ(error, "cannot write screenshot " + path);
        EXPECT_EQ(harness::read_file(old_path), old_bytes) << path;
        EXPECT_TRUE(fs::is_symlink(link)) << path;
        EXPECT_EQ(others_in(disk.path(), {"old.png", "link.png", ".filler"}), std::vector<std::string>()) << path;
    }
    fs::remove(disk.file(".filler"));
    ASSERT_TRUE(tn_write_png_rgb(link, 300, 300, big, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "old.png");
    harness::RgbImage img;
    ASSERT_TRUE(harness::decode_png(old_path, img, error)) << error;
    EXPECT_EQ(img.width, 300);
    EXPECT_EQ(img.rgb, big);
}

// Only a regular file or a new name is written; anything else is refused
// without being opened (a FIFO nobody reads would block an open for ever)
// and stays what it was. A new name and a dangling link's target are created.
TEST(PngWrite, TargetThatIsNoRegularFileIsRefusedUnopened) {
    TempDir dir;
    const std::string fifo = dir.file("shot.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("shot.fifo", dir.file("to_fifo.png").c_str()), 0);
    ASSERT_EQ(symlink("sub/new.png", dir.file("dangling.png").c_str()), 0);
    fs::create_directory(dir.file("sub"));
    std::string error;
    for (const std::string& path : {fifo, dir.file("to_fifo.png")}) {
        EXPECT_FALSE(tn_write_png_rgb(path, 2, 1, {1, 2, 3, 4, 5, 6}, error)) << path;
        EXPECT_EQ(error, "cannot write screenshot " + path);
        EXPECT_TRUE(fs::is_fifo(fifo)) << path;
    }
    EXPECT_TRUE(tn_write_png_rgb(dir.file("dangling.png"), 2, 1, {1, 2, 3, 4, 5, 6}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.png")));
    EXPECT_EQ(fs::file_size(dir.file("sub/new.png")), tn_png_rgb_size(2, 1));
    EXPECT_EQ(others_in(dir.path(), {"shot.fifo", "to_fifo.png", "dangling.png", "sub"}),
              std::vector<std::string>());
}

// The kernel's protected_symlinks rule, which the writer applies itself as it
// follows links: in a sticky, world-writable directory only a link of this
// user or of the directory's owner is followed; a link another user planted
// there is refused, and the file it points to and the link stay as they
// were. Elsewhere links are followed whoever owns them. Needs root, to give
// links and directories to another user.
TEST(PngWriteLinks, LinkAnotherUserPlantedInASharedStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link owned by another user";
    const uid_t other = 65534;  // nobody
    const uid_t self = geteuid();
    struct Case {
        const char* name;
        mode_t dir_mode;
        uid_t dir_owner, link_owner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky shared directory", 01777, self, other, false},
        {"own link in a sticky shared directory", 01777, self, self, true},
        {"the directory owner's link there", 01777, other, other, true},
        {"another user's link in a shared directory without sticky bit", 0777, self, other, true},
        {"another user's link in a sticky directory others cannot write", 01755, self, other, true},
    };
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string shared = dir.file("shared"), victim = dir.file("victim.png");
        const std::string link = shared + "/shot.png";
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.dir_mode), 0);
        ASSERT_EQ(chown(shared.c_str(), c.dir_owner, c.dir_owner), 0);
        harness::write_file(victim, "precious");
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        std::string error;
        EXPECT_EQ(tn_write_png_rgb(link, 2, 1, rgb, error), c.followed) << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        if (c.followed) {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(fs::file_size(victim), tn_png_rgb_size(2, 1)) << c.name;
        } else {
            EXPECT_EQ(error, "cannot write screenshot " + link) << c.name;
            EXPECT_EQ(harness::read_file(victim), "precious") << c.name;
        }
        EXPECT_EQ(others_in(shared, {"shot.png"}), std::vector<std::string>()) << c.name;
        EXPECT_EQ(others_in(dir.path(), {"shared", "victim.png"}), std::vector<std::string>()) << c.name;
    }
}

// Every link on the way is judged in its own directory: an own link that
// leads to another user's link in a sticky shared directory is refused at
// that second link.
TEST(PngWriteLinks, EveryLinkOfAChainIsJudgedInItsOwnDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link owned by another user";
    TempDir dir;
    const std::string shared = dir.file("shared"), victim = dir.file("victim.png");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    harness::write_file(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/planted").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/planted").c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink("shared/planted", dir.file("mine.png").c_str()), 0);
    std::string error;
    EXPECT_FALSE(tn_write_png_rgb(dir.file("mine.png"), 2, 1, {1, 2, 3, 4, 5, 6}, error));
    EXPECT_EQ(error, "cannot write screenshot " + dir.file("mine.png"));
    EXPECT_EQ(harness::read_file(victim), "precious");
}

}  // namespace
