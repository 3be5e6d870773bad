// --logging to something that is not a regular file, with the real binary: a
// FIFO (read by cat only after the window appeared, read by a reader that
// goes away, never read at all), standard output into a pipe, a terminal and
// /dev/full. None of them may hold the window up; each gets the header once
// and then rows; a failed write is reported once with its cause, and the
// program goes on with its window.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app_session.h"
#include "command.h"
#include "console.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";
const std::regex kSampleRow("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,spikewatch,sample,\\d+,\\d+,\\d+,\\d+");
const std::regex kShutdownRow("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,spikewatch,shutdown,,,,");

// The lines of the log as a stream shows them: the header first and only
// once, then at least `samples` sample rows, and the shutdown row last when
// `shutdown` is set.
void expect_stream(const std::vector<std::string>& lines, size_t samples, bool shutdown) {
    ASSERT_FALSE(lines.empty()) << "nothing arrived";
    EXPECT_EQ(lines[0], kHeader);
    size_t seen = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (shutdown && i + 1 == lines.size()) {
            EXPECT_TRUE(std::regex_match(lines[i], kShutdownRow)) << "last line: " << lines[i];
            continue;
        }
        EXPECT_TRUE(std::regex_match(lines[i], kSampleRow)) << "line " << i << ": " << lines[i];
        ++seen;
    }
    EXPECT_GE(seen, samples);
}

