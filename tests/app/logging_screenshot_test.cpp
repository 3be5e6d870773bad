// The real binary with --logging and --screenshot on a private X server:
// the CSV rows and their timing, stop signals, the screenshot compared with
// the window itself, and every exit path with its status and message.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const kTitle = "spikewatch - fernkit";
const std::string kHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";

// std::getline yields nothing after a trailing separator, so the empty field there is added by
// hand. The shutdown row "T,spikewatch,shutdown,,,," has six commas: getline returns six fields
// and the last check adds the seventh, which rows_of insists on. An empty text gives no fields.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, sep)) out.push_back(field);
    if (!text.empty() && text.back() == sep) out.push_back("");
    return out;
}

// One parsed line of the log. The stamp is in whole UTC seconds. The values are the four jiffy
// columns, kept as text because the shutdown row leaves them empty and a number could not show
// that.
struct Row {
    std::time_t stamp = 0;
    std::string app, event;
    std::vector<std::string> values;
};

// The rows of a log after its header; a malformed line fails the test.
std::vector<Row> rows_of(const std::string& path) {
    std::string text = read_file(path);
    // An EXPECT rather than an ASSERT, since ASSERT returns without a value and cannot be used in
    // a function that returns rows.
    EXPECT_FALSE(text.empty() || text.back() != '\n') << "the log ends with a full line";
    std::vector<std::string> lines = split(text, '\n');
    // The newline that ends the log makes split add an empty last entry, which would otherwise be
    // counted as a malformed row.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<Row> rows;
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = split(lines[i], ',');
        EXPECT_EQ(f.size(), 7u) << lines[i];
        // The failed EXPECT above does not leave the loop, so this skip is what keeps f[1], f[2]
        // and f.begin() + 3 in range.
        if (f.size() != 7) continue;
        // Zeroed first because strptime sets just the fields its format names. timegm then reads
        // the result as UTC, as the Z demands; mktime would shift it by the local time zone.
        std::tm tm{};
        EXPECT_NE(strptime(f[0].c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << lines[i];
        rows.push_back(Row{timegm(&tm), f[1], f[2], {f.begin() + 3, f.end()}});
    }
    return rows;
}

// Must hold before std::stoull is called, which throws on an empty string and accepts a leading
// minus sign by wrapping the value.
bool is_count(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Checks the sample rows' four jiffy counters: numbers that never go down.
void expect_sample_values(const std::vector<Row>& rows) {
    // The highest value so far for each column. Starting from zero lets the first sample row pass
    // with whatever counts the machine has.
    std::vector<unsigned long long> last(4, 0);
    for (const Row& r : rows) {
        if (r.event != "sample") continue;
        // A failed ASSERT ends this helper and marks the test failed, but the caller carries on
        // with its next line.
        ASSERT_EQ(r.values.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(is_count(r.values[i])) << "column " << i << ": '" << r.values[i] << "'";
            unsigned long long v = std::stoull(r.values[i]);
            EXPECT_GE(v, last[i]) << "column " << i;
            last[i] = v;
        }
    }
}

// Comparing whole vectors checks the number of columns too: exactly four, each empty. The stamp is
// left to the caller.
void expect_shutdown_row(const Row& r) {
    EXPECT_EQ(r.app, "spikewatch");
    EXPECT_EQ(r.event, "shutdown");
    EXPECT_EQ(r.values, std::vector<std::string>(4, "")) << "the shutdown row has empty columns";
}

// Waits until the log at `path` holds at least `rows` rows.
bool wait_for_rows(const std::string& path, size_t rows, milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A log that does not exist yet means keep waiting. rows_of leaves the header out, so one
        // row here means two lines in the file, and its format checks run again on each poll.
        if (fs::exists(path) && rows_of(path).size() >= rows) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Puts the binary's path in front, as the program to start. The vector is taken by value so that
// the caller's list stays as it was.
std::vector<std::string> command(std::vector<std::string> args) {
    args.insert(args.begin(), spikewatch_path());
    return args;
}

// ---- Logging and stop signals -------------------------------------------------

class StopSignal : public ::testing::TestWithParam<int> {};

// The log's name is relative and the program runs in the temporary directory, so the file read
// back is dir.file("run.csv").
TEST_P(StopSignal, LogsEverySecondThenAShutdownRowAndExitsZero) {
    const int sig = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    Process app;
    ASSERT_TRUE(app.start(command({"--logging", "run.csv", "--interval", "1"}), x.env(), dir.path()));
    const std::string log = dir.file("run.csv");
    // Waiting for the first row keeps start-up time out of the count. From there rows are due at
    // about 0, 1, 2 and 3 s, and the signal at 3.5 s falls halfway between two rows, so a small
    // delay does not change their number.
    ASSERT_TRUE(wait_for_rows(log, 1, 10s)) << app.stderr_text();
    std::this_thread::sleep_for(3500ms);
    app.signal(sig);
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status) << "still running after signal " << sig;
    // The signal's default action would also end the process, but then it would not count as
    // exited. This tells a handled signal from a fatal one.
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);

    std::vector<Row> rows = rows_of(log);
    // Has to stop the test here: the subtraction below would wrap around on an empty log, and
    // rows[samples - 1] needs at least one sample.
    ASSERT_GE(rows.size(), 4u);
    const size_t samples = rows.size() - 1;
    EXPECT_GE(samples, 3u) << "about four rows in 3.5 s";
    EXPECT_LE(samples, 5u) << "about four rows in 3.5 s";
    for (size_t i = 0; i < samples; ++i) {
        EXPECT_EQ(rows[i].event, "sample") << "row " << i;
        EXPECT_EQ(rows[i].app, "spikewatch") << "row " << i;
        if (i > 0) {
            // Stamps drop the fraction of a second, so a gap of 2 can be correct: rows written at
            // 10.99 and 12.01 are 1.02 s apart but are stamped 10 and 12.
            EXPECT_LE(rows[i].stamp - rows[i - 1].stamp, 2) << "rows a second apart, row " << i;
        }
    }
    // Matches the tolerance on the count: three rows a second apart span 2 s, five rows span 4 s.
    const long span = long(rows[samples - 1].stamp - rows[0].stamp);
    EXPECT_GE(span, 2);
    EXPECT_LE(span, 4);
    expect_sample_values(rows);
    expect_shutdown_row(rows.back());
    // Equal stamps are fine, as the signal may arrive within the same second as the last sample.
    EXPECT_GE(rows.back().stamp, rows[samples - 1].stamp);
    EXPECT_EQ(app.stderr_text(), "");
}

// The lambda names the instances after their signal; without it gtest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(Logging, ClosingTheWindowWritesTheShutdownRow) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    Process app;
    // The test does not create logs/2024, so a log that appears there shows that the program makes
    // the missing directories itself.
    ASSERT_TRUE(app.start(command({"--logging", "logs/2024/run.csv"}), x.env(), dir.path()));
    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    const std::string log = dir.file("logs/2024/run.csv");
    ASSERT_TRUE(wait_for_rows(log, 1, 10s));
    // Asks the window to close as a window manager does, through the WM_DELETE_WINDOW message. The
    // first row has been seen by now, and closing well within the 5 s interval is what makes the
    // exact count of two rows hold.
    ASSERT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << app.stderr_text();
    std::vector<Row> rows = rows_of(log);
    ASSERT_EQ(rows.size(), 2u) << "one start row (interval 5 s), then the shutdown row";
    EXPECT_EQ(rows[0].event, "sample");
    expect_sample_values(rows);
    expect_shutdown_row(rows[1]);
}

