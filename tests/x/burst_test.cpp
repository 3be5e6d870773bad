// Burst detection driven through tick() over a fixture /proc whose counters
// the test advances sample by sample, with the texts the window shows. The
// rule itself, the report line and the threshold text are unit tests
// (unit/burst_rule_test.cpp).

#include <gtest/gtest.h>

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
        // The process exists before tracking starts, so its 1000 ticks are old work that no burst
        // may be credited with.
        fx_.set_proc(100, "mockproc", 1000, 0);
    }

    // do_track, then one tick per value; returns the console lines.
    std::vector<std::string> run(const std::vector<double>& usages) {
        ::testing::internal::CaptureStdout();
        // Started inside the capture, so the "watching" line is the first line returned.
        do_track();
        for (double u : usages) {
            // The counters must move before the tick, which measures the change since the previous
            // reading.
            fx_.advance(u);
            tick();
        }
        return harness::split_lines(::testing::internal::GetCapturedStdout());
    }

};

TEST_F(Detector, OneBurstWithItsPeak) {
    // With the threshold at 80, 10 is quiet, 95 opens the burst, 96 raises its peak and 20 closes
    // it. Quiet samples print nothing, hence three lines.
    auto lines = run({10, 95, 96, 20});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)");
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_EQ(lines[1].rfind("burst started at ", 0), 0u);
    EXPECT_NE(lines[1].find(" (usage 95.0%)"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("BURST start=", 0), 0u);
    EXPECT_NE(lines[2].find("peak=96.0%"), std::string::npos) << lines[2];
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bursts[0].peak, 96.0);
    EXPECT_EQ(g_sample_count, 4);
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
    // Changed only after the opening tick took its snapshot. The gain is 1600 + 100 - 1000 = 700
    // ticks over both counters; the newcomer is not in the snapshot, so all its 30 ticks count.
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
    // do_track takes the baseline reading, so even the first tick has a difference to work from.
    run({42});
    ASSERT_EQ(g_hist_usage.size(), 1u);
    EXPECT_NEAR(g_hist_usage[0], 42.0, 1e-9);
}

TEST_F(Detector, EqualTotalsGiveZeroUsage) {
    ::testing::internal::CaptureStdout();
    do_track();
    // The total grew by 0, which must give 0% and not a division by zero.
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
    // 90 is still above the threshold, so the burst goes on, but it is below the peak of 99, which
    // must stay.
    fx_.advance(90);
    tick();
    EXPECT_EQ(harness::status_text(), "BURST in progress (peak 99.0%)");
    EXPECT_DOUBLE_EQ(g_burst_peak, 99.0);
    close_burst_now();  // the next test starts without a burst to report
    ::testing::internal::GetCapturedStdout();
}

struct ThresholdRun {
    const char* name;
    const char* threshold;
    std::vector<double> usages;
    size_t bursts;
    bool open_at_end;
    // Lets the test library print a failing parameter by its name instead of as raw bytes.
    friend void PrintTo(const ThresholdRun& c, std::ostream* os) { *os << c.name; }
};

class ThresholdRuns : public Detector, public ::testing::WithParamInterface<ThresholdRun> {};

TEST_P(ThresholdRuns, Detect) {
    const ThresholdRun& c = GetParam();
    // Set before run(), so that tracking starts with this threshold.
    harness::set_threshold_text(c.threshold);
    run(c.usages);
    // g_bursts holds closed bursts only; one still running shows in g_in_burst alone, which is why
    // the cases that never end expect 0 bursts.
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
    // Only the stat file is lost; the process can still be read, so the closing report credits
    // 1250 - 1000 = 250 ticks.
    fx_.set_proc(100, "mockproc", 1250, 0);  // gained 250 ticks during the burst
    fx_.remove_stat();
    tick();
    tick();  // no longer tracking: nothing happens
    auto lines = harness::split_lines(::testing::internal::GetCapturedStdout());
    // The lines are the watching line, the burst's start, the loss and the report, in that order;
    // the second tick after the loss adds none.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "spikewatch: lost /proc/stat; stopping");
    EXPECT_EQ(lines[3].rfind("BURST start=", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" peak=95.0% top: mockproc(100)+250ticks"), std::string::npos) << lines[3];
    EXPECT_FALSE(g_tracking);
    EXPECT_FALSE(g_in_burst);
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bursts[0].peak, 95.0);
    // The tick that failed to read adds no sample.
    EXPECT_EQ(g_hist_usage.size(), 2u);
    EXPECT_EQ(harness::status_text(), "/proc/stat went away");
    EXPECT_EQ(harness::summary_text(), "live: 2 samples; 1 bursts; peak 95.0%");
    // The info line counts the burst the loss closed, as the table and the summary do.
    EXPECT_EQ(harness::info_text(), "usage 95.0% | threshold 80% | bursts 1 | samples 2");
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
    // Set by hand, to show that a failed start does not clear it.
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
    // The second do_track closes the burst left open by the first run, prints its report, and
    // empties the list before the new run begins. The report therefore comes ahead of the watching
    // line, and the burst is not in g_bursts.
    lines = run({10});
    EXPECT_FALSE(g_in_burst);
    EXPECT_TRUE(g_bursts.empty()) << "the new run starts without bursts";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("BURST start=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("spikewatch: watching for usage >= 80%", 0), 0u) << lines[1];
}

TEST_F(Detector, CountersGoingBackwardsGiveAUsageWithinRange) {
    ::testing::internal::CaptureStdout();
    fx_.set_cpu(5000, 10000);
    do_track();
    // The total rises by 1000 while idle falls by 1000, so busy time would come to 2000 of 1000,
    // or 200%; the result is held at 100.
    fx_.set_cpu(4000, 11000);  // iowait fell: idle went backwards
    tick();
    // With a total that went down there is no interval to divide by, and the usage is 0.
    fx_.set_cpu(4500, 10500);  // the total fell too
    tick();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_hist_usage.size(), 2u);
    EXPECT_DOUBLE_EQ(g_hist_usage[0], 100.0);
    EXPECT_DOUBLE_EQ(g_hist_usage[1], 0.0);
}

}  // namespace