void expect_clean_close(AppSession& s) {
    auto status = s.close();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

// The window still answers: Show example data prints the example's lines.
void expect_window_works(AppSession& s) {
    ASSERT_TRUE(s.click(590, 562));
    auto last = s.app().wait_for_prefix("example: ok", 10s);
    EXPECT_TRUE(last) << "Show example data did not answer";
}

std::string make_fifo(const TempDir& dir) {
    std::string path = dir.file("log.fifo");
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

TEST(LogStreams, FifoReadByCatAfterTheWindowAppearedGetsHeaderAndRows) {
    TempDir dir;
    const std::string fifo = make_fifo(dir);
    AppSession s;
    ASSERT_TRUE(s.start({"--logging", fifo, "--interval", "0.2"})) << "the window did not appear";
    std::this_thread::sleep_for(500ms);  // rows fall due while nobody reads
    Process cat;
    ASSERT_TRUE(cat.start({find_program("cat"), fifo}));
    for (int i = 0; i < 100 && cat.lines().size() < 4; ++i) cat.next_line(100ms);
    expect_window_works(s);
    expect_clean_close(s);
    // Closing the window writes the shutdown row and closes the FIFO: cat ends.
    auto cat_status = cat.wait_exit(10s);
    ASSERT_TRUE(cat_status) << "the FIFO was not closed";
    while (cat.next_line(0ms)) {
    }
    expect_stream(cat.lines(), 3, true);
    EXPECT_EQ(s.app().stderr_text(), "");
}

TEST(LogStreams, FifoNeverReadLetsTheWindowAppearAndCloseWithZero) {
    TempDir dir;
    const std::string fifo = make_fifo(dir);
    AppSession s;
    ASSERT_TRUE(s.start({"--logging", fifo, "--interval", "0.2"})) << "the window did not appear";
    std::this_thread::sleep_for(700ms);
    expect_window_works(s);
    expect_clean_close(s);
    EXPECT_EQ(s.app().stderr_text(), "");
}

TEST(LogStreams, StandardOutputIntoAPipeStreamsHeaderAndRows) {
    AppSession s;  // the harness reads the program's standard output from a pipe
    ASSERT_TRUE(s.start({"--logging", "/dev/stdout", "--interval", "0.2"}));
    std::this_thread::sleep_for(800ms);
    expect_clean_close(s);
    std::vector<std::string> log;
    for (const std::string& line : s.app().lines())
        if (line.rfind("timestamp,", 0) == 0 || std::regex_search(line, std::regex("^\\d{4}-"))) log.push_back(line);
    expect_stream(log, 2, true);
    EXPECT_EQ(s.app().stderr_text(), "");
}

TEST(LogStreams, TerminalGetsHeaderAndRows) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    AppSession s;
    ASSERT_TRUE(s.start({"--logging", terminal, "--interval", "0.2"}));
    std::string text;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::count(text.begin(), text.end(), '\n') < 4 && std::chrono::steady_clock::now() < until;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(master);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // the terminal's CR LF
    expect_stream(split_lines(text), 3, false);
    expect_clean_close(s);
}

// Every row fails on /dev/full; the error names the cause once, and the
// window goes on working.
TEST(LogStreams, DevFullIsReportedOnceWithItsCause) {
    AppSession s;
    ASSERT_TRUE(s.start({"--logging", "/dev/full", "--interval", "0.2"}));
    std::this_thread::sleep_for(1s);  // several rows fall due
    expect_window_works(s);
    expect_clean_close(s);
    EXPECT_EQ(s.app().stderr_text(), "error: cannot write logging file /dev/full: No space left on device\n");
}

// A reader that goes away after two lines: the next write finds a pipe
// without reader, which must neither end the program (SIGPIPE) nor go
// unreported.
TEST(LogStreams, ReaderThatWentAwayIsReportedOnceAsABrokenPipe) {
    TempDir dir;
    const std::string fifo = make_fifo(dir);
    AppSession s;
    ASSERT_TRUE(s.start({"--logging", fifo, "--interval", "0.2"}));
    Process head;
    ASSERT_TRUE(head.start({find_program("head"), "-n", "2", fifo}));
    auto head_status = head.wait_exit(10s);
    ASSERT_TRUE(head_status);
    ASSERT_EQ(head.lines().size(), 2u);
    EXPECT_EQ(head.lines()[0], kHeader);
    std::this_thread::sleep_for(800ms);  // rows after the reader left
    ASSERT_FALSE(s.app().wait_exit(100ms)) << "ended: " << s.app().stderr_text();
    expect_window_works(s);
    expect_clean_close(s);
    EXPECT_EQ(s.app().stderr_text(), "error: cannot write logging file " + fifo + ": Broken pipe\n");
}

// A reader that stops reading, then a stop signal just as a sample row has
// begun to wait for it (right after the first dropped row was reported):
// that row gives way at once and the shutdown row gets the whole second a
// row gets, so the end takes about one second, not two. A reader that reads
// again within that second gets the shutdown row.
TEST(LogStreams, StalledReaderGivesTheShutdownRowItsSecond) {
    struct Case {
        const char* name;
        bool reads_again;  // the reader drains the FIFO 0.6 s after the signal
    } cases[] = {{"reader stays stalled", false}, {"reader reads again", true}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string fifo = make_fifo(dir);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        AppSession s;
        ASSERT_TRUE(s.start({"--logging", fifo, "--interval", "0.001"})) << c.name;
        const std::string stalled =
            "error: cannot write logging file " + fifo + ": its reader has stopped reading; rows dropped\n";
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (s.app().stderr_text() != stalled && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(s.app().stderr_text(), stalled) << c.name;
        const auto signalled = std::chrono::steady_clock::now();
        s.app().signal(SIGTERM);
        std::string text;
        if (c.reads_again) {
            std::this_thread::sleep_for(600ms);
            char buf[65536];
            for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
                ssize_t n = ::read(reader, buf, sizeof buf);
                if (n > 0) text.append(buf, static_cast<size_t>(n));
                if (n == 0) break;  // the writer closed the FIFO
                if (n < 0) std::this_thread::sleep_for(5ms);
            }
        }
        auto status = s.app().wait_exit(10s);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ::close(reader);
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited && status->code == 0) << c.name;
        if (c.reads_again) {
            ASSERT_FALSE(text.empty()) << c.name;
            const std::vector<std::string> lines = split_lines(text);
            ASSERT_FALSE(lines.empty()) << c.name;
            EXPECT_TRUE(std::regex_match(lines.back(), kShutdownRow)) << c.name << ": " << lines.back();
        } else {
            EXPECT_GE(took, 0.9) << c.name << ": the shutdown row did not get its second";
            EXPECT_LE(took, 1.5) << c.name << ": the row in flight did not give way to the shutdown row";
        }
    }
}

}  // namespace
