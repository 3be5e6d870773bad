// The burst rule without a display: its table of cases run straight against
// burst_step and through the three walks that share it (live watching's
// take_sample over a fake /proc, the example data, the self-test); a burst
// timed across a step of the wall clock; the usage between two readings, the
// report line and the threshold text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"

namespace {

// ---- One burst rule for live watching, the example data and the self-test ----

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row feeds all four BurstRule tests. open_peak counts only when open_at_end is true; the
// other rows fill it with 0. A burst still open is not part of closed_peaks: {10, 95, 99, 97} at
// 80 has no closing sample, so closed_peaks is empty and open_peak is 99.
struct RuleCase {
    const char* name;
    double threshold;
    std::vector<double> samples;
    std::vector<double> closed_peaks;  // of the bursts closed by a sample
    bool open_at_end;
    double open_peak;  // of the burst still open after the last sample
    // GoogleTest finds this friend by argument-dependent lookup and prints the row's name instead
    // of the bytes of the struct.
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

// The program's readers on a fake /proc holding one process.
class FakeProc : public ::testing::Test {
protected:
    // g_proc_root is a plain pointer to characters that fx_ provides, so the old value is kept and
    // put back in TearDown, before fx_ is destroyed. Process id 100 and the name mockproc turn up
    // again in the lines SelfTest looks for.
    void SetUp() override {
        saved_root_ = g_proc_root;
        g_proc_root = fx_.root().c_str();
        fx_.set_cpu(0, 0);
        fx_.set_proc(100, "mockproc", 1000, 0);
    }
    void TearDown() override { g_proc_root = saved_root_; }
    harness::ProcFixture fx_;
    const char* saved_root_ = nullptr;
};

// Joins the fake /proc with a table row as parameter. Each TEST_P gets a new fixture object per
// row, but the program's globals carry over between rows run in one process.
class BurstRule : public FakeProc, public ::testing::WithParamInterface<RuleCase> {};

// Feeds the samples straight to burst_step and checks two views against each other: the event bits
// it returns and the change in state.open.
TEST_P(BurstRule, Step) {
    const RuleCase& c = GetParam();
    BurstState state;
    std::vector<double> closed;
    int opened = 0;
    for (double u : c.samples) {
        // burst_step changes state in place, so the old value has to be taken before the call.
        bool was_open = state.open;
        unsigned events = burst_step(state, u, c.threshold);
        // The opened bit must be set exactly on a change from closed to open, and the closed bit
        // on the reverse. A sample that stays on one side sets neither.
        EXPECT_EQ((events & kBurstOpened) != 0, !was_open && state.open) << c.name << " at " << u;
        EXPECT_EQ((events & kBurstClosed) != 0, was_open && !state.open) << c.name << " at " << u;
        if (events & kBurstOpened) ++opened;
        // After a close, state.peak still holds the finished burst's peak, until the next burst
        // replaces it. For {50, 49, 60, 10} at 50 it is read as 50 at sample 49 and as 60 at
        // sample 10.
        if (events & kBurstClosed) closed.push_back(state.peak);
    }
    EXPECT_EQ(closed, c.closed_peaks) << c.name;
    // Every opened burst either closed or is the one left open: {80, 80, 79.9, 80} at 80 opens
    // twice, closes once and ends open.
    EXPECT_EQ(opened, static_cast<int>(c.closed_peaks.size()) + (c.open_at_end ? 1 : 0)) << c.name;
    EXPECT_EQ(state.open, c.open_at_end) << c.name;
    if (c.open_at_end) {
        EXPECT_EQ(state.peak, c.open_peak) << c.name;
    }
}

// Runs the same row through live watching, whose results land in the globals g_bursts, g_in_burst
// and g_burst_peak. The printed lines are captured and dropped.
TEST_P(BurstRule, LiveWatching) {
    const RuleCase& c = GetParam();
    // The result is carried out of the lambda because a failed ASSERT inside it would leave just
    // the lambda, not the test.
    bool watching = false;
    harness::console_of([&] {
        watching = start_live_run(c.threshold);
        for (double u : c.samples) take_sample(u, c.threshold);
    });
    ASSERT_TRUE(watching);
    // The size must match before the loop uses the same index on closed_peaks. It is exact, so
    // bursts from an earlier row must be gone once the run has started.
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
        load_example();  // leaves the example's state; the walk below starts over
        g_bursts.clear();
        play_example(c.samples.data(), static_cast<int>(c.samples.size()), c.threshold);
    });
    // A burst still open after the last sample is closed there.
    std::vector<double> expected = c.closed_peaks;
    // The open_at_the_end row thus expects {99}, and the row equal to the threshold {80, 80}.
    if (c.open_at_end) expected.push_back(c.open_peak);
    ASSERT_EQ(g_bursts.size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_bursts[i].peak, expected[i]) << c.name << " " << i;
}

