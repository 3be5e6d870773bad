// The Windows build under Wine, driven from the host: spikewatch.exe answers
// --help and --version, sleeps when idle (the idle wait really waits), reports
// a burst of the host's burner, answers a real click on Show example data,
// shows the focus where a click or Tab puts it and drops the graph's
// crosshair when the pointer leaves,
// writes a themed screenshot, takes "\" in the screenshot's and the log's
// paths, draws the threshold caption whole as on X,
// and closes through the window manager's
// protocol; the drawing program's dumps from libX11 and from the layer agree;
// the layer's window procedure waits while another thread holds the lock.
// Runs alone: it measures CPU time.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "console.h"
#include "harness.h"
#include "image_util.h"
#include "wine_session.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// utime + stime, in clock ticks, of the processes in process group `pgid`
// whose name is `comm` (the Windows program Wine runs there).
unsigned long long group_cpu_ticks(pid_t pgid, const std::string& comm) {
    unsigned long long total = 0;
    DIR* proc = opendir("/proc");
    while (struct dirent* e = proc ? readdir(proc) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string text = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (text.substr(open + 1, close - open - 1) != comm) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        std::vector<std::string> f;
        while (rest >> field) f.push_back(field);
        // After the name: state(3) ppid(4) pgrp(5) ... utime(14) stime(15).
        if (f.size() < 13 || std::stol(f[2]) != pgid) continue;
        total += std::stoull(f[11]) + std::stoull(f[12]);
    }
    if (proc) closedir(proc);
    return total;
}

class WineRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Creates or updates the prefix once; quick when it is ready.
        Xvfb x;
        Process boot;
        ASSERT_TRUE(boot.start({"/usr/bin/wine", "wineboot", "-i"}, wine_env(x))) << "wine is missing";
        auto status = boot.wait_exit(240s);
        ASSERT_TRUE(status && status->exited) << "wineboot did not finish";
    }
};

TEST_F(WineRun, HelpAndVersionExitZero) {
    Xvfb x;
    struct Row {
        const char* option;
        const char* first_line;
    } rows[] = {{"--version", "spikewatch 1.0.0"}, {"--help", "usage: spikewatch"}};
    for (const Row& r : rows) {
        Process p;
        ASSERT_TRUE(p.start(wine_argv("spikewatch.exe", {r.option}), wine_env(x))) << r.option;
        auto line = p.next_line(60s);
        ASSERT_TRUE(line) << r.option;
        EXPECT_EQ(line->rfind(r.first_line, 0), 0u) << r.option << ": " << *line;
        auto status = p.wait_exit(60s);
        ASSERT_TRUE(status) << r.option;
        EXPECT_TRUE(status->exited && status->code == 0) << r.option;
    }
}

// True when a burst was open after the first `count` console lines.
bool burst_open_after(const std::vector<std::string>& lines, size_t count) {
    for (size_t i = std::min(count, lines.size()); i-- > 0;) {
        if (lines[i].rfind("BURST ", 0) == 0) return false;
        if (lines[i].rfind("burst started at ", 0) == 0) return true;
    }
    return false;
}

// True when a burst was open at any moment between the first `from` and the
// first `to` console lines.
bool burst_between(const std::vector<std::string>& lines, size_t from, size_t to) {
    if (burst_open_after(lines, from)) return true;
    for (size_t i = from; i < to && i < lines.size(); ++i)
        if (lines[i].rfind("burst started at ", 0) == 0) return true;
    return false;
}

