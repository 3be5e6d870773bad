// A burst's duration on the real binary when the wall clock steps during the
// burst: the program runs with its wall clock stepped from outside (a
// preloaded library moves time() and CLOCK_REALTIME of this one process), a
// burst is opened with threshold 0 and closed with Stop a few seconds later,
// and the reported duration stays within the time that really passed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app_session.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kThresholdX = 135, kButtonY = 562, kStopX = 450;

struct StepCase {
    const char* name;
    long step;  // seconds the wall clock jumps once the burst is open
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The seconds of "duration=%.1fs" in a BURST line, or nullopt.
std::optional<double> duration_of(const std::string& line) {
    size_t at = line.find(" duration=");
    if (at == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const char* text = line.c_str() + at + 10;
    double seconds = std::strtod(text, &end);
    if (end == text || *end != 's') return std::nullopt;
    return seconds;
}

class WallClockStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(WallClockStep, DurationStaysTheTimeThatPassed) {
#ifdef SPIKEWATCH_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
#endif
    const StepCase& c = GetParam();
    harness::TempDir dir;
    const std::string step_file = dir.file("wall-step");
    harness::AppSession s;
    ASSERT_TRUE(s.start({}, {{"LD_PRELOAD", WALL_CLOCK_STEP_LIB}, {"SPIKEWATCH_WALL_STEP_FILE", step_file}}))
        << s.app().stderr_text();
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));

    // Threshold 0, typed and committed: the next sample opens a burst that no
    // later sample ends.
    ASSERT_TRUE(s.click(kThresholdX, kButtonY));
    ASSERT_TRUE(s.key("End"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.key("BackSpace"));
    ASSERT_TRUE(s.type("0"));
    ASSERT_TRUE(s.key("Return"));
    ASSERT_TRUE(s.app().wait_for_prefix("burst started at ", 10s)) << s.app().stderr_text();
    const auto first_start_seen = Clock::now();  // the open burst began no earlier
    // A burst the machine's own load opened before may have ended before the
    // threshold changed; the open one is the last started, once all is quiet.
    while (s.app().next_line(1200ms)) {
    }
    ASSERT_TRUE(starts_with(s.app().lines().back(), "burst started at ")) << "the burst is not open";

    std::ofstream(step_file) << c.step << "\n";
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(s.click(kStopX, kButtonY));
    std::optional<std::string> report = s.app().wait_for_prefix("BURST start=", 10s);
    const double passed = std::chrono::duration<double>(Clock::now() - first_start_seen).count();
    ASSERT_TRUE(report) << s.app().stderr_text();
    std::optional<double> duration = duration_of(*report);
    ASSERT_TRUE(duration) << *report;
    // Open for at least the two seconds waited and at most the time since its
    // start line was read, counted in whole seconds (one more at most).
    EXPECT_GE(*duration, 2.0) << *report;
    EXPECT_LE(*duration, passed + 1.0) << *report;
    ASSERT_TRUE(s.close());
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockStep,
                         ::testing::Values(StepCase{"unstepped", 0}, StepCase{"an_hour_back", -3600},
                                           StepCase{"a_day_forward", 86400}),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

}  // namespace