TEST(Logging, WithoutLoggingOrScreenshotSignalsKeepTheirDefault) {
    for (int sig : {SIGINT, SIGTERM}) {
        Xvfb x;
        ASSERT_TRUE(x.ok());
        Process app;
        ASSERT_TRUE(app.start(command({}), x.env()));
        // The window must be up before the signal is sent; otherwise the process could die before
        // it reached the point where it might install a handler, and the test would prove nothing.
        ASSERT_NE(find_window(x.display(), kTitle, 10s), 0u);
        app.signal(sig);
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status) << "signal " << sig;
        EXPECT_FALSE(status->exited) << "signal " << sig << ": the process must end by the signal";
        EXPECT_EQ(status->signal, sig);
    }
}

// ---- Refused logs ---------------------------------------------------------------

TEST(Logging, UnusableLogEndsTheProgramWithStatusTwo) {
    // Paths are given relative to the temporary directory and the messages repeat them as typed.
    // Because empty content stands for a directory, an existing empty file cannot be written as a
    // case here.
    struct Case {
        const char* name;
        std::string path;
        std::string content;  // existing file; empty: a directory at path
        std::string message;
    };
    // The old header ends in CR LF, yet the message quotes it as 'a,b,c', without the carriage
    // return.
    const Case cases[] = {
        {"directory", "logs", "", "error: cannot open logging file logs: Is a directory\n"},
        {"other_header", "old.csv", "a,b,c\r\n1,2,3\n",
         "error: logging file old.csv exists with different header 'a,b,c', expected '" + kHeader +
             "'; refusing to append/truncate\n"},
    };
    for (const Case& c : cases) {
        Xvfb x;
        ASSERT_TRUE(x.ok());
        TempDir dir;
        if (c.content.empty())
            fs::create_directory(dir.file(c.path));
        else
            ASSERT_TRUE(write_file(dir.file(c.path), c.content));
        Process app;
        ASSERT_TRUE(app.start(command({"--logging", c.path}), x.env(), dir.path()));
        auto status = app.wait_exit(10s);
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited) << c.name;
        EXPECT_EQ(status->code, 2) << c.name;
        EXPECT_EQ(app.stderr_text(), c.message) << c.name;
        EXPECT_TRUE(app.lines().empty()) << c.name << ": nothing runs after the refusal";
        // Byte for byte the same content shows that the refused log was neither appended to nor
        // truncated. The directory case has no content to compare.
        if (!c.content.empty()) {
            EXPECT_EQ(read_file(dir.file(c.path)), c.content) << c.name;
        }
    }
}

