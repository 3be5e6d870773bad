// The real binary with --no-window, started without DISPLAY: it watches with
// no X connection at all (no socket among its descriptors), prints the same
// start line, ends on SIGINT, SIGTERM and SIGHUP with the statuses it has
// with a window, accepts the window options and changes nothing for them,
// refuses --screenshot, and its CSV log goes on after log rotation cut it.
// Without the option nothing changes: no display is still an error.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;
using namespace harness;

const char* const kWatching = "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)";
// No X server to find: DISPLAY unset.
const Env kNoDisplay = {{"DISPLAY", ""}};

std::vector<std::string> with_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {spikewatch_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// What the descriptors of process `pid` lead to, as readlink shows them.
std::vector<std::string> descriptor_targets(pid_t pid) {
    std::vector<std::string> targets;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec) targets.push_back(target.string());
    }
    return targets;
}

struct StopCase {
    const char* name;
    std::vector<std::string> args;  // after --no-window
    int signal;
    bool logging;
    bool exited;  // through exit() with status 0; otherwise by the signal
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class NoWindowStop : public ::testing::TestWithParam<StopCase> {};

// It watches, holds no socket (the X connection would be one), and a stop
// signal ends it at once, as with a window: by the signal itself, or with
// the CSV log's shutdown row and status 0 while logging.
TEST_P(NoWindowStop, WatchesWithoutXAndEndsAsWithAWindow) {
    const StopCase& c = GetParam();
    TempDir dir;
    const std::string log = dir.file("run.csv");
    std::vector<std::string> args = {"--no-window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.logging) args.insert(args.end(), {"--logging", log});
    Process app;
    ASSERT_TRUE(app.start(with_program(args), kNoDisplay));
    auto first = app.next_line(10s);
    ASSERT_TRUE(first) << app.stderr_text();
    EXPECT_EQ(*first, kWatching);
    std::this_thread::sleep_for(1200ms);  // a few samples
    ASSERT_TRUE(app.running()) << app.stderr_text();
    for (const std::string& target : descriptor_targets(app.pid()))
        EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << "a socket is open: " << target;

    app.signal(c.signal);
    auto status = app.wait_exit(5s);
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_EQ(status->exited, c.exited) << "signal " << status->signal << ", code " << status->code;
    if (c.exited)
        EXPECT_EQ(status->code, 0);
    else
        EXPECT_EQ(status->signal, c.signal);
    EXPECT_EQ(app.stderr_text(), "");
    if (c.logging) {
        auto rows = lines_of(read_file(log));
        ASSERT_GE(rows.size(), 3u) << read_file(log);
        EXPECT_EQ(rows.front().rfind("timestamp,app,event,", 0), 0u);
        EXPECT_NE(rows.back().find(",spikewatch,shutdown,"), std::string::npos) << rows.back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, NoWindowStop,
    ::testing::Values(StopCase{"sigint", {}, SIGINT, false, false},
                      StopCase{"sigterm", {}, SIGTERM, false, false},
                      StopCase{"sighup", {}, SIGHUP, false, false},
                      StopCase{"sigterm_logging", {}, SIGTERM, true, true},
                      StopCase{"sighup_logging", {}, SIGHUP, true, true},
                      // The window's options are accepted and change nothing.
                      StopCase{"window_options", {"--theme", "nord", "--geometry", "800x600", "--fullscreen",
                                                  "--render-mode", "dirty"}, SIGINT, false, false},
                      StopCase{"window_options_logging", {"--fullscreen", "--theme=dracula"}, SIGINT, true, true}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// A screenshot needs the window: the combination is refused at once, in
// either order, with one error line and status 2, before anything runs.
TEST(NoWindow, ScreenshotIsRefused) {
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    const std::vector<std::vector<std::string>> orders = {
        {"--no-window", "--screenshot", shot},
        {"--screenshot=" + shot, "--no-window"},
        {"--no-window", "--logging", dir.file("run.csv"), "--screenshot", shot},
    };
    for (const auto& args : orders) {
        Process app;
        ASSERT_TRUE(app.start(with_program(args), kNoDisplay));
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status) << args[0] << ": still running";
        EXPECT_TRUE(status->exited && status->code == 2) << args[0] << ": code " << status->code;
        EXPECT_EQ(app.stderr_text(),
                  "error: --screenshot needs the window; it cannot be used with --no-window\n")
            << args[0];
        EXPECT_TRUE(app.lines().empty()) << args[0] << ": " << app.lines().front();
        EXPECT_FALSE(std::filesystem::exists(shot)) << args[0];
        EXPECT_FALSE(std::filesystem::exists(dir.file("run.csv"))) << args[0] << ": the log was opened";
    }
}

// Without --no-window (also when it only follows --logic, which hands the
// rest through unread) the program wants its display as before.
TEST(NoWindow, WithoutTheOptionNoDisplayIsStillAnError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 std::vector<std::string>{"--logic", "--no-window"}}) {
        Process app;
        ASSERT_TRUE(app.start(with_program(args), kNoDisplay));
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 1) << "code " << status->code;
        EXPECT_EQ(app.stderr_text(), "spikewatch: cannot open display\n");
        EXPECT_TRUE(app.lines().empty());
    }
}

// Without /proc/stat there is nothing to watch: at start, or when it goes
// away later, the program says so and ends with status 1 (a service is then
// restarted); a burst the machine's load opened meanwhile is reported
// right after the line. /proc/stat is hidden by /dev/null mounted over it in
// a mount namespace of the program's own.
TEST(NoWindow, EndsWithStatusOneWithoutProcStat) {
    const std::string bin = spikewatch_path();
    struct Case {
        const char* name;
        std::string script;
        std::string first;  // the first line
        std::string said;   // the line saying so: the last but an open burst's BURST line
    } cases[] = {
        {"unreadable at start", "mount --bind /dev/null /proc/stat && exec " + bin + " --no-window",
         "spikewatch: /proc/stat unreadable; nothing to graph", "spikewatch: /proc/stat unreadable; nothing to graph"},
        {"lost later", bin + " --no-window & sleep 1.2; mount --bind /dev/null /proc/stat; wait $!", kWatching,
         "spikewatch: lost /proc/stat; stopping"},
    };
    CommandResult probe = run_command({"unshare", "-m", "mount", "--bind", "/dev/null", "/proc/stat"});
    if (!probe.ok()) GTEST_SKIP() << "no mount namespace to hide /proc/stat in: " << probe.err;
    for (const Case& c : cases) {
        CommandResult r = run_command({"unshare", "-m", "sh", "-c", c.script}, kNoDisplay, {}, 20s);
        EXPECT_TRUE(r.status.exited && r.status.code == 1) << c.name << ": " << describe({c.script}, r);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front(), c.first) << c.name;
        auto said = std::find(lines.begin(), lines.end(), c.said);
        ASSERT_NE(said, lines.end()) << c.name << ":\n" << r.out;
        const long after = lines.end() - said - 1;
        EXPECT_LE(after, 1) << c.name << ":\n" << r.out;
        if (after == 1) {
            EXPECT_EQ(lines.back().rfind("BURST ", 0), 0u) << c.name << ":\n" << r.out;
        }
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// Log rotation by copytruncate while the service writes: the copy holds
// whole rows, and the cut file goes on at its start with the header again,
// no hole, rows, and the shutdown row at the end.
TEST(NoWindow, CsvLogGoesOnAfterCopytruncate) {
    TempDir dir;
    const std::string log = dir.file("usage.csv");
    Process app;
    ASSERT_TRUE(app.start(with_program({"--no-window", "--logging", log, "--interval", "0.05"}), kNoDisplay));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s)) << app.stderr_text();
    std::this_thread::sleep_for(400ms);

