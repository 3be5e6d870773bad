// The common runtime in-process: the worker's schedule (single decisions and
// whole runs on a simulated clock), the interruptible wait, the stop-signal
// handler, and the monitor's CSV values.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "framework/runtime.h"
#include "proc_fixture.h"
#include "spikewatch.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- Single decisions -----------------------------------------------------------

struct StepCase {
    const char* name;
    double f, next;
    bool shot, logging;
    double interval;
    bool screenshot, sample;
    // new_next is the due time expected back. wait is the pause that should follow, compared only
    // in cases that expect no screenshot, because the run ends with the screenshot.
    double new_next, wait;
};

// A due row moves next on by one interval; if that time has passed too, the schedule restarts from
// now: f=10.5, next=2 and interval 1 give 3, already past, so next becomes 11.5 and no burst of
// late rows follows. With a screenshot pending, the wait ends at the row or at second 2, whichever
// comes first: f=0.010 and next=5 wait 1.990 s. When both are due, the screenshot goes first and
// no row is taken.
TEST(WorkerStep, DecidesBetweenScreenshotRowAndWait) {
    const StepCase cases[] = {
        // name                       f      next  shot   log    intv  shot?  row?   next   wait
        {"log_waits_for_next_row", 0.010, 1.0, false, true, 1.0, false, false, 1.0, 0.990},
        {"log_row_due", 1.003, 1.0, false, true, 1.0, false, true, 2.0, 0.997},
        {"log_row_due_exactly", 2.000, 2.0, false, true, 1.0, false, true, 3.0, 1.0},
        {"log_far_behind_no_catch_up", 10.5, 2.0, false, true, 1.0, false, true, 11.5, 1.0},
        {"log_behind_less_than_interval", 2.4, 2.0, false, true, 1.0, false, true, 3.0, 0.6},
        {"shot_only_waits_for_2s", 0.0, 0.0, true, false, 5.0, false, false, 0.0, 2.0},
        {"shot_only_rest_of_wait", 1.5, 0.0, true, false, 5.0, false, false, 0.0, 0.5},
        {"shot_only_due", 2.0, 0.0, true, false, 5.0, true, false, 0.0, 0.0},
        {"shot_log_waits_for_row", 0.002, 1.0, true, true, 1.0, false, false, 1.0, 0.998},
        {"shot_log_row_then_shot_wait", 1.001, 1.0, true, true, 1.0, false, true, 2.0, 0.999},
        {"shot_log_shot_before_due_row", 2.0, 2.0, true, true, 1.0, true, false, 2.0, 0.0},
        {"shot_log_long_interval", 0.010, 5.0, true, true, 5.0, false, false, 5.0, 1.990},
        {"shot_log_short_interval", 0.301, 0.3, true, true, 0.3, false, true, 0.6, 0.299},
        {"shot_log_behind", 1.9, 0.5, true, true, 0.5, false, true, 2.4, 0.1},
    };
    for (const StepCase& c : cases) {
        TnWorkerStep s = tn_worker_step(c.f, c.next, c.shot, c.logging, c.interval);
        EXPECT_EQ(s.screenshot, c.screenshot) << c.name;
        EXPECT_EQ(s.sample, c.sample) << c.name;
        EXPECT_NEAR(s.next, c.new_next, 1e-9) << c.name;
        if (!c.screenshot) {
            EXPECT_NEAR(s.wait, c.wait, 1e-9) << c.name;
        }
    }
}

// ---- Whole runs on a simulated clock ----------------------------------------------

struct SimulatedRun {
    std::vector<double> rows;  // elapsed seconds of each sample row
    double shot_at = -1;       // elapsed seconds of the screenshot, -1 = none
};

// Drives the schedule as tn_common_thread does, with elapsed time in whole
// milliseconds and each wait lasting its timeout (trunc(w * 1000) + 1 ms).
SimulatedRun simulate(bool shot, bool logging, double interval, double until) {
    SimulatedRun run;
    long now_ms = 0;
    double next = 0;
    // The first row is written at time 0 without asking the schedule, so the first one it decides
    // on is due a full interval later.
    if (logging) {
        run.rows.push_back(0);
        next = interval;
    }
    for (int steps = 0; now_ms / 1000.0 < until; ++steps) {
        // A wait of zero or more moves the clock by at least 1 ms, so a run of 10 s needs at most
        // 10000 steps. Negative waits could turn the clock back and loop for ever without this
        // limit.
        if (steps > 100000) {
            ADD_FAILURE() << "the schedule spins";
            break;
        }
        double f = now_ms / 1000.0;
        TnWorkerStep s = tn_worker_step(f, next, shot, logging, interval);
        if (s.screenshot) {
            run.shot_at = f;
            break;
        }
        if (s.sample) run.rows.push_back(f);
        next = s.next;
        EXPECT_GT(s.wait, 0) << "f=" << f;
        // The extra millisecond makes up for the truncation, so that the clock does not stop just
        // short of the due time: a wait of 1.0 s from 0 ends at 1001 ms, hence the second row at
        // 1.001.
        now_ms += static_cast<long>(std::trunc(s.wait * 1000)) + 1;
    }
    return run;
}