// ---- Screenshots ------------------------------------------------------------------

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Captures the window over and over until the program ends, keeping every
// distinct picture: while the program takes its screenshot it holds its
// display lock and draws nothing, so one of these equals its file.
std::vector<RgbImage> watch_window(Process& app, const std::string& display, unsigned long window) {
    std::vector<RgbImage> seen;
    Display* dpy = XOpenDisplay(display.c_str());
    // An empty result makes the caller's check on the captured pictures fail, so this does not
    // pass unnoticed.
    if (!dpy) return seen;
    // Xlib's default handler ends the process on an error, which would take the whole test run
    // with it. The handler is shared by the process, so the old one is put back below.
    XErrorHandler old = XSetErrorHandler(ignore_x_errors);  // the window goes away at the end
    while (!app.wait_exit(1ms)) {
        RgbImage now;
        if (!capture_window(dpy, window, now)) break;
        // Compares with the latest picture alone, so one that comes back after a change is stored
        // again. That costs memory but cannot hide a match.
        if (seen.empty() || !(seen.back() == now)) seen.push_back(std::move(now));
        std::this_thread::sleep_for(20ms);
    }
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return seen;
}

struct ShotCase {
    const char* name;
    std::vector<std::string> extra;  // added to the command line
    std::string notice;              // expected standard error
    // Found by gtest through the argument's type; it prints the case's name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }
};

class Screenshot : public ::testing::TestWithParam<ShotCase> {};

TEST_P(Screenshot, WritesTheWindowAfterTwoSecondsThenEnds) {
    const ShotCase& c = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    // A theme whose background has red unlike blue, so a swap shows.
    std::vector<std::string> args = {"--screenshot", "shot.png", "--logging", "run.csv", "--interval", "1",
                                     "--theme", "solarized-dark"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Process app;
    // Read before the process starts, so the measured time cannot be shorter than the program's
    // own run and the 2.0 s lower bound holds.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(app.start(command(args), x.env(), dir.path()));
    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    // Blocks until the program ends or its window can no longer be captured; the wait below then
    // collects the status.
    std::vector<RgbImage> seen = watch_window(app, x.display(), w);
    auto status = app.wait_exit(15s);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(app.stderr_text(), c.notice);
    EXPECT_GE(took, 2.0) << "the screenshot comes two seconds after start";

    std::vector<Row> rows = rows_of(dir.file("run.csv"));
    ASSERT_EQ(rows.size(), 3u) << "rows at 0 and 1 s, then the shutdown row";
    EXPECT_EQ(rows[0].event, "sample");
    EXPECT_EQ(rows[1].event, "sample");
    EXPECT_LE(rows[1].stamp - rows[0].stamp, 2);
    expect_sample_values(rows);
    expect_shutdown_row(rows[2]);

    RgbImage png;
    std::string error;
    ASSERT_TRUE(decode_png(dir.file("shot.png"), png, error)) << error;
    EXPECT_EQ(png.width, 960);
    EXPECT_EQ(png.height, 680);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().width, png.width);
    EXPECT_EQ(seen.front().height, png.height);
    // Guards the comparison that follows: in a picture where red equals blue in every pixel, a
    // file with the two swapped would match as well.
    bool red_unlike_blue = false;
    for (size_t i = 0; i + 2 < png.rgb.size(); i += 3) red_unlike_blue = red_unlike_blue || png.rgb[i] != png.rgb[i + 2];
    EXPECT_TRUE(red_unlike_blue) << "the picture cannot show a red/blue swap";
    bool matched = false;
    // One exact match is enough. The graph depends on live load, so there is no fixed reference
    // picture to compare with.
    for (const RgbImage& img : seen) matched = matched || img == png;
    EXPECT_TRUE(matched) << "the file equals none of the " << seen.size() << " pictures of the window";
}

