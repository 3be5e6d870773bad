// The flicker probe: a second X client reads the real program's window in a
// tight loop for 10 s while the program redraws (live samples, the pointer
// sweeping the graph, clicks on the entries and a button), and counts the
// samples that miss a widget which a whole frame has. A frame painted
// straight onto the window shows half-drawn frames to such a reader; a
// frame composed off-screen and copied whole never does.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

struct Box {
    const char* name;
    int x, y, w, h;
};

// Widgets whose pixels are there in every whole frame: the title, the graph,
// the table, both entries and the four buttons.
const Box kWidgets[] = {
    {"title", 20, 12, 920, 26},   {"graph", 20, 100, 920, 190},   {"table", 20, 300, 920, 230},
    {"threshold entry", 105, 545, 60, 34}, {"top entry", 220, 545, 60, 34}, {"Refresh", 300, 545, 100, 34},
    {"Stop", 410, 545, 80, 34},   {"Show example data", 500, 545, 180, 34}, {"Run selftest", 690, 545, 165, 34},
};

uint32_t rgb_at(const RgbImage& img, int x, int y) {
    size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
    return uint32_t(img.rgb[i]) << 16 | uint32_t(img.rgb[i + 1]) << 8 | img.rgb[i + 2];
}

// Up to 64 pixels inside each widget's box that differ from the window's
// background in a whole frame.
std::vector<std::vector<std::pair<int, int>>> probes(const RgbImage& frame, uint32_t background) {
    std::vector<std::vector<std::pair<int, int>>> out;
    for (const Box& b : kWidgets) {
        std::vector<std::pair<int, int>> all;
        for (int y = b.y + 2; y < b.y + b.h - 2; ++y)
            for (int x = b.x + 2; x < b.x + b.w - 2; ++x)
                if (rgb_at(frame, x, y) != background) all.push_back({x, y});
        std::vector<std::pair<int, int>> some;
        size_t step = std::max<size_t>(1, all.size() / 64);
        for (size_t i = 0; i < all.size(); i += step) some.push_back(all[i]);
        out.push_back(some);
    }
    return out;
}

// xdotool input for about 10 s: sweeps over the graph's plot at about 100
// moves a second, with clicks into both entries and on Refresh between.
std::vector<std::string> pointer_script(unsigned long window) {
    std::vector<std::string> args;
    std::string w = std::to_string(window);
    auto move = [&](int x, int y) {
        args.insert(args.end(), {"mousemove", "--window", w, std::to_string(x), std::to_string(y), "sleep", "0.01"});
    };
    for (int sweep = 0; sweep < 10; ++sweep) {
        for (int i = 0; i < 80; ++i) move(100 + i * 10, 120 + (i * 7 + sweep * 13) % 130);
        const int click_x[] = {135, 250, 350};  // threshold entry, top entry, Refresh
        move(click_x[sweep % 3], 562);
        args.insert(args.end(), {"click", "1", "sleep", "0.05"});
    }
    return args;
}

void probe_look(const std::vector<std::string>& args, const std::string& name) {
    AppSession s;
    ASSERT_TRUE(s.start(args, {{"TANSY_THEME", ""}}));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching for usage", 10s));
    std::this_thread::sleep_for(1500ms);
    RgbImage frame;
    XSync(s.dpy(), False);
    ASSERT_TRUE(capture_window(s.dpy(), s.window(), frame));
    uint32_t background = rgb_at(frame, 950, 670);  // outside every widget
    auto points = probes(frame, background);
    for (size_t i = 0; i < points.size(); ++i) ASSERT_FALSE(points[i].empty()) << name << ": " << kWidgets[i].name;

    std::atomic<bool> done{false};
    std::thread input([&] {
        xdotool(s.server().display(), pointer_script(s.window()));
        done = true;
    });
    long samples = 0, torn = 0;
    std::string first_torn;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && !done) {
        RgbImage sample;
        if (!capture_window(s.dpy(), s.window(), sample)) continue;
        ++samples;
        for (size_t i = 0; i < points.size(); ++i) {
            bool seen = false;
            for (auto [x, y] : points[i]) seen = seen || rgb_at(sample, x, y) != background;
            if (seen) continue;
            if (torn++ == 0) first_torn = kWidgets[i].name;
            break;
        }
    }
    input.join();
    EXPECT_GT(samples, 50) << name;
    EXPECT_EQ(0, torn) << name << ": " << torn << " of " << samples << " samples miss a widget, first the "
                       << first_torn;
    auto status = s.close();
    ASSERT_TRUE(status) << name;
    EXPECT_TRUE(status->exited && status->code == 0) << name;
}

TEST(FlickerProbe, NoSampledFrameMissesAWidgetWithoutATheme) { probe_look({}, "no theme"); }

TEST(FlickerProbe, NoSampledFrameMissesAWidgetWithGithubLight) {
    probe_look({"--theme", "github-light"}, "github-light");
}

}  // namespace