TEST(WorkerStep, WholeRunsWriteRowsOnTimeAndTheScreenshotAtTwoSeconds) {
    struct Case {
        const char* name;
        bool shot, logging;
        double interval, until;
        std::vector<double> rows;
        double shot_at;
    };
    // With an interval of 1 s the row due at 2.0 gives way to the screenshot, which ends the run
    // with two rows written.
    const Case cases[] = {
        {"screenshot_logging_interval_1", true, true, 1.0, 10, {0, 1.001}, 2.0},
        {"screenshot_logging_interval_5", true, true, 5.0, 10, {0}, 2.0},
        {"screenshot_only", true, false, 5.0, 10, {}, 2.0},
        {"logging_only_3_5s", false, true, 1.0, 3.5, {0, 1.001, 2.001, 3.001}, -1},
    };
    for (const Case& c : cases) {
        SimulatedRun run = simulate(c.shot, c.logging, c.interval, c.until);
        ASSERT_EQ(run.rows.size(), c.rows.size()) << c.name;
        // The tolerance of 1.5 ms covers the one millisecond that truncating a wait such as 0.999
        // s can cost.
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_NEAR(run.rows[i], c.rows[i], 0.0015) << c.name << " row " << i;
        if (c.shot_at < 0)
            EXPECT_LT(run.shot_at, 0) << c.name;
        else
            EXPECT_NEAR(run.shot_at, c.shot_at, 0.0015) << c.name;
    }
}

// ---- The interruptible wait ---------------------------------------------------

