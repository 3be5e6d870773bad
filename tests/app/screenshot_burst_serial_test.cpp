// --screenshot ending the program while a burst is open: a burner of the
// tests' own keeps every core busy from before the start, so the burst opens
// at the first samples and is still open two seconds later, when the
// screenshot ends the program. Its BURST line must come out as on every other
// end, the PNG must be whole (every chunk's length and CRC) and the log must
// end with its shutdown row. Runs alone, since it burns the CPU.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <thread>

#include "harness.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// Walks the file's chunks: each length fits, each CRC matches, IEND ends it.
void expect_whole_png(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    size_t at = 8;
    std::string last;
    while (at + 12 <= bytes.size()) {
        const uint32_t len = be32(bytes, at);
        ASSERT_LE(at + 12 + uint64_t(len), bytes.size()) << "chunk at " << at << " runs past the end";
        const auto* type = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        EXPECT_EQ(uint32_t(crc32(0, type, uInt(4 + len))), be32(bytes, at + 8 + len)) << "CRC of chunk at " << at;
        last = bytes.substr(at + 4, 4);
        at += 12 + len;
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the last chunk";
    EXPECT_EQ(last, "IEND");
}

TEST(ScreenshotBurst, OpenBurstIsReportedBeforeTheScreenshotEnds) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "shotburn", "8"}));
    std::this_thread::sleep_for(300ms);
    TempDir dir;
    const std::string shot = dir.file("shot.png"), log = dir.file("run.csv");
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--screenshot", shot, "--logging", log}, x.env()));
    auto status = app.wait_exit(15s);
    burner.kill_all();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited && status->code == 0) << app.stderr_text();
    std::string started;
    std::vector<std::string> after;
    for (const std::string& line : app.lines()) {
        if (line.rfind("burst started at ", 0) == 0) {
            started = line;
            after.clear();
        } else if (!started.empty()) {
            after.push_back(line);
        }
    }
    ASSERT_FALSE(started.empty()) << "no burst opened with every core busy";
    ASSERT_EQ(after.size(), 1u) << "one BURST line after the last start";
    EXPECT_EQ(after[0].rfind("BURST start=" + started.substr(17, 8) + " duration=", 0), 0u) << after[0];
    EXPECT_EQ(app.stderr_text(), "screenshot written to " + shot + "\n");
    expect_whole_png(read_file(shot));
    RgbImage img;
    std::string error;
    EXPECT_TRUE(decode_png(shot, img, error)) << error;
    const std::string text = read_file(log);
    EXPECT_NE(text.find(",spikewatch,shutdown,,,,\n", text.size() > 40 ? text.size() - 40 : 0), std::string::npos)
        << text;
}

}  // namespace
