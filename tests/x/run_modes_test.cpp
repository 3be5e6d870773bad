// The run modes: the built-in example, Stop and the self-test, checked by
// their console lines and the state they leave behind.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app_window.h"
#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"


namespace {

// Drives the program's run-mode functions in-process against a fake /proc and compares the console
// lines they print, the globals they change and the texts shown in the window. A test sets the CPU
// load with fx_.advance, calls tick to take one sample, and ends the run with do_stop or
// do_example, all inside a lambda whose output harness::console_of returns as lines. The order
// matters: a load must be set before the tick that is to read it, and do_track must come before
// ticks that should count. One test points g_proc_root at the real /proc instead.
class RunModes : public harness::AppTest {
protected:
    // The base fixture must be set up first. A fatal assertion there only leaves the base
    // function, so the check stops this one from going on with a half-built fixture.
    void SetUp() override {
        harness::AppTest::SetUp();
        if (HasFatalFailure()) return;
        // Process 100 starts at 50 ticks, the baseline from which a burst's gain is counted.
        fx_.set_proc(100, "worker", 50, 0);
    }
};

TEST_F(RunModes, ExamplePrintsItsEightLinesAndRecordsThreeBursts) {
    harness::set_threshold_text("90");  // not live: the info line shows 80 whatever the entry says
    auto lines = harness::console_of([] { do_example(); });
    EXPECT_EQ(lines, harness::example_lines());
    ASSERT_EQ(g_bursts.size(), 3u);
    const struct {
        const char* start;
        double duration, peak;
        uint64_t top_delta;
    } expected[] = {{"00:00:01", 1.0, 96.0, 4000}, {"00:00:03", 1.5, 90.0, 2500}, {"00:00:05", 1.0, 97.0, 6000}};
    // Exact text and ASSERT_EQ on ntop come before top[0] is relied on, so a record without top
    // processes ends the test instead of comparing a meaningless entry.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_bursts[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(g_bursts[i].duration, expected[i].duration) << i;
        EXPECT_DOUBLE_EQ(g_bursts[i].peak, expected[i].peak) << i;
        ASSERT_EQ(g_bursts[i].ntop, 3) << i;
        EXPECT_STREQ(g_bursts[i].top[0].name, "mockproc") << i;
        EXPECT_EQ(g_bursts[i].top[0].delta, expected[i].top_delta) << i;
    }
    EXPECT_EQ(g_hist_usage.size(), 12u);
    EXPECT_FALSE(g_tracking);
    EXPECT_FALSE(g_live);
    EXPECT_EQ(harness::status_text(), "mock data (12 samples, 3 bursts)");
    EXPECT_EQ(harness::info_text(), "usage 0.0% | threshold 80% | bursts 3 | samples 12");
    // The summary's peak is the largest of the three burst peaks: 96.0, 90.0 and 97.0 give 97.0.
    EXPECT_EQ(harness::summary_text(), "mock: 12 samples; 3 bursts; peak 97.0%");
}

// A 99% load would start a burst in a live run, so an empty console and an unchanged history of 12
// show that the example really ended sampling.
TEST_F(RunModes, AfterTheExampleTicksDoNothing) {
    harness::console_of([] { do_example(); });
    fx_.advance(99);
    auto lines = harness::console_of([] { tick(); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(g_hist_usage.size(), 12u);
}

// The 95% tick opens a burst that is still running when the example starts. Its report has to come
// out before the example replaces the recorded bursts, or it would be lost.
TEST_F(RunModes, ExampleDuringALiveBurstReportsItFirst) {
    auto lines = harness::console_of([&] {
        do_track();
        fx_.advance(95);
        tick();
        do_example();
    });
    // watching line, burst start, its report, then exactly the example's lines.
    ASSERT_EQ(lines.size(), 3 + harness::example_lines().size());
    // rfind with position 0 can match only at the start of the line, so this is a prefix test; the
    // start time itself depends on the clock.
    EXPECT_EQ(lines[2].rfind("BURST start=", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" peak=95.0% "), std::string::npos) << lines[2];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), harness::example_lines());
}