// Before the idle wait waited, select on the display's -1 failed at once and
// the loop spun at a full core without ever sampling. Idle means no burst
// (an open burst snapshots every process at each sample): the threshold is
// typed as 100 into the threshold entry and Refresh starts watching with it,
// so a busy machine's load opens none. A window in which one opened all the
// same (a machine saturated to 100 %) is not idle, and a moment of heavy load
// slows everything: up to three idle 20 s windows are measured, among at most
// six. A spinning loop stays far above 5 % in every one.
TEST_F(WineRun, IdleToolSleepsBetweenTicks) {
    WineSession s;
    Process& app = s.app();
    ASSERT_TRUE(s.start()) << app.stderr_text();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(s.click(135, 562));  // the threshold entry
    ASSERT_EQ(xdotool(s.server().display(), {"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"}), 0);
    ASSERT_EQ(xdotool(s.server().display(), {"type", "--delay", "20", "100"}), 0);
    ASSERT_TRUE(s.click(350, 562));  // Refresh
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching for usage >= 100%", 30s))
        << "the threshold entry did not take 100";
    std::this_thread::sleep_for(2s);
    double best = 1e9;
    int idle_windows = 0;
    for (int window = 0; window < 6 && idle_windows < 3; ++window) {
        while (app.next_line(0ms)) {
        }
        size_t lines_before = app.lines().size();
        unsigned long long before = group_cpu_ticks(app.pid(), "spikewatch.exe");
        std::this_thread::sleep_for(20s);
        unsigned long long after = group_cpu_ticks(app.pid(), "spikewatch.exe");
        while (app.next_line(0ms)) {
        }
        double share = double(after - before) / double(sysconf(_SC_CLK_TCK)) / 20.0;
        if (burst_between(app.lines(), lines_before, app.lines().size())) {
            std::printf("window %d: a burst at threshold 100 (%.2f %% of a core); not idle\n", window, share * 100);
            continue;
        }
        ++idle_windows;
        best = std::min(best, share);
        if (best < 0.05) break;
    }
    ASSERT_GT(idle_windows, 0) << "the machine's load kept a burst open at threshold 100 in every window";
    std::printf("idle spikewatch.exe under Wine: %.2f %% of a core\n", best * 100);
    EXPECT_LT(best, 0.05) << "idle spikewatch.exe used " << best * 100 << " % of a core";
    EXPECT_TRUE(app.running());
}

TEST_F(WineRun, BurstOfTheHostBurnerIsReportedAndCloseExitsZero) {
    WineSession s;
    Process& app = s.app();
    ASSERT_TRUE(s.start()) << app.stderr_text();
    std::this_thread::sleep_for(1500ms);
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "wineburner", "3"}));
    std::string tag = "(" + std::to_string(burner.pid()) + ")+";
    // The burst ends with the first sample below the threshold: on a machine
    // busy with other work that can take a while after the burner stops.
    auto started = app.wait_for_prefix("burst started at ", 15s);
    EXPECT_TRUE(started) << "no burst start under Wine";
    auto report = app.wait_for_line(
        [&](const std::string& s) { return s.rfind("BURST ", 0) == 0 && s.find(tag) != std::string::npos; }, 90s);
    EXPECT_TRUE(report) << "no BURST line naming the burner";
    if (report) {
        EXPECT_NE(report->find("wineburner" + tag), std::string::npos) << *report;
    }
    burner.kill_all();
    auto status = s.close();
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_TRUE(status->exited && status->code == 0);
}

// A real click on Show example data in the Wine window (the X window Wine
// maps is the client area) prints the example's eight lines.
TEST_F(WineRun, ShowExampleDataClickedInTheWindowPrintsItsLines) {
    WineSession s;
    Process& app = s.app();
    ASSERT_TRUE(s.start({}, 60s)) << app.stderr_text();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(s.click(590, 562));
    ASSERT_TRUE(app.wait_for_prefix("example: ok ", 30s)) << app.stderr_text();
    const auto& all = app.lines();
    ASSERT_GE(all.size(), example_lines().size());
    std::vector<std::string> last(all.end() - static_cast<std::ptrdiff_t>(example_lines().size()), all.end());
    for (std::string& l : last)  // a Windows console stream ends its lines with CR LF
        if (!l.empty() && l.back() == '\r') l.pop_back();
    EXPECT_EQ(last, example_lines());
    auto status = s.close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
}