// Gives the process a fresh wake-up pipe (or none) for one test.
class WakePipe : public ::testing::Test {
protected:
    void use_pipe() {
        ASSERT_TRUE(tn_pipe_create(fds_));
        g_tn_wait[0] = fds_[0];
        g_tn_wait[1] = fds_[1];
    }
    // The globals are process-wide, so they go back to no pipe and no stop request before the
    // descriptors are closed; a later test would otherwise wait on a closed or reused number.
    // Entries of -1 are skipped: no pipe was made, or the test closed that end itself.
    void TearDown() override {
        g_tn_wait[0] = g_tn_wait[1] = -1;
        g_tn_stop = 0;
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    static double seconds_of(const std::function<void()>& fn) {
        auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    int fds_[2] = {-1, -1};
};

TEST_F(WakePipe, WaitLastsItsTimeoutWithAndWithoutAPipe) {
    EXPECT_GE(seconds_of([] { tn_wait_seconds(0.2); }), 0.2) << "without a pipe";
    use_pipe();
    EXPECT_GE(seconds_of([] { tn_wait_seconds(0.2); }), 0.2) << "with an empty pipe";
    for (double w : {0.0, -1.0, std::nan("")}) EXPECT_LT(seconds_of([w] { tn_wait_seconds(w); }), 0.05) << w;
}

TEST_F(WakePipe, AByteInThePipeEndsTheWaitAndEveryLaterOne) {
    use_pipe();
    std::thread waker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tn_pipe_write_byte(fds_[1]);
    });
    double woken = seconds_of([] { tn_wait_seconds(60); });
    waker.join();
    // The waker may begin its 100 ms sleep before seconds_of reads the clock, so the lower bound
    // leaves 10 ms of slack.
    EXPECT_GE(woken, 0.09);
    EXPECT_LT(woken, 30) << "the byte must end a 60 s wait";
    // Never drained: the next wait ends at once too.
    EXPECT_LT(seconds_of([] { tn_wait_seconds(60); }), 30);
    // With a zero timeout poll() just reports the present state; 1 is the number of ready
    // descriptors.
    struct pollfd p = {fds_[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "the byte is still there";
}

TEST_F(WakePipe, BrokenReadEndIsWaitedOnWithoutSpinning) {
    use_pipe();
    close(fds_[0]);  // poll() now reports the descriptor as invalid at once
    // Marked as closed so that TearDown does not close the number again; g_tn_wait[0] still holds
    // it, which is what the wait has to cope with.
    fds_[0] = -1;
    // std::clock() counts processor time, not elapsed time: sleeping for 0.3 s costs next to
    // nothing, while a busy loop would use about 0.3 s and exceed the limit of 0.1.
    std::clock_t cpu0 = std::clock();
    double took = seconds_of([] { tn_wait_seconds(0.3); });
    double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_GE(took, 0.3) << "an unusable pipe does not end the wait";
    EXPECT_LT(cpu, 0.1) << "the wait spun on the broken descriptor";
}

TEST_F(WakePipe, StopSignalSetsTheFlagAndWritesOneByte) {
    use_pipe();
    auto old_handler = std::signal(SIGTERM, tn_on_stop_signal);
    // Set just before the signal because a write inside the handler could change errno under the
    // interrupted code. raise() returns after the handler has run, so the checks need no waiting.
    errno = 1234;
    std::raise(SIGTERM);
    EXPECT_EQ(errno, 1234) << "the handler keeps errno";
    std::signal(SIGTERM, old_handler);
    EXPECT_EQ(g_tn_stop.load(), 1);
    unsigned char buf[8];
    // The buffer has room for eight bytes, so a handler that wrote more than one would show in the
    // count.
    EXPECT_EQ(read(fds_[0], buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 1);
}

TEST_F(WakePipe, WithoutTheWorkerASecondStopSignalActsTheDefaultWay) {
    // The main loop ends the process after the first; should it be stuck,
    // the second one must not be caught again.
    const struct {
        const char* name;
        bool worker;
        bool caught_again;
    } cases[] = {{"no_worker", false, false}, {"worker", true, true}};
    for (const auto& c : cases) {
        g_tn_worker = c.worker;
        auto old_handler = std::signal(SIGINT, tn_on_stop_signal);
        std::raise(SIGINT);
        // signal() returns the handler it replaces, so one call both reads what the raise left
        // installed and restores the old one. A second raise is not tried, as the default action
        // would end the test process.
        auto now = std::signal(SIGINT, old_handler);
        EXPECT_EQ(g_tn_stop.load(), 1) << c.name;
        EXPECT_EQ(g_tn_stop_signal.load(), SIGINT) << c.name;
        EXPECT_EQ(now == tn_on_stop_signal, c.caught_again) << c.name;
        EXPECT_EQ(now == SIG_DFL, !c.caught_again) << c.name;
        // Cleared so that the next case cannot pass on values left by this one; TearDown does not
        // reset g_tn_stop_signal.
        g_tn_stop = 0;
        g_tn_stop_signal = 0;
    }
    g_tn_worker = false;
}

TEST_F(WakePipe, FullPipeDoesNotBlockTheHandler) {
    use_pipe();
    // Far more bytes than a pipe holds; a blocking write would hang here.
    for (int i = 0; i < 200000; ++i) tn_on_stop_signal(SIGTERM);
    // Bytes that find no room can be lost without harm: the flag carries the request, and one byte
    // in the pipe is enough to end a wait.
    EXPECT_EQ(g_tn_stop.load(), 1);
}

// ---- The monitor's CSV values -------------------------------------------------

TEST(LogValues, FourJiffyCountersFromTheStatFile) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no stat file
        // User, system, idle and iowait, which are counters 1, 3, 4 and 5 of the cpu line; nice is
        // left out, as the 20 in the first case shows. A line with four counters gives an empty
        // text for iowait, one with three gives no values at all.
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"full_line", "cpu  10 20 30 40 50 60 70 80 0 0\ncpu0 1 2 3 4 5\n", {"10", "30", "40", "50"}},
        {"largest_counter", "cpu 18446744073709551615 0 1 2 3\n", {"18446744073709551615", "1", "2", "3"}},
        {"no_iowait", "cpu 1 2 3 4\n", {"1", "3", "4", ""}},
        {"zero_counters_are_read", "cpu 0 0 0 0 0\n", {"0", "0", "0", "0"}},
        // No reading, no values: a row of zeros would pass for an idle machine.
        {"three_fields", "cpu 1 2 3\n", {}},
        {"not_cpu_first", "intr 5 6 7 8 9\ncpu 1 2 3 4 5\n", {}},
        {"empty_file", "", {}},
        {"missing_file", nullptr, {}},
    };
    const char* saved_root = g_proc_root;
    for (const Case& c : cases) {
        harness::ProcFixture fx;
        if (c.text) fx.set_stat_text(c.text);
        // g_proc_root is a bare pointer, so it is put back before fx is destroyed at the end of
        // each pass.
        g_proc_root = fx.root().c_str();
        EXPECT_EQ(tn_log_values(), c.values) << c.name;
        g_proc_root = saved_root;
    }
}

TEST(LogValues, RealProcStatGivesFourNumbers) {
    auto values = log_values_at("/proc/stat");
    ASSERT_EQ(values.size(), 4u);
    for (const auto& v : values) {
        EXPECT_FALSE(v.empty());
        EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos) << v;
    }
    EXPECT_NE(values[2], "0") << "an idle counter of 0 means the file was not read";
}

}  // namespace
