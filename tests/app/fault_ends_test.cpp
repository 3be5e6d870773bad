// The real binary under faults around it: standard descriptors closed at
// start, a log FIFO whose reader stopped reading, a screenshot target that is
// a FIFO nobody reads, and standard output into a pipe whose reader left.
// Each run must end within 5 s of the close request or the signal, with the
// status the program has for that end, and leave only whole rows. Then the
// files: a full disk under the log and the screenshot, two programs on one
// new log, and the refusals of an interval and a foreign log.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "command.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

constexpr auto kEndWithin = 5s;

const char* const kHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";
const std::regex kRow("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,spikewatch,(sample,\\d+,\\d+,\\d+,\\d+|shutdown,,,,)");

enum class End { Close, Sigterm };

const char* end_name(End e) { return e == End::Close ? "close" : "sigterm"; }

// A log as a reader or the file shows it: the header once, then whole rows.
void expect_whole_rows(const std::string& text, const std::string& what) {
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ(text.back(), '\n') << what << ": a torn last row";
    const auto lines = lines_of(text);
    EXPECT_EQ(lines[0], kHeader) << what;
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], kRow)) << what << ", line " << i << ": " << lines[i];
}

// Ends the session the given way and waits for the process, at most 5 s.
std::optional<ExitStatus> end_session(AppSession& s, End how) {
    if (how == End::Close)
        send_wm_delete(s.server().display(), s.window());
    else
        s.app().signal(SIGTERM);
    return s.app().wait_exit(kEndWithin);
}

