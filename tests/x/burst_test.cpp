// Burst detection driven through tick() over a fixture /proc whose counters
// the test advances sample by sample; the report line; the threshold text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app_window.h"
#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"


namespace {

// Runs the detector over fixture readings, one tick per usage value.
class Detector : public harness::AppTest {
protected:
    void SetUp() override {
        harness::AppTest::SetUp();
        if (HasFatalFailure()) return;
        fx_.set_proc(100, "mockproc", 1000, 0);
    }

    // do_track, then one tick per value; returns the console lines.
    std::vector<std::string> run(const std::vector<double>& usages) {
        ::testing::internal::CaptureStdout();
        do_track();
        for (double u : usages) {
            fx_.advance(u);
            tick();
        }
        return harness::split_lines(::testing::internal::GetCapturedStdout());
    }

};

TEST_F(Detector, OneBurstWithItsPeak) {
    auto lines = run({10, 95, 96, 20});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)");
    EXPECT_EQ(lines[1].rfind("burst started at ", 0), 0u);
    EXPECT_NE(lines[1].find(" (usage 95.0%)"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("BURST start=", 0), 0u);
    EXPECT_NE(lines[2].find("peak=96.0%"), std::string::npos) << lines[2];
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bursts[0].peak, 96.0);
    EXPECT_EQ(g_snap_index, 4);
    EXPECT_DOUBLE_EQ(g_run_peak, 96.0);
    EXPECT_FALSE(g_in_burst);
    EXPECT_EQ(harness::status_text(), "watching live...");
    // The info line counts the burst this sample closed, as the table shows it.
    EXPECT_EQ(harness::info_text(), "usage 20.0% | threshold 80% | bursts 1 | samples 4");
    EXPECT_EQ(harness::summary_text(), "live: 4 samples; 1 bursts; peak 96.0%");
}

TEST_F(Detector, RanksProcessesThatGainedDuringTheBurst) {
    ::testing::internal::CaptureStdout();
    do_track();
    fx_.advance(90);
    tick();  // burst starts: snapshot with mockproc at 1000 ticks
    fx_.set_proc(100, "mockproc", 1600, 100);
    fx_.set_proc(101, "newcomer", 30, 0);
    fx_.advance(10);
    tick();
    auto lines = harness::split_lines(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(" top: mockproc(100)+700ticks newcomer(101)+30ticks"), std::string::npos)
        << lines[2];
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_EQ(g_bursts[0].ntop, 2);
}

TEST_F(Detector, FirstSampleAfterStartHasARealUsage) {
    run({42});
    ASSERT_EQ(g_hist_usage.size(), 1u);
    EXPECT_NEAR(g_hist_usage[0], 42.0, 1e-9);
}

TEST_F(Detector, EqualTotalsGiveZeroUsage) {
    ::testing::internal::CaptureStdout();
    do_track();
    tick();  // the fixture did not move
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_hist_usage.size(), 1u);
    EXPECT_EQ(g_hist_usage[0], 0.0);
}

TEST_F(Detector, OneSampleBurst) {
    auto lines = run({10, 85, 10});
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bursts[0].peak, 85.0);
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(Detector, PeakRisesWhileTheBurstLasts) {
    ::testing::internal::CaptureStdout();
    do_track();
    fx_.advance(85);
    tick();
    EXPECT_EQ(harness::status_text(), "BURST in progress (peak 85.0%)");
    fx_.advance(99);
    tick();
    EXPECT_EQ(harness::status_text(), "BURST in progress (peak 99.0%)");
    fx_.advance(90);
    tick();
    EXPECT_EQ(harness::status_text(), "BURST in progress (peak 99.0%)");
    EXPECT_DOUBLE_EQ(g_burst_peak, 99.0);
    ::testing::internal::GetCapturedStdout();
}