// The two lines are the watching line and a single stop line. Loads of 10 and 20 give two samples
// and a peak of 20.0%, and the second do_stop must add nothing.
TEST_F(RunModes, StopTwicePrintsOnce) {
    auto lines = harness::console_of([&] {
        do_track();
        fx_.advance(10);
        tick();
        fx_.advance(20);
        tick();
        do_stop();
        do_stop();
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "spikewatch: stopped after 2 samples; 0 bursts detected, peak 20.0%");
    EXPECT_FALSE(g_tracking);
    EXPECT_TRUE(g_live);
    EXPECT_EQ(harness::status_text(), "stopped");
    EXPECT_EQ(harness::summary_text(), lines[1]);
}

TEST_F(RunModes, StopDuringABurstRecordsItFirst) {
    auto lines = harness::console_of([&] {
        do_track();
        fx_.advance(90);
        tick();
        // The counter moves from 50 to 80 after the burst's snapshot was taken, so the report made
        // by do_stop must show a gain of 30 ticks. This holds only if stopping reads the processes
        // again before it closes the burst.
        fx_.set_proc(100, "worker", 80, 0);
        do_stop();
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].rfind("BURST start=", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("top: worker(100)+30ticks"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "spikewatch: stopped after 1 samples; 1 bursts detected, peak 90.0%");
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_FALSE(g_in_burst);
}

TEST_F(RunModes, StopBeforeWatchingDoesNothing) {
    harness::console_of([] { do_example(); });
    // The example's summary is kept for comparison, since a stop that wrongly ran would overwrite
    // it with its own line.
    std::string summary = harness::summary_text();
    auto lines = harness::console_of([] { do_stop(); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(harness::summary_text(), summary);
}

TEST_F(RunModes, SelftestPassesOnARealProc) {
    g_proc_root = "/proc";
    // The example leaves 3 bursts and 12 samples behind. Without them the later comparisons would
    // also pass if the self-test cleared the history.
    harness::console_of([] { do_example(); });
    size_t bursts = g_bursts.size(), samples = g_hist_usage.size();
    std::string status = harness::status_text();
    int result = -1;
    auto lines = harness::console_of([&] { result = selftest(); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "BURST start=00:00:00 duration=1.0s peak=96.0% top: mockproc(100)+4000ticks otherproc(200)+100ticks "
              "idleproc(300)+10ticks");
    // The load and the process count differ between machines, so only the form of this line is
    // checked.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(selftest: live sample usage=-?\d+\.\d%, \d+ processes snapshotted)")))
        << lines[1];
    EXPECT_EQ(lines[2],
              "selftest: ok (synthetic burst detected: 1 burst, peak 96.0%, top mockproc +4000 ticks; live sampling "
              "works)");
    // The self-test touches nothing of the run.
    EXPECT_EQ(g_bursts.size(), bursts);
    EXPECT_EQ(g_hist_usage.size(), samples);
    EXPECT_EQ(harness::status_text(), status);
}

// The synthetic burst needs no stat file, so its report still comes first; only the live sample
// fails and turns the result into 1.
TEST_F(RunModes, SelftestWithoutProcStatFailsAfterItsSyntheticPart) {
    fx_.remove_stat();
    int result = -1;
    auto lines = harness::console_of([&] { result = selftest(); });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("BURST start=00:00:00 ", 0), 0u);
    EXPECT_EQ(lines[1], "selftest: FAIL (cannot read /proc/stat)");
}

TEST_F(RunModes, SelftestActionSetsTheStatusLine) {
    harness::console_of([] { run_selftest_action(); });
    EXPECT_EQ(harness::status_text(), "selftest: PASS");  // the fixture has both stat files
    fx_.remove_stat();
    harness::console_of([] { run_selftest_action(); });
    EXPECT_EQ(harness::status_text(), "selftest: FAIL (see stdout)");
}

// do_track prints its one error line and the example then runs in full, because its samples are
// built in.
TEST_F(RunModes, WithoutProcStatTheExampleStillWorks) {
    fx_.remove_stat();
    auto lines = harness::console_of([] {
        do_track();
        do_example();
    });
    ASSERT_EQ(lines.size(), 1 + harness::example_lines().size());
    EXPECT_EQ(lines[0], "spikewatch: /proc/stat unreadable; nothing to graph");
    EXPECT_EQ(g_bursts.size(), 3u);
}

}  // namespace