    // What logrotate's copytruncate does: copy, then truncate in place.
    const std::string rotated = dir.file("usage.csv.1");
    std::filesystem::copy_file(log, rotated);
    ASSERT_EQ(truncate(log.c_str(), 0), 0);
    std::this_thread::sleep_for(400ms);
    app.signal(SIGTERM);
    auto status = app.wait_exit(5s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << app.stderr_text();

    const std::regex sample(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,spikewatch,sample,\d+,\d+,\d+,\d+)");
    const std::string header =
        "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";
    const std::string old_text = read_file(rotated);
    auto old_rows = lines_of(old_text);
    ASSERT_GE(old_rows.size(), 3u) << old_text;
    EXPECT_EQ(old_rows.front(), header);
    EXPECT_EQ(old_text.back(), '\n');

    const std::string text = read_file(log);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "the cut file has a hole";
    auto rows = lines_of(text);
    ASSERT_GE(rows.size(), 4u) << text;
    EXPECT_EQ(rows.front(), header);
    for (size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_TRUE(std::regex_match(rows[i], sample)) << rows[i];
    EXPECT_NE(rows.back().find(",spikewatch,shutdown,"), std::string::npos) << rows.back();
    EXPECT_EQ(app.stderr_text(), "");
}

}  // namespace