struct ThresholdRun {
    const char* name;
    const char* threshold;
    std::vector<double> usages;
    size_t bursts;
    bool open_at_end;
    friend void PrintTo(const ThresholdRun& c, std::ostream* os) { *os << c.name; }
};

class ThresholdRuns : public Detector, public ::testing::WithParamInterface<ThresholdRun> {};

TEST_P(ThresholdRuns, Detect) {
    const ThresholdRun& c = GetParam();
    harness::set_threshold_text(c.threshold);
    run(c.usages);
    EXPECT_EQ(g_bursts.size(), c.bursts) << c.name;
    EXPECT_EQ(g_in_burst, c.open_at_end) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThresholdRuns,
    ::testing::Values(
        // At 0 every sample is at or above the threshold: one burst that never ends.
        ThresholdRun{"zero_never_ends", "0", {0, 5, 0, 100}, 0, true},
        ThresholdRun{"hundred_needs_full_load", "100", {99.9, 99.0, 10}, 0, false},
        ThresholdRun{"hundred_reached", "100", {100, 10}, 1, false},
        ThresholdRun{"exactly_at_threshold_starts", "50", {50, 49.9}, 1, false},
        ThresholdRun{"two_bursts", "80", {95, 10, 81, 79}, 2, false},
        ThresholdRun{"non_numeric_text_is_zero", "abc", {1}, 0, true}),
    [](const ::testing::TestParamInfo<ThresholdRun>& i) { return std::string(i.param.name); });

TEST_F(Detector, LostProcStatStopsAndReportsTheOpenBurst) {
    ::testing::internal::CaptureStdout();
    do_track();
    fx_.advance(90);
    tick();
    fx_.advance(95);
    tick();
    fx_.set_proc(100, "mockproc", 1250, 0);  // gained 250 ticks during the burst
    fx_.remove_stat();
    tick();
    tick();  // no longer tracking: nothing happens
    auto lines = harness::split_lines(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "spikewatch: lost /proc/stat; stopping");
    EXPECT_EQ(lines[3].rfind("BURST start=", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" peak=95.0% top: mockproc(100)+250ticks"), std::string::npos) << lines[3];
    EXPECT_FALSE(g_tracking);
    EXPECT_FALSE(g_in_burst);
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bursts[0].peak, 95.0);
    EXPECT_EQ(g_hist_usage.size(), 2u);
    EXPECT_EQ(harness::status_text(), "/proc/stat went away");
    EXPECT_EQ(harness::summary_text(), "live: 2 samples; 1 bursts; peak 95.0%");
}

TEST_F(Detector, LostProcStatWithoutABurstReportsNone) {
    ::testing::internal::CaptureStdout();
    do_track();
    fx_.advance(10);
    tick();
    fx_.remove_stat();
    tick();
    auto lines = harness::split_lines(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "spikewatch: lost /proc/stat; stopping");
    EXPECT_TRUE(g_bursts.empty());
}

TEST_F(Detector, StartWithoutProcStat) {
    fx_.remove_stat();
    ::testing::internal::CaptureStdout();
    g_live = true;
    do_track();
    tick();
    auto lines = harness::split_lines(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "spikewatch: /proc/stat unreadable; nothing to graph");
    EXPECT_FALSE(g_tracking);
    EXPECT_FALSE(g_baseline_ok);
    EXPECT_TRUE(g_live) << "a failed start keeps g_live";
    EXPECT_EQ(harness::status_text(), "/proc/stat not available");
    EXPECT_EQ(harness::summary_text(), "(no samples yet)");
}