// Pixels of the Wine window as the X server holds them, polled until
// `test` holds for them (each event is followed by a redraw).
bool window_becomes(Display* dpy, unsigned long w, const std::function<bool(const RgbImage&)>& test) {
    for (int i = 0; i < 60; ++i) {
        RgbImage img;
        if (capture_window(dpy, w, img) && test(img)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

unsigned long rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3];
    return (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
}

// The entry's focus ring (60, 120, 200) along its left edge at x1..x1 + 3.
bool ring_at(const RgbImage& img, int x1) {
    for (int x = x1; x <= x1 + 3; ++x)
        if (rgb_at(img, x, 562) == 0x3c78c8) return true;
    return false;
}

// The crosshair's vertical line (axis colour) in the plot's column 500.
int crosshair_pixels(const RgbImage& img) {
    int n = 0;
    for (int y = 110; y < 260; ++y) n += rgb_at(img, 500, y) == 0x969696;
    return n;
}

// The Windows layer reports focus changes and the pointer leaving: the
// focus ring follows a click and Tab, and the crosshair goes with the pointer.
TEST_F(WineRun, FocusFollowsClicksAndTabAndTheCrosshairGoesWithThePointer) {
    WineSession s;
    ASSERT_TRUE(s.start({}, 60s)) << s.app().stderr_text();
    Display* dpy = XOpenDisplay(s.server().display().c_str());
    ASSERT_NE(dpy, nullptr);
    unsigned long w = s.window();
    std::this_thread::sleep_for(1500ms);  // a few samples in the graph
    ASSERT_TRUE(s.click(135, 562));
    EXPECT_TRUE(window_becomes(dpy, w, [](const RgbImage& i) { return ring_at(i, 105) && !ring_at(i, 220); }))
        << "the clicked threshold entry shows no focus";
    ASSERT_EQ(xdotool(s.server().display(), {"key", "Tab"}), 0);
    EXPECT_TRUE(window_becomes(dpy, w, [](const RgbImage& i) { return ring_at(i, 220) && !ring_at(i, 105); }))
        << "Tab did not move the focus to the Top entry";
    ASSERT_EQ(xdotool(s.server().display(), {"mousemove", "--window", std::to_string(w), "500", "180"}), 0);
    EXPECT_TRUE(window_becomes(dpy, w, [](const RgbImage& i) { return crosshair_pixels(i) > 20; }))
        << "no crosshair under the pointer";
    ASSERT_EQ(xdotool(s.server().display(), {"mousemove", "1250", "1000"}), 0);
    EXPECT_TRUE(window_becomes(dpy, w, [](const RgbImage& i) { return crosshair_pixels(i) == 0; }))
        << "the crosshair stayed after the pointer left the window";
    XCloseDisplay(dpy);
    auto status = s.close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
}

// --screenshot with a theme under Wine: a PNG of the window's size whose
// background is the theme's, and exit status 0.
TEST_F(WineRun, ScreenshotOfTheNordWindow) {
    Xvfb x;
    TempDir dir;
    Process app;
    ASSERT_TRUE(app.start(wine_argv("spikewatch.exe", {"--screenshot", "out.png", "--theme", "nord"}), wine_env(x),
                          dir.path()));
    auto status = app.wait_exit(90s);
    ASSERT_TRUE(status) << "no exit after the screenshot";
    EXPECT_TRUE(status->exited && status->code == 0) << app.stderr_text();
    RgbImage img;
    std::string error;
    ASSERT_TRUE(decode_png(dir.file("out.png"), img, error)) << error << " / " << app.stderr_text();
    EXPECT_EQ(img.width, 960);
    EXPECT_EQ(img.height, 680);
    size_t corner = (static_cast<size_t>(img.height - 2) * img.width + (img.width - 2)) * 3;
    EXPECT_EQ(img.rgb[corner], 0x2e);
    EXPECT_EQ(img.rgb[corner + 1], 0x34);
    EXPECT_EQ(img.rgb[corner + 2], 0x40);
}

// Windows paths split at "\\" as well as "/": the screenshot's new file goes
// beside its target and the missing directories of the screenshot and of the
// CSV log are made, for a relative path and for a drive path.
TEST_F(WineRun, BackslashPathsOfTheScreenshotAndTheLog) {
    TempDir dir;
    std::string windows_dir = "Z:" + dir.path();
    std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
    struct Case {
        const char* name;
        std::string shot, log;       // as given on the command line
        std::string shot_at, log_at;  // where they land, under dir
    } cases[] = {
        {"relative", "sub\\deeper\\shot.png", "logs\\run.csv", "sub/deeper/shot.png", "logs/run.csv"},
        {"drive", windows_dir + "\\abs\\shot.png", windows_dir + "\\abs\\logs\\run.csv", "abs/shot.png",
         "abs/logs/run.csv"},
    };
    for (const Case& c : cases) {
        Xvfb x;
        Process app;
        ASSERT_TRUE(app.start(wine_argv("spikewatch.exe", {"--screenshot", c.shot, "--logging", c.log, "--quiet"}),
                              wine_env(x), dir.path()));
        auto status = app.wait_exit(90s);
        ASSERT_TRUE(status) << c.name << ": no exit after the screenshot";
        EXPECT_TRUE(status->exited && status->code == 0) << c.name << ": " << app.stderr_text();
        EXPECT_EQ(app.stderr_text(), "") << c.name;
        RgbImage img;
        std::string error;
        EXPECT_TRUE(decode_png(dir.file(c.shot_at), img, error)) << c.name << ": " << error;
        const std::vector<std::string> rows = lines_of(read_file(dir.file(c.log_at)));
        ASSERT_EQ(rows.size(), 3u) << c.name << ": header, the first sample and the shutdown row";
        EXPECT_EQ(rows[0].rfind("timestamp,app,event,", 0), 0u) << c.name;
    }
}

// The threshold caption's box in the window (20, 545, 85 x 34); the entry
// begins at x 105.
constexpr int kCaptionLeft = 20, kCaptionRight = 105, kCaptionTop = 545, kCaptionBottom = 579;

// Whether the caption in a screenshot ends in a colon, as "Threshold%:"
// does, rather than in the dot of a caption shortened with "...": the
// rightmost glyph's ink (pixels far from the box's most common colour) forms
// two runs of rows, one above the other.
bool caption_ends_in_a_colon(const RgbImage& img, std::string& seen) {
    std::map<unsigned long, int> colours;
    for (int y = kCaptionTop; y < kCaptionBottom; ++y)
        for (int x = kCaptionLeft; x < kCaptionRight; ++x) ++colours[rgb_at(img, x, y)];
    unsigned long bg = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->first;
    auto ink = [&](int x, int y) {
        unsigned long p = rgb_at(img, x, y);
        int d = 0;
        for (int shift : {16, 8, 0}) d += std::abs(int((p >> shift) & 0xff) - int((bg >> shift) & 0xff));
        return d > 96;
    };
    // The caption's inside, clear of the box's edges and the entry's border.
    const int top = kCaptionTop + 3, bottom = kCaptionBottom - 3, left = kCaptionLeft + 1, right = kCaptionRight - 2;
    auto column_has_ink = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (ink(x, y)) return true;
        return false;
    };
    int last = right;
    while (last >= left && !column_has_ink(last)) --last;
    int first = last;
    while (first > left && column_has_ink(first - 1)) --first;
    int runs = 0;
    bool in_run = false;
    for (int y = top; y < bottom; ++y) {
        bool row_ink = false;
        for (int x = first; x <= last && !row_ink; ++x) row_ink = ink(x, y);
        if (row_ink && !in_run) ++runs;
        in_run = row_ink;
    }
    seen = "last glyph over x " + std::to_string(first) + ".." + std::to_string(last) + " in " +
           std::to_string(runs) + " runs of rows";
    return last >= left && runs == 2;
}

// The fixed font keeps the X server's cell under Wine, so the caption fits
// its box whole in the looks where the wider substitute font cut it to
// "Thresho...": none and nord.
TEST_F(WineRun, ThresholdCaptionIsDrawnWhole) {
    for (const char* theme : {"", "nord"}) {
        std::string look = *theme ? theme : "no theme";
        Xvfb x;
        TempDir dir;
        Process app;
        std::vector<std::string> args = {"--screenshot", "out.png"};
        if (*theme) args.insert(args.end(), {"--theme", theme});
        ASSERT_TRUE(app.start(wine_argv("spikewatch.exe", args), wine_env(x), dir.path())) << look;
        auto status = app.wait_exit(90s);
        ASSERT_TRUE(status && status->exited && status->code == 0) << look << ": " << app.stderr_text();
        RgbImage img;
        std::string error, seen;
        ASSERT_TRUE(decode_png(dir.file("out.png"), img, error)) << look << ": " << error;
        ASSERT_TRUE(img.width >= kCaptionRight && img.height >= kCaptionBottom) << look;
        EXPECT_TRUE(caption_ends_in_a_colon(img, seen)) << look << ": \"Threshold%:\" is cut (" << seen << ")";
    }
}

struct Ppm {
    int width = 0, height = 0;
    std::string rgb;
};

Ppm read_ppm(const std::string& path) {
    Ppm p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (magic != "P6" || p.rgb.size() != size_t(p.width) * p.height * 3) p.width = p.height = 0;
    return p;
}

std::string px(const Ppm& p, int x, int y) { return p.rgb.substr((size_t(y) * p.width + x) * 3, 3); }

// True when the colour a pixel has in `from` appears within one pixel of the
// same place in `other`, inside rows top..bottom.
bool near_match(const Ppm& from, const Ppm& other, int x, int y, int top) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= top && nx < other.width && ny < other.height && px(other, nx, ny) == px(from, x, y))
                return true;
        }
    return false;
}

