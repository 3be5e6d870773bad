// The package's init script, for systems without systemd, run for real with
// start-stop-daemon: start detaches the watcher with --no-window and its two
// logs, status tells it runs, stop ends it by its pid file (the CSV log gets
// its shutdown row) and leaves another spikewatch alone, a second start does
// not start a second one. The script is the installed one with the program's
// path, and its pid file and log directory moved into a scratch directory.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// The script as the package installs it, pointed at this build's binary and
// at `dir` for its pid file and logs.
std::string script_in(const TempDir& dir) {
    const std::string bin = spikewatch_path();
    std::string text = read_file(source_dir() + "/../packaging/spikewatch.init.in");
    text = replaced(text, "@bindir@/spikewatch", bin);
    text = replaced(text, "PIDFILE=/run/spikewatch.pid", "PIDFILE=" + dir.file("spikewatch.pid"));
    text = replaced(text, "LOGDIR=/var/log/spikewatch", "LOGDIR=" + dir.file("log"));
    const std::string path = dir.file("spikewatch.init");
    write_file(path, text);
    chmod(path.c_str(), 0755);
    return path;
}

pid_t pid_in(const std::string& pidfile) { return static_cast<pid_t>(std::atol(read_file(pidfile).c_str())); }

// Running: a zombie whose reaper has not come yet has ended.
bool alive(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The process's command line, arguments separated by blanks.
std::string cmdline_of(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class InitScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (find_program("start-stop-daemon").empty() || access("/lib/lsb/init-functions", R_OK) != 0)
            GTEST_SKIP() << "no start-stop-daemon or /lib/lsb/init-functions: the init script is not run";
        script_ = script_in(dir_);
    }
    // Whatever a failed check left running is ended.
    void TearDown() override {
        if (script_.empty()) return;
        const pid_t pid = pid_in(dir_.file("spikewatch.pid"));
        if (alive(pid) && cmdline_of(pid).find("--no-window") != std::string::npos) kill(pid, SIGKILL);
    }
    CommandResult run(const std::string& action) { return run_command({"/bin/sh", script_, action}, {}, {}, 60s); }

    TempDir dir_;
    std::string script_;
};

TEST_F(InitScript, StartsStatusAndStopsTheServiceOnly) {
    // A spikewatch of someone else's, which stop must not touch.
    Process other;
    ASSERT_TRUE(other.start({spikewatch_path(), "--no-window"}, {{"DISPLAY", ""}}));
    ASSERT_TRUE(other.wait_for_prefix("spikewatch: watching", 10s));

    CommandResult start = run("start");
    ASSERT_TRUE(start.ok()) << describe({"start"}, start);
    const std::string pidfile = dir_.file("spikewatch.pid");
    // The pid file names start-stop-daemon's child until it execs the program.
    auto runs_the_program = [&] {
        const pid_t p = pid_in(pidfile);
        return alive(p) && cmdline_of(p).rfind(spikewatch_path() + " ", 0) == 0;
    };
    ASSERT_TRUE(wait_until(runs_the_program, 5s)) << "no service process";
    const pid_t pid = pid_in(pidfile);
    EXPECT_EQ(cmdline_of(pid), spikewatch_path() + " --no-window --quiet --burst-log " + dir_.file("log") +
                                   "/bursts.jsonl --logging " + dir_.file("log") + "/usage.csv ");
    const std::string csv = dir_.file("log/usage.csv");
    EXPECT_TRUE(wait_until([&] { return lines_of(read_file(csv)).size() >= 2; }, 5s)) << "no CSV rows";

    CommandResult status = run("status");
    EXPECT_EQ(status.status.code, 0) << describe({"status"}, status);
    CommandResult again = run("start");
    EXPECT_TRUE(again.ok()) << describe({"start again"}, again);
    EXPECT_EQ(pid_in(pidfile), pid) << "a second start started a second watcher";

    CommandResult stop = run("stop");
    EXPECT_TRUE(stop.ok()) << describe({"stop"}, stop);
    EXPECT_FALSE(alive(pid)) << "the service still runs";
    auto rows = lines_of(read_file(csv));
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.back().find(",spikewatch,shutdown,"), std::string::npos) << rows.back();
    EXPECT_FALSE(other.wait_exit(100ms)) << "stop ended another spikewatch";

    CommandResult stopped = run("status");
    EXPECT_EQ(stopped.status.code, 3) << describe({"status after stop"}, stopped);
    other.signal(SIGTERM);
    EXPECT_TRUE(other.wait_exit(5s));
}

}  // namespace