// The quiet case expects the notice to vanish from standard error. Errors are not silenced by
// --quiet, as the failure test below shows.
INSTANTIATE_TEST_SUITE_P(Notice, Screenshot,
                         ::testing::Values(ShotCase{"notice", {}, "screenshot written to shot.png\n"},
                                           ShotCase{"quiet", {"--quiet"}, ""}),
                         [](const ::testing::TestParamInfo<ShotCase>& p) { return std::string(p.param.name); });

TEST(ScreenshotFailure, UnwritablePathEndsWithStatusOneAfterTheShutdownRow) {
    struct Case {
        const char* name;
        std::string path;
    };
    // A directory cannot be opened; /dev/full opens but every write fails.
    const Case cases[] = {{"directory", "taken"}, {"device_full", "/dev/full"}};
    for (const Case& c : cases) {
        Xvfb x;
        ASSERT_TRUE(x.ok());
        TempDir dir;
        fs::create_directory(dir.file("taken"));
        Process app;
        ASSERT_TRUE(app.start(command({"--screenshot", c.path, "--logging", "run.csv", "--quiet"}), x.env(),
                              dir.path()));
        auto status = app.wait_exit(15s);
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited) << c.name;
        EXPECT_EQ(status->code, 1) << c.name;
        EXPECT_EQ(app.stderr_text(), "error: cannot write screenshot " + c.path + "\n") << c.name;
        std::vector<Row> rows = rows_of(dir.file("run.csv"));
        // The interval is left at its 5 s default and the screenshot is due at 2 s, so one sample
        // row precedes the shutdown row, which is written even though the screenshot failed.
        ASSERT_EQ(rows.size(), 2u) << c.name;
        expect_shutdown_row(rows[1]);
    }
}

// The real binary run by root on a screenshot path that is a link in a
// sticky, world-writable directory: a link another user planted there is
// refused (status 1, the file it leads to untouched), root's own link is
// followed as before.
TEST(ScreenshotLinks, LinkAnotherUserPlantedInAStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link owned by another user";
    struct Case {
        const char* name;
        uid_t link_owner;
        int status;
    } cases[] = {{"planted by nobody", 65534, 1}, {"own link", geteuid(), 0}};
    for (const Case& c : cases) {
        Xvfb x;
        ASSERT_TRUE(x.ok());
        TempDir dir;
        const std::string shared = dir.file("tmp"), victim = dir.file("victim"), link = shared + "/x";
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        // Set apart from mkdir because the umask filters the mode given there: with a umask of
        // 022, 0777 would become 0755 and the directory would not be world-writable.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_TRUE(write_file(victim, "precious"));
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        // lchown changes the link itself; chown would follow it and change the owner of the file
        // it leads to.
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        Process app;
        ASSERT_TRUE(app.start(command({"--screenshot", link, "--quiet"}), x.env(), dir.path()));
        auto status = app.wait_exit(15s);
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited) << c.name;
        EXPECT_EQ(status->code, c.status) << c.name;
        // Holds for both cases: a refused link is not removed, and an accepted one is written
        // through rather than replaced by a regular file.
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(app.stderr_text(), "") << c.name;
            RgbImage png;
            std::string error;
            // The picture is read from the link's target, which held "precious" before, so
            // decoding it proves that the link was followed.
            EXPECT_TRUE(decode_png(victim, png, error)) << c.name << ": " << error;
        } else {
            EXPECT_EQ(app.stderr_text(), "error: cannot write screenshot " + link + "\n") << c.name;
            EXPECT_EQ(read_file(victim), "precious") << c.name;
        }
    }
}

}  // namespace