// Fills, rectangles, 1-pixel lines, images, copies, clears and clip
// rectangles must match to the pixel, and so must the filled arcs and
// polygons drawn through a GC with 2-pixel lines (the rows from kFillsTop): a
// fill does not depend on the line width. Arc outlines and wide lines (the rows from
// kApproxTop to kFillsTop) are rasterised by different, equally valid
// algorithms in an X server and in GDI: there every differing pixel must find
// its colour within one pixel in the other dump, and at most a quarter of the
// inked pixels differ.
TEST_F(WineRun, DrawingProgramDumpsAgreeWithLibX11) {
    const int kApproxTop = 40, kFillsTop = 64;
    Xvfb x;
    TempDir dir;
    Process host, win;
    ASSERT_TRUE(host.start({tool_path("draw_scene"), dir.file("host.ppm")}, x.env()));
    auto hs = host.wait_exit(30s);
    ASSERT_TRUE(hs && hs->exited && hs->code == 0);
    ASSERT_TRUE(win.start(wine_argv("tests/draw_scene.exe", {dir.file("win.ppm")}), wine_env(x)));
    auto ws = win.wait_exit(60s);
    ASSERT_TRUE(ws && ws->exited && ws->code == 0) << win.stderr_text();
    Ppm a = read_ppm(dir.file("host.ppm")), b = read_ppm(dir.file("win.ppm"));
    ASSERT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
    int exact_diffs = 0, approx_diffs = 0, far = 0, inked = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x0 = 0; x0 < a.width; ++x0) {
            bool same = px(a, x0, y) == px(b, x0, y);
            if (y < kApproxTop || y >= kFillsTop) {
                if (!same && ++exact_diffs <= 5) ADD_FAILURE() << "exact region differs at " << x0 << "," << y;
                continue;
            }
            inked += px(a, x0, y) != std::string("\x20\x20\x20");
            if (same) continue;
            ++approx_diffs;
            if (!near_match(a, b, x0, y, kApproxTop) || !near_match(b, a, x0, y, kApproxTop)) ++far;
        }
    EXPECT_EQ(exact_diffs, 0);
    EXPECT_EQ(far, 0) << "arc or wide-line pixels more than one pixel off";
    EXPECT_LE(approx_diffs * 4, inked) << approx_diffs << " of " << inked << " arc and wide-line pixels differ";
    EXPECT_GT(inked, 100) << "the arcs were drawn";
}