// selftest_walk returns the number of closed bursts and prints one line for each. A burst left
// open is neither counted nor printed; it shows only in the open flag.
TEST_P(BurstRule, SelfTest) {
    const RuleCase& c = GetParam();
    // Both outputs start at values the checks would reject, -1 and the opposite of the expected
    // flag, so a walk that leaves them untouched fails.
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
        // A peak of 96 becomes " peak=96.0% top: mockproc(100)+4000ticks"; the leading space keeps
        // the match at a field boundary.
        std::snprintf(peak, sizeof peak, " peak=%.1f%% top: mockproc(100)+4000ticks", c.closed_peaks[i]);
        EXPECT_NE(lines[i].find(peak), std::string::npos) << c.name << ": " << lines[i];
    }
    // Without a closed burst the last peak is 0, even when an open burst has reached 99.
    EXPECT_EQ(last_peak, c.closed_peaks.empty() ? 0.0 : c.closed_peaks.back()) << c.name;
    EXPECT_EQ(open, c.open_at_end) << c.name;
}

// The row names become part of the test names, so they must be unique and use letters, digits and
// underscores. NaN compares false with any threshold: in {90, NaN, NaN, 85, 10} the first NaN
// closes the burst at 90, the second changes nothing, and 85 starts a new one.
INSTANTIATE_TEST_SUITE_P(
    Table, BurstRule,
    ::testing::Values(RuleCase{"one_burst_peak_96", 80, {10, 95, 96, 20}, {96}, false, 0},
                      RuleCase{"open_at_the_end", 80, {10, 95, 99, 97}, {}, true, 99},
                      RuleCase{"equal_to_the_threshold_is_in", 80, {80, 80, 79.9, 80}, {80}, true, 80},
                      RuleCase{"one_sample_bursts", 50, {50, 49, 60, 10}, {50, 60}, false, 0},
                      RuleCase{"nan_closes_and_opens_nothing", 80, {90, kNaN, kNaN, 85, 10}, {90, 85}, false, 0},
                      RuleCase{"threshold_zero_never_closes", 0, {0, 5, 0}, {}, true, 5}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

// ---- Where each burst's samples lie in the history ----

struct SamplesCase {
    const char* name;
    std::vector<double> samples;  // threshold 80
    std::vector<std::pair<long, long>> closed;  // first and last sample of each closed burst
    std::pair<long, long> open;  // the burst still open at the end (closed there), or {-1, -1}
};

class BurstSamples : public FakeProc, public ::testing::WithParamInterface<SamplesCase> {};

// Live watching: each closed burst, and the open one once Stop closes it,
// knows its first and last sample at or above the threshold.
TEST_P(BurstSamples, LiveWatching) {
    const SamplesCase& c = GetParam();
    harness::console_of([&] {
        ASSERT_TRUE(start_live_run(80));
        for (double u : c.samples) take_sample(u, 80);
    });
    std::vector<std::pair<long, long>> seen;
    for (const Burst& b : g_bursts) seen.push_back({b.first_sample, b.last_sample});
    EXPECT_EQ(seen, c.closed);
    harness::console_of([] { stop_live_run(); });
    if (c.open.first < 0) {
        EXPECT_EQ(g_bursts.size(), c.closed.size());
        return;
    }
    ASSERT_EQ(g_bursts.size(), c.closed.size() + 1);
    EXPECT_EQ(g_bursts.back().first_sample, c.open.first);
    EXPECT_EQ(g_bursts.back().last_sample, c.open.second);
}

// The example data's walk counts the same samples, after any already in
// the history.
TEST_P(BurstSamples, ExampleData) {
    const SamplesCase& c = GetParam();
    harness::console_of([&] {
        load_example();  // twelve samples before the walk's
        g_bursts.clear();
        play_example(c.samples.data(), static_cast<int>(c.samples.size()), 80);
    });
    std::vector<std::pair<long, long>> expected = c.closed, seen;
    if (c.open.first >= 0) expected.push_back(c.open);
    for (auto& e : expected) e = {e.first + 12, e.second + 12};
    for (const Burst& b : g_bursts) seen.push_back({b.first_sample, b.last_sample});
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BurstSamples,
    ::testing::Values(SamplesCase{"two_bursts", {10, 95, 96, 20, 85, 30}, {{1, 2}, {4, 4}}, {-1, -1}},
                      SamplesCase{"from_the_first_sample", {90, 90, 90, 10}, {{0, 2}}, {-1, -1}},
                      SamplesCase{"open_at_the_end", {10, 95, 20, 95, 99}, {{1, 1}}, {3, 4}},
                      SamplesCase{"none", {10, 20}, {}, {-1, -1}}),
    [](const ::testing::TestParamInfo<SamplesCase>& i) { return std::string(i.param.name); });

TEST(BurstStep, NanThresholdOpensNothingAndClosesAnOpenBurst) {
    BurstState s;
    EXPECT_EQ(burst_step(s, 99, kNaN), kBurstNone);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(burst_step(s, 99, 50), kBurstOpened);
    // The peak is updated before the burst closes, so the closing sample counts: 100 replaces 99
    // and both bits are set. With a fixed ordinary threshold this cannot happen, as a closing
    // sample lies below the threshold and so below the peak.
    EXPECT_EQ(burst_step(s, 100, kNaN), kBurstPeakRaised | kBurstClosed);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.peak, 100);
}

// ---- A burst's start and duration ------------------------------------------

// Clocks the test sets: the wall clock may step, the monotonic one only
// moves on.
int64_t g_test_wall = 0, g_test_monotonic = 0;
int64_t test_wall() { return g_test_wall; }
int64_t test_monotonic() { return g_test_monotonic; }

// Swaps the burst clock and the time zone, both shared by the whole process, and puts them back in
// reverse order.
class BurstTiming : public FakeProc {
protected:
    void SetUp() override {
        FakeProc::SetUp();
        saved_clock_ = burst_clock();
        burst_clock() = BurstClock{test_wall, test_monotonic};
        // The text is copied at once because setenv may invalidate the pointer from getenv.
        // had_tz_ keeps an unset TZ apart from an empty one, which the C library treats
        // differently.
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        // The expected start text is a local time, so the zone is fixed; tzset makes the C library
        // take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        burst_clock() = saved_clock_;
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        FakeProc::TearDown();
    }
    BurstClock saved_clock_{};
    std::string saved_tz_;
    bool had_tz_ = false;
};

// The duration must come from the monotonic clock and the start text from the wall clock. With a
// step of -3600 and 3 seconds elapsed the wall clock shows -3597 seconds, while the monotonic one
// goes from 5000 to 5003 and gives 3.0.
TEST_F(BurstTiming, DurationFollowsTheMonotonicClockAcrossWallClockSteps) {
    struct {
        const char* name;
        int64_t wall_step;        // seconds the wall clock jumps during the burst
        int64_t elapsed;          // seconds that really pass
        bool closed_by_stop;      // Stop ends the burst instead of a sample
        double duration;
    } cases[] = {
        {"no_step", 0, 3, false, 3.0},
        {"an_hour_back", -3600, 3, false, 3.0},
        {"a_day_forward", 86400, 3, false, 3.0},
        {"back_during_a_burst_ended_by_stop", -3600, 2, true, 2.0},
        {"within_one_second", 0, 0, false, 0.0},
    };
    for (const auto& c : cases) {
        g_test_wall = 1700000000;  // 2023-11-14 22:13:20 UTC
        g_test_monotonic = 5000;
        std::vector<std::string> lines = harness::console_of([&] {
            start_live_run(80);
            take_sample(95, 80);
            // The wall clock gets the jump on top of the time that passed, the monotonic clock
            // just the time that passed.
            g_test_wall += c.wall_step + c.elapsed;
            g_test_monotonic += c.elapsed;
            if (c.closed_by_stop)
                stop_live_run();
            else
                take_sample(10, 80);
        });
        ASSERT_EQ(g_bursts.size(), 1u) << c.name;
        EXPECT_EQ(g_bursts[0].duration, c.duration) << c.name;
        // The start text is the wall clock's, taken when the burst began.
        EXPECT_EQ(g_bursts[0].start, "22:13:20") << c.name;
        ASSERT_GE(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[1], "burst started at 22:13:20 (usage 95.0%)") << c.name;
        char expected[64];
        std::snprintf(expected, sizeof expected, "BURST start=22:13:20 duration=%.1fs peak=95.0%% top:", c.duration);
        // rfind with position 0 tests for a prefix. The process list after "top:" is left open.
        EXPECT_EQ(lines[2].rfind(expected, 0), 0u) << c.name << ": " << lines[2];
    }
}

// ---- A pause in sampling ----------------------------------------------------------

// The process stopped (SIGSTOP, a frozen cgroup) for longer than four
// periods: an open burst ends at the last sample taken before, with the
// ticks and the length known then, and the detector starts afresh.
TEST_F(BurstTiming, APauseEndsTheOpenBurstAtTheLastSampleTaken) {
    const struct {
        const char* name;
        std::vector<double> before;  // samples half a second apart
        int64_t paused_s;            // then no sample for this long
        double after;                // the sample half a second after the pause
        const char* report;          // of the burst the pause ended, nullptr: none
    } cases[] = {
        {"load_ended_while_stopped", {95, 97, 96}, 20, 10, "duration=1.0s peak=97.0% top: mockproc(100)+200ticks"},
        {"load_goes_on", {95}, 6, 95, "duration=0.0s peak=95.0% top: (no process delta captured)"},
        {"no_burst_open", {10, 20}, 10, 10, nullptr},
    };
    for (const auto& c : cases) {
        g_test_wall = 1700000000;
        g_test_monotonic = 5000;
        uint64_t ticks = 1000;
        fx_.set_proc(100, "mockproc", ticks, 0);
        SampleOutcome resumed;
        ::testing::internal::CaptureStderr();
        std::vector<std::string> lines = harness::console_of([&] {
            start_live_run(80);
            const int64_t t0 = g_last_sample_usec;
            int64_t now = t0;
            auto sample = [&](double usage, int64_t step_usec) {
                now += step_usec;
                g_test_monotonic = 5000 + (now - t0) / 1000000;
                fx_.advance(usage);
                return sample_live_at(80, now);
            };
            for (double u : c.before) {
                fx_.set_proc(100, "mockproc", ticks += 100, 0);
                sample(u, kSamplePeriodUsec);
            }
            fx_.set_proc(100, "mockproc", ticks += 5000, 0);  // burned while sampling was paused
            resumed = sample(50, c.paused_s * 1000000);
            sample(c.after, kSamplePeriodUsec);
        });
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(resumed.paused) << c.name;
        EXPECT_EQ((resumed.events & kBurstClosed) != 0, c.report != nullptr) << c.name;
        EXPECT_EQ(err, "spikewatch: sampling paused for " + std::to_string(c.paused_s) + " s\n") << c.name;
        std::vector<std::string> reports;
        for (const auto& l : lines)
            if (l.rfind("BURST ", 0) == 0) reports.push_back(l);
        if (c.report) {
            ASSERT_EQ(reports.size(), 1u) << c.name;
            EXPECT_NE(reports[0].find(c.report), std::string::npos) << c.name << ": " << reports[0];
            ASSERT_EQ(g_bursts.size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(reports.empty()) << c.name;
        }
        // The reading that ends the pause is no sample; the next one is the
        // first of a fresh start, with the usage since that reading.
        std::vector<double> history = c.before;
        history.push_back(c.after);
        ASSERT_EQ(g_hist_usage.size(), history.size()) << c.name;
        for (size_t i = 0; i < history.size(); ++i) EXPECT_NEAR(g_hist_usage[i], history[i], 1e-9) << c.name << " " << i;
        EXPECT_EQ(g_sample_count, static_cast<int>(history.size())) << c.name;
        EXPECT_EQ(g_in_burst, c.after >= 80) << c.name;
        EXPECT_TRUE(g_tracking) << c.name;
        harness::console_of([] { close_burst_now(); });
    }
}

// ---- Usage between two readings ------------------------------------------------

TEST(Usage, StaysWithinZeroToHundred) {
    // Usage is the share of new ticks that were not idle: idle grows by 750 and total by 1000,
    // giving 25. The counters are unsigned, so a plain difference would wrap when one goes
    // backwards. Idle going back must give 100, and no growth in total, or more idle than total,
    // must give 0.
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


// ---- The report line ---------------------------------------------------------

Top make_top(int pid, const char* name, uint64_t delta) {
    Top t{};
    t.pid = pid;
    // The copy is cut to the size of the name field and stays terminated; the "%s" keeps a percent
    // sign in a name from being read as a format.
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.delta = delta;
    return t;
}

TEST(ReportLine, Formats) {
    // The third entry is inside the count of 3 and is dropped for its zero delta, not for its
    // place.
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

    // Entries that are all skipped must give the same text as an empty ranking, not a bare "top:".
    Top zero[] = {make_top(1, "a", 0), make_top(2, "b", 0)};
    EXPECT_EQ(format_burst_line("00:00:00", 0.0, 80.0, zero, 2),
              "BURST start=00:00:00 duration=0.0s peak=80.0% top: (no process delta captured)");
}

TEST(ReportLine, ShowsControlBytesAsQuestionMarks) {
    // ESC and BEL each become one question mark and the printable bytes between them stay, so a
    // process name cannot send a control sequence to the terminal.
    Top t[] = {make_top(7, "\x1b]0;pwned\x07", 10)};
    EXPECT_EQ(format_burst_line("x", 1, 90, t, 1), "BURST start=x duration=1.0s peak=90.0% top: ?]0;pwned?(7)+10ticks");
}

TEST(ReportLine, LongestLineFitsItsBuffer) {
    Top t[5];
    // With 63-letter names kept whole, the full text would be 672 characters of head, 303 for each
    // 1e300, plus five entries of 102: 1182 in all. It therefore has to be cut to stay within
    // 1023.
    for (int i = 0; i < 5; ++i) t[i] = make_top(2147483647, std::string(63, 'n').c_str(), UINT64_MAX);
    std::string line = format_burst_line(std::string(31, 's').c_str(), 1e300, 1e300, t, 5);
    EXPECT_LE(line.size(), 1023u);
    // A NUL inside the string would mean its length was taken from the buffer or from the uncut
    // text rather than from what was written.
    EXPECT_EQ(line.find('\0'), std::string::npos);
}

// ---- Threshold text ------------------------------------------------------------

TEST(Threshold, ConvertsAndClamps) {
    // Text after the number is ignored and text without a number gives 0. NaN needs its own
    // handling, since it compares false with both limits and would slip through a clamp;
    // infinities and overflowing exponents end at the nearer limit.
    struct {
        const char* text;
        double value;
    } cases[] = {{"80", 80},   {"abc", 0}, {"150", 100}, {"-5", 0},   {"85.5%", 85.5},
                 {"", 0},      {"  42", 42}, {"100", 100}, {"0", 0},  {"1e1", 10},
                 {"nan", 0},   {"-nan", 0}, {"NAN(1)", 0}, {"inf", 100}, {"infinity", 100},
                 {"1e999", 100}, {"-inf", 0}, {"-1e999", 0}};
    // The quotes make the empty string visible in a failure message.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(threshold_from_text(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