// Runs spikewatch through the shell with descriptors closed (`redirect`, for
// example ">&-"); the X connection must not take their place.
TEST(FaultEnds, ClosedStandardDescriptorsDoNotBecomeTheDisplay) {
    struct Case {
        const char* name;
        const char* redirect;
        std::vector<std::string> args;
        End end;
    };
    // --logging /dev/full makes the program write an error while stderr is closed.
    const Case cases[] = {
        {"stdout_closed", ">&-", {}, End::Close},
        {"stdout_closed_sigterm", ">&-", {}, End::Sigterm},
        {"stderr_closed_with_an_error", "2>&-", {"--logging", "/dev/full", "--interval", "0.2"}, End::Close},
        {"all_three_closed", "<&- >&- 2>&-", {"--logging", "/dev/full", "--interval", "0.2"}, End::Sigterm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                         spikewatch_path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        AppSession s;
        ASSERT_TRUE(s.start_command(argv)) << "the window did not appear";
        std::this_thread::sleep_for(700ms);  // samples, rows and the error fall due
        // The window answers input: the program is not stuck in the protocol.
        ASSERT_TRUE(s.click(590, 562));
        std::this_thread::sleep_for(300ms);
        auto status = end_session(s, c.end);
        ASSERT_TRUE(status) << "still running 5 s after the " << end_name(c.end);
        if (c.end == End::Close || !c.args.empty()) {
            EXPECT_TRUE(status->exited && status->code == 0) << "code " << status->code << ", signal " << status->signal;
        } else {
            EXPECT_EQ(status->signal, SIGTERM);  // without the worker: by the signal, as always
        }
    }
}

// A reader that holds the log FIFO open but stopped reading: the pipe fills,
// rows are dropped (said once), and neither the close nor SIGTERM waits for
// the reader. What is in the FIFO is whole rows.
TEST(FaultEnds, StalledLogReaderDoesNotHoldTheEndHostage) {
    for (End end : {End::Close, End::Sigterm}) {
        SCOPED_TRACE(end_name(end));
        TempDir dir;
        const std::string fifo = dir.file("log.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        AppSession s;
        ASSERT_TRUE(s.start({"--logging", fifo, "--interval", "0.001"}));
        const std::string notice = "error: cannot write logging file " + fifo +
                                   ": its reader has stopped reading; rows dropped\n";
        for (int i = 0; i < 200 && s.app().stderr_text().empty(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(s.app().stderr_text(), notice) << "the FIFO never filled";
        const auto asked = std::chrono::steady_clock::now();
        auto status = end_session(s, end);
        ASSERT_TRUE(status) << "still running 5 s after the " << end_name(end);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, kEndWithin);
        EXPECT_TRUE(status->exited && status->code == 0) << "code " << status->code << ", signal " << status->signal;
        EXPECT_EQ(s.app().stderr_text(), notice) << "said once";
        std::string text;
        char buf[65536];
        ssize_t n;
        while ((n = read(reader, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(reader);
        expect_whole_rows(text, "the FIFO");
    }
}

// --screenshot onto a FIFO nobody reads: the target is refused unopened
// after the capture (status 1, the usual error line), and a SIGTERM before
// it still ends the program at once; the FIFO stays a FIFO.
TEST(FaultEnds, ScreenshotOntoAFifoNeverBlocks) {
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "sigterm" : "on_its_own");
        TempDir dir;
        const std::string fifo = dir.file("shot.png");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string log = dir.file("run.csv");
        AppSession s;
        ASSERT_TRUE(s.start({"--screenshot", fifo, "--logging", log}));
        if (signalled) s.app().signal(SIGTERM);
        auto status = s.app().wait_exit(signalled ? kEndWithin : 2s + kEndWithin);
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(status->exited);
        EXPECT_EQ(status->code, signalled ? 0 : 1);
        EXPECT_EQ(s.app().stderr_text(), signalled ? "" : "error: cannot write screenshot " + fifo + "\n");
        struct stat st;
        ASSERT_EQ(stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        const std::string text = read_file(log);
        expect_whole_rows(text, "the log");
        EXPECT_NE(text.find(",spikewatch,shutdown,,,,\n"), std::string::npos) << text;
    }
}

// Standard output into a pipe whose reader read one line and left (as
// `spikewatch --logging x.csv | head -1`): the next line the program prints
// finds the pipe broken. The log still gets its shutdown row, and the
// program ends by SIGPIPE, as it always has. The pipe is made here, since
// the harness keeps reading its own.
TEST(FaultEnds, BrokenStandardOutputStillWritesTheShutdownRow) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string log = dir.file("run.csv");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("DISPLAY", x.display().c_str(), 1);
        const std::string bin = spikewatch_path();
        execl(bin.c_str(), bin.c_str(), "--logging", log.c_str(), "--interval", "0.2", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // head -1: one line, then the reader goes.
    std::string first;
    for (char c = 0; c != '\n';) {
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || read(out[0], &c, 1) != 1) break;
        first += c;
    }
    close(out[0]);
    EXPECT_EQ(first.rfind("spikewatch: ", 0), 0u) << first;
    const unsigned long w = find_window(x.display(), "spikewatch - fernkit", 10s);
    ASSERT_NE(w, 0u);
    std::this_thread::sleep_for(500ms);
    // Show example data prints its lines into the broken pipe.
    // (A burst line may have broken it already; then the click finds no window.)
    xdotool(x.display(), {"mousemove", "--window", std::to_string(w), "590", "562", "click", "1"});
    int status = 0;
    pid_t done = 0;
    for (auto until = std::chrono::steady_clock::now() + kEndWithin; done == 0 && std::chrono::steady_clock::now() < until;) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(20ms);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running 5 s after its output broke";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
    const std::string text = read_file(log);
    expect_whole_rows(text, "the log");
    const auto lines = lines_of(text);
    EXPECT_NE(lines.back().find(",spikewatch,shutdown,,,,"), std::string::npos) << text;
}

// Files that must never hold a torn row or picture, on the real binary: a
// full disk under both the log and the screenshot (reached through a link
// onto an old picture), and two programs starting on one new log.
TEST(FaultEnds, FullDiskLeavesWholeRowsAndTheOldPicture) {
    SmallTmpfs disk(1024 * 1024);
    if (!disk.ok()) GTEST_SKIP() << disk.why_not();
    const std::string log = disk.file("run.csv"), old_shot = disk.file("old.png"), link = disk.file("shot.png");
    ASSERT_TRUE(write_file(log, std::string(kHeader) + "\n"));
    ASSERT_TRUE(write_file(old_shot, "the old picture"));
    ASSERT_EQ(symlink("old.png", link.c_str()), 0);
    ASSERT_TRUE(disk.fill());
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--screenshot", link, "--logging", log, "--interval", "0.1"}, x.env()));
    auto status = app.wait_exit(2s + kEndWithin);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited && status->code == 1) << app.stderr_text();
    EXPECT_NE(app.stderr_text().find("error: cannot write screenshot " + link + "\n"), std::string::npos)
        << app.stderr_text();
    EXPECT_EQ(read_file(old_shot), "the old picture");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(disk.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4) << "a piece of the new picture was left";
    expect_whole_rows(read_file(log), "the log");
}

TEST(FaultEnds, TwoProgramsStartingOnOneNewLogWriteOneHeader) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string log = dir.file("new/run.csv");
    Process first, second;
    ASSERT_TRUE(first.start({spikewatch_path(), "--logging", log, "--interval", "0.1"}, x.env()));
    ASSERT_TRUE(second.start({spikewatch_path(), "--logging", log, "--interval", "0.1"}, x.env()));
    std::this_thread::sleep_for(1500ms);
    for (Process* p : {&first, &second}) {
        p->signal(SIGTERM);
        auto status = p->wait_exit(kEndWithin);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(status->exited && status->code == 0) << p->stderr_text();
    }
    const std::string text = read_file(log);
    expect_whole_rows(text, "the log");
    size_t headers = 0;
    for (const std::string& line : lines_of(text)) headers += line == kHeader;
    EXPECT_EQ(headers, 1u) << text;
}

// Refusals before anything runs: an interval the worker cannot keep, and a
// log whose foreign first line would put control bytes on the terminal.
TEST(FaultEnds, RefusalsSayWhyInOnePrintableLine) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string log = dir.file("run.csv");
    ASSERT_TRUE(write_file(dir.file("foreign.csv"), "\x1b[2Jname\x07,size\n1,2\n"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stderr_begins;
    };
    const Case cases[] = {
        {"interval_below_a_millisecond", {"--logging", log, "--interval", "1e-320"},
         "error: invalid --interval '1e-320' (must be a number > 0)\n"},
        {"foreign_header_with_controls", {"--logging", dir.file("foreign.csv")},
         "error: logging file " + dir.file("foreign.csv") + " exists with different header '?[2Jname?,size', expected '" +
             kHeader + "'; refusing to append/truncate\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {spikewatch_path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Process app;
        ASSERT_TRUE(app.start(argv, x.env()));
        auto status = app.wait_exit(kEndWithin);
        ASSERT_TRUE(status) << c.name << ": still running";
        EXPECT_TRUE(status->exited && status->code == 2) << c.name;
        EXPECT_EQ(app.stderr_text().rfind(c.stderr_begins, 0), 0u) << c.name << ": " << app.stderr_text();
    }
    EXPECT_FALSE(std::filesystem::exists(log)) << "the refused interval started a log";
}

}  // namespace
