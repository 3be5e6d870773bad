// The sampling cadence of the real binary while the pointer keeps moving over
// its window: samples go on every half second and a burst on every core in
// the middle of the motion is reported.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;
using namespace harness;
using Clock = std::chrono::steady_clock;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One xdotool run that moves the pointer over the graph every 10 ms, `moves`
// times, between two points so that every move is a real motion.
std::vector<std::string> pointer_motion(unsigned long window, int moves) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    for (int i = 0; i < moves; ++i) {
        const std::string x = std::to_string(i % 2 ? 300 : 600);
        argv.insert(argv.end(), {"mousemove", "--window", std::to_string(window), x, "200", "sleep", "0.01"});
    }
    return argv;
}

TEST(SamplingCadence, PointerMotionAt100HzKeepsSamplingAndReportsABurst) {
    AppSession s;
    ASSERT_TRUE(s.start()) << s.app().stderr_text();
    Process& app = s.app();
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s));

    // A threshold far below a burn on every core, typed into the entry; the
    // Refresh button then starts a fresh run, counting samples from zero.
    ASSERT_TRUE(s.click(135, 562));
    ASSERT_TRUE(s.key("End"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.key("BackSpace"));
    ASSERT_TRUE(s.type("50"));
    ASSERT_TRUE(s.click(350, 562));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching for usage >= 50%", 10s));
    const size_t run_start = app.lines().size();
    const Clock::time_point t0 = Clock::now();

    Process motion;
    ASSERT_TRUE(motion.start(pointer_motion(s.window(), 1000), s.server().env()));
    std::this_thread::sleep_for(3s);
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "cadence_burn", "3"}));
    ASSERT_TRUE(burner.wait_for_prefix("burner: burned ", 20s));
    // The burst began while the pointer was still moving.
    EXPECT_TRUE(app.wait_for_prefix("burst started at ", 1s)) << "no sample saw the burn";
    ASSERT_TRUE(motion.running()) << "the pointer stopped moving before the burn ended";
    auto moved = motion.wait_exit(60s);
    ASSERT_TRUE(moved && moved->exited && moved->code == 0) << motion.stderr_text();

    ASSERT_TRUE(s.click(450, 562));  // Stop: reports the sample count
    auto stopped = app.wait_for_prefix("spikewatch: stopped after ", 30s);
    ASSERT_TRUE(stopped) << app.stderr_text();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long samples = std::stol(stopped->substr(std::string("spikewatch: stopped after ").size()));
    EXPECT_GE(samples, 18) << "in " << seconds << " s of pointer motion";
    EXPECT_GE(samples, static_cast<long>(seconds / 0.5) - 4) << "in " << seconds << " s";
    std::printf("samples under pointer motion: %ld in %.1f s\n", samples, seconds);

    bool reported = false;
    for (size_t i = run_start; i < app.lines().size(); ++i)
        reported = reported || starts_with(app.lines()[i], "BURST start=");
    EXPECT_TRUE(reported) << "the burst has no report line";
    EXPECT_TRUE(s.no_x_errors()) << app.stderr_text();
}

}  // namespace