TEST_F(Detector, RestartReportsTheOpenBurstFirst) {
    auto lines = run({90});
    ASSERT_TRUE(g_in_burst);
    lines = run({10});
    EXPECT_FALSE(g_in_burst);
    EXPECT_TRUE(g_bursts.empty()) << "the new run starts without bursts";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("BURST start=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("spikewatch: watching for usage >= 80%", 0), 0u) << lines[1];
}

// ---- One burst rule for live watching, the example data and the self-test ----

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RuleCase {
    const char* name;
    double threshold;
    std::vector<double> samples;
    std::vector<double> closed_peaks;  // of the bursts closed by a sample
    bool open_at_end;
    double open_peak;  // of the burst still open after the last sample
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

class BurstRule : public Detector, public ::testing::WithParamInterface<RuleCase> {};

std::string threshold_text(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", t);
    return buf;
}

TEST_P(BurstRule, LiveWatching) {
    const RuleCase& c = GetParam();
    harness::set_threshold_text(threshold_text(c.threshold));
    harness::console_of([&] {
        do_track();
        for (double u : c.samples) take_sample(u);
    });
    ASSERT_EQ(g_bursts.size(), c.closed_peaks.size()) << c.name;
    for (size_t i = 0; i < g_bursts.size(); ++i) EXPECT_EQ(g_bursts[i].peak, c.closed_peaks[i]) << c.name << " " << i;
    EXPECT_EQ(g_in_burst, c.open_at_end) << c.name;
    if (c.open_at_end) {
        EXPECT_EQ(g_burst_peak, c.open_peak) << c.name;
    }
}

TEST_P(BurstRule, ExampleData) {
    const RuleCase& c = GetParam();
    harness::console_of([&] {
        do_mock();  // leaves the example's state; the walk below starts over
        g_bursts.clear();
        play_example(c.samples.data(), static_cast<int>(c.samples.size()), c.threshold);
    });
    // A burst still open after the last sample is closed there.
    std::vector<double> expected = c.closed_peaks;
    if (c.open_at_end) expected.push_back(c.open_peak);
    ASSERT_EQ(g_bursts.size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_bursts[i].peak, expected[i]) << c.name << " " << i;
}

TEST_P(BurstRule, SelfTest) {
    const RuleCase& c = GetParam();
    double last_peak = -1;
    bool open = !c.open_at_end;
    int bursts = 0;
    auto lines = harness::console_of([&] {
        bursts = selftest_walk(c.samples.data(), static_cast<int>(c.samples.size()), c.threshold, &last_peak, &open);
    });
    ASSERT_EQ(bursts, static_cast<int>(c.closed_peaks.size())) << c.name;
    ASSERT_EQ(lines.size(), c.closed_peaks.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
        char peak[64];
        std::snprintf(peak, sizeof peak, " peak=%.1f%% top: mockproc(100)+4000ticks", c.closed_peaks[i]);
        EXPECT_NE(lines[i].find(peak), std::string::npos) << c.name << ": " << lines[i];
    }
    EXPECT_EQ(last_peak, c.closed_peaks.empty() ? 0.0 : c.closed_peaks.back()) << c.name;
    EXPECT_EQ(open, c.open_at_end) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BurstRule,
    ::testing::Values(RuleCase{"one_burst_peak_96", 80, {10, 95, 96, 20}, {96}, false, 0},
                      RuleCase{"open_at_the_end", 80, {10, 95, 99, 97}, {}, true, 99},
                      RuleCase{"equal_to_the_threshold_is_in", 80, {80, 80, 79.9, 80}, {80}, true, 80},
                      RuleCase{"one_sample_bursts", 50, {50, 49, 60, 10}, {50, 60}, false, 0},
                      RuleCase{"nan_closes_and_opens_nothing", 80, {90, kNaN, kNaN, 85, 10}, {90, 85}, false, 0},
                      RuleCase{"threshold_zero_never_closes", 0, {0, 5, 0}, {}, true, 5}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST(BurstStep, NanThresholdOpensNothingAndClosesAnOpenBurst) {
    BurstState s;
    EXPECT_EQ(burst_step(s, 99, kNaN), kBurstNone);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(burst_step(s, 99, 50), kBurstOpened);
    EXPECT_EQ(burst_step(s, 100, kNaN), kBurstPeakRaised | kBurstClosed);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.peak, 100);
}

// ---- Usage between two readings ------------------------------------------------

TEST(Usage, StaysWithinZeroToHundred) {
    struct {
        const char* name;
        uint64_t idle0, total0, idle1, total1;
        double usage;
    } cases[] = {
        {"quarter_busy", 100, 1000, 850, 2000, 25},
        {"all_idle", 0, 0, 500, 500, 0},
        {"no_ticks_passed", 7, 9, 7, 9, 0},
        {"idle_went_backwards", 500, 1000, 400, 2000, 100},
        {"total_went_backwards", 100, 5000, 200, 4000, 0},
        {"idle_outgrew_total", 0, 0, 300, 200, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(usage_between(c.idle0, c.total0, c.idle1, c.total1), c.usage) << c.name;
}

TEST_F(Detector, CountersGoingBackwardsGiveAUsageWithinRange) {
    ::testing::internal::CaptureStdout();
    fx_.set_cpu(5000, 10000);
    do_track();
    fx_.set_cpu(4000, 11000);  // iowait fell: idle went backwards
    tick();
    fx_.set_cpu(4500, 10500);  // the total fell too
    tick();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_hist_usage.size(), 2u);
    EXPECT_DOUBLE_EQ(g_hist_usage[0], 100.0);
    EXPECT_DOUBLE_EQ(g_hist_usage[1], 0.0);
}

// ---- The report line ---------------------------------------------------------

Top make_top(int pid, const char* name, uint64_t delta) {
    Top t{};
    t.pid = pid;
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.delta = delta;
    return t;
}

TEST(ReportLine, Formats) {
    Top ranking[] = {make_top(842, "make", 512), make_top(851, "cc1plus", 301), make_top(9, "idle", 0)};
    struct {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"two_shown_zero_skipped", 3,
         "BURST start=14:03:07 duration=3.0s peak=99.2% top: make(842)+512ticks cc1plus(851)+301ticks"},
        {"empty_ranking", 0, "BURST start=14:03:07 duration=3.0s peak=99.2% top: (no process delta captured)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_burst_line("14:03:07", 3.0, 99.2, ranking, c.n), c.expected) << c.name;

    Top zero[] = {make_top(1, "a", 0), make_top(2, "b", 0)};
    EXPECT_EQ(format_burst_line("00:00:00", 0.0, 80.0, zero, 2),
              "BURST start=00:00:00 duration=0.0s peak=80.0% top: (no process delta captured)");
}

TEST(ReportLine, ShowsControlBytesAsQuestionMarks) {
    Top t[] = {make_top(7, "\x1b]0;pwned\x07", 10)};
    EXPECT_EQ(format_burst_line("x", 1, 90, t, 1), "BURST start=x duration=1.0s peak=90.0% top: ?]0;pwned?(7)+10ticks");
}

TEST(ReportLine, LongestLineFitsItsBuffer) {
    Top t[5];
    for (int i = 0; i < 5; ++i) t[i] = make_top(2147483647, std::string(63, 'n').c_str(), UINT64_MAX);
    std::string line = format_burst_line(std::string(31, 's').c_str(), 1e300, 1e300, t, 5);
    EXPECT_LE(line.size(), 1023u);
    EXPECT_EQ(line.find('\0'), std::string::npos);
}

// ---- Threshold text ------------------------------------------------------------

TEST(Threshold, ConvertsAndClamps) {
    struct {
        const char* text;
        double value;
    } cases[] = {{"80", 80},   {"abc", 0}, {"150", 100}, {"-5", 0},   {"85.5%", 85.5},
                 {"", 0},      {"  42", 42}, {"100", 100}, {"0", 0},  {"1e1", 10},
                 {"nan", 0},   {"-nan", 0}, {"NAN(1)", 0}, {"inf", 100}, {"infinity", 100},
                 {"1e999", 100}, {"-inf", 0}, {"-1e999", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(threshold_from_text(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