// The layer's event wait runs unlocked, but its window procedure must not:
// under Wine a resize from outside reaches the window procedure from inside
// that wait (the window driver handles X events there), where it resized the
// buffer and queued ConfigureNotify while another thread held XLockDisplay.
// The probe's second thread holds the lock in rounds while this test resizes
// the window; no hold may see a change, and the resizes must still arrive.
TEST_F(WineRun, WindowProcedureWaitsWhileAnotherThreadHoldsTheLock) {
    Xvfb x;
    Process probe;
    ASSERT_TRUE(probe.start(wine_argv("tests/window_lock_probe.exe"), wine_env(x)));
    ASSERT_TRUE(probe.wait_for_prefix("ready", 60s)) << probe.stderr_text();
    unsigned long w = find_window(x.display(), "window lock probe", 30s);
    ASSERT_NE(w, 0u);
    int resizes = 0;
    while (probe.running() && resizes < 25) {
        std::string width = std::to_string(200 + 3 * ++resizes), height = std::to_string(150 + 2 * resizes);
        ASSERT_EQ(xdotool(x.display(), {"windowsize", std::to_string(w), width, height}), 0);
        std::this_thread::sleep_for(150ms);
    }
    auto result = probe.wait_for_prefix("holds ", 60s);
    ASSERT_TRUE(result) << probe.stderr_text();
    int holds = 0, changed = -1, configures = 0;
    ASSERT_EQ(std::sscanf(result->c_str(), "holds %d changed %d configures %d", &holds, &changed, &configures), 3)
        << *result;
    for (const std::string& line : probe.lines())
        if (line.rfind("changed while held", 0) == 0) ADD_FAILURE() << line;
    EXPECT_EQ(changed, 0) << "the window procedure ran while another thread held the lock, in " << changed << " of "
                          << holds << " holds";
    EXPECT_GE(configures, 5) << "the resizes from outside reached the window (" << resizes << " sent)";
    auto status = probe.wait_exit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
}

}  // namespace
