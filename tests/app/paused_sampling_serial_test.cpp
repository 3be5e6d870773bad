// The real binary stopped (SIGSTOP, as a debugger or a suspended job stops
// it) during a burst under a real load that ends while it is stopped. The
// burst must be reported as long as it was seen, up to the last sample
// before the stop, not with the stopped time; the pause is said on standard
// error. Runs alone, since the burst comes from loading every core.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "spikewatch - fernkit";

TEST(PausedSampling, ABurstOpenAcrossAStopEndsAtTheLastSampleBeforeIt) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path()}, x.env()));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s));
    unsigned long w = find_window(x.display(), kTitle, 10s);
    ASSERT_NE(w, 0u);
    std::this_thread::sleep_for(1200ms);  // a few quiet samples first

    // A load of 6 s on every core; the program is stopped a second into the
    // burst it starts, for 8 s, so the load ends while nobody samples.
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "swpaused", "6"}));
    ASSERT_TRUE(app.wait_for_prefix("burst started at ", 10s)) << "the load raised no burst";
    std::this_thread::sleep_for(1000ms);
    app.signal(SIGSTOP);
    std::this_thread::sleep_for(8000ms);
    ASSERT_TRUE(burner.wait_for_prefix("burner: burned ", 5s)) << "the load had not ended during the stop";
    app.signal(SIGCONT);

    auto report = app.wait_for_prefix("BURST ", 5s);
    ASSERT_TRUE(report) << "no report after the stop";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*report, m, std::regex(R"(duration=(\d+\.\d)s)"))) << *report;
    const double duration = std::stod(m[1].str());
    // About one second was seen: the stopped 8 s belong to no burst.
    EXPECT_LE(duration, 2.0) << *report;
    EXPECT_NE(report->find("swpaused(" + std::to_string(burner.pid()) + ")+"), std::string::npos)
        << "the burner, busy in every sample before the stop, is not credited: " << *report;

    // The pause is said once, with its length.
    std::this_thread::sleep_for(700ms);  // a sample after the pause: detection goes on
    const std::string err = app.stderr_text();
    std::smatch p;
    ASSERT_TRUE(std::regex_search(err, p, std::regex(R"(spikewatch: sampling paused for (\d+) s\n)"))) << err;
    const int paused = std::stoi(p[1].str());
    EXPECT_GE(paused, 8) << err;
    EXPECT_LE(paused, 10) << err;
    EXPECT_EQ(err.find("sampling paused"), err.rfind("sampling paused")) << err;

    burner.kill_all();
    EXPECT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
}

}  // namespace
