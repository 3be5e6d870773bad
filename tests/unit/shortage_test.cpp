// Reading /proc while the process is short of file descriptors, for real: in
// a child of the test with a low RLIMIT_NOFILE and a hog holding every free
// descriptor. A shortage passes, so it must never pass for a lost
// /proc/stat or for processes that ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "console.h"
#include "fd_shortage.h"
#include "proc_fixture.h"
#include "spikewatch.h"

using harness::DescriptorHog;
using harness::ProcFixture;

namespace {

// The report of one check in the child: "" when it held.
std::string check(bool ok, const std::string& what) { return ok ? "" : what + "\n"; }

// Moves on by one byte after each match, so overlapping matches would count separately. Neither
// the message nor the newline counted below can overlap itself.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- The readers --------------------------------------------------------------

TEST(ShortOfDescriptors, ProcStatReadingSaysWhatFailed) {
    ProcFixture fx;
    fx.set_cpu(100, 1000);
    const std::string stat = fx.root() + "/stat";
    // The lambda runs in the child process, so it collects its failures as text and returns them;
    // the parent compares that text with an empty report.
    auto r = harness::run_short_of_descriptors([&](DescriptorHog& hog) {
        uint64_t idle = 1, total = 2;
        int error = -1;
        std::string f;
        // Shows first that the file itself is good, so that the failure after take_all can be put
        // down to the shortage. It also shows that success turns the preset error of -1 into 0.
        f += check(read_cpu_total_at(stat.c_str(), &idle, &total, &error) == 0 && error == 0 && total == 1000,
                   "a reading with descriptors free failed");
        if (!hog.take_all()) return f + "the hog did not fill the table\n";
        // The successful reading has overwritten the presets, so they are set again before the one
        // that has to leave them alone.
        idle = 1, total = 2;
        int result = read_cpu_total_at(stat.c_str(), &idle, &total, &error);
        hog.release_all();
        f += check(result == -1 && error == EMFILE, "no EMFILE without a free descriptor: " + std::to_string(error));
        f += check(is_passing_shortage(error), "EMFILE is not taken for a passing shortage");
        f += check(idle == 1 && total == 2, "a failed reading touched its outputs");
        return f;
    });
    ASSERT_TRUE(r.ended_normally) << r.err;
    EXPECT_EQ(r.failures, "");

    // A file that is gone or empty is no shortage.
    const struct {
        const char* name;
        const char* text;  // nullptr: no file
        // The return value is -1 in each of these cases and error tells them apart: the errno of a
        // failed open, or 0 when the file was opened but held no aggregate line.
        int error;
    } cases[] = {{"gone", nullptr, ENOENT}, {"empty", "", 0}, {"no_aggregate_line", "cpu0 1 2 3 4\n", 0}};
    for (const auto& c : cases) {
        if (c.text)
            fx.set_stat_text(c.text);
        else
            fx.remove_stat();
        uint64_t idle = 0, total = 0;
        int error = -1;
        EXPECT_EQ(read_cpu_total_at(stat.c_str(), &idle, &total, &error), -1) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(is_passing_shortage(error)) << c.name;
    }
}

TEST(ShortOfDescriptors, SnapshotRecordsUnreadProcessesInsteadOfDroppingThem) {
    ProcFixture fx;
    fx.set_proc(100, "one", 10, 0);
    fx.set_proc(101, "two", 20, 0);
    auto r = harness::run_short_of_descriptors([&](DescriptorHog& hog) {
        std::string f;
        if (!hog.take_all()) return std::string("the hog did not fill the table\n");
        hog.release(1);  // the directory opens; no stat file does
        Proc out[4];
        int n = snapshot_procs_at(fx.root().c_str(), out, 4);
        // Takes back the one descriptor let go above, so that the next call cannot open even the
        // directory.
        hog.take_all();
        // Writes to the second half of the array, so the two records still to be checked cannot be
        // overwritten by this call.
        int none = snapshot_procs_at(fx.root().c_str(), out + 2, 2);  // not even the directory
        hog.release_all();
        f += check(n == 2, "records under the shortage: " + std::to_string(n));
        // With any other count the checks below would look at records that may not have been
        // filled in.
        if (n != 2) return f;
        std::vector<int> pids = {out[0].pid, out[1].pid};
        // Directory order is not specified, so the pids are sorted before they are compared.
        std::sort(pids.begin(), pids.end());
        f += check(pids == std::vector<int>{100, 101}, "the unread records lost their pids");
        f += check(out[0].unread && out[1].unread, "a record read under the shortage is not marked unread");
        f += check(none == -1, "a directory that cannot be opened gave " + std::to_string(none));
        // Reuses the records that were marked unread a moment ago, so a snapshot that set the mark
        // but did not clear it would fail here.
        n = snapshot_procs_at(fx.root().c_str(), out, 4);
        f += check(n == 2 && !out[0].unread && !out[1].unread, "records after the shortage are still unread");
        return f;
    });
    ASSERT_TRUE(r.ended_normally) << r.err;
    EXPECT_EQ(r.failures, "");
}

// ---- Live watching -------------------------------------------------------------

TEST(ShortOfDescriptors, LiveWatchingSkipsTheSampleAndGoesOn) {
    ProcFixture fx;
    fx.set_cpu(0, 0);
    fx.set_proc(100, "mockproc", 1000, 0);
    const char* const kShort =
        "spikewatch: skipping samples: cannot read /proc/stat now, this process has as many open files as it may\n";
    auto r = harness::run_short_of_descriptors([&](DescriptorHog& hog) {
        // Set in the child process alone, so the parent's root is unchanged and nothing has to be
        // put back.
        g_proc_root = fx.root().c_str();
        std::string f;
        std::vector<std::string> lines = harness::console_of([&] {
            start_live_run(80);
            fx.advance(95);
            sample_live(80);  // the burst opens
            for (int episode = 0; episode < 2; ++episode) {
                if (!hog.take_all()) {
                    f += "the hog did not fill the table\n";
                    return;
                }
                for (int i = 0; i < 3; ++i) {
                    SampleOutcome o = sample_live(80);
                    f += check(o.skipped && !o.stat_lost && o.events == kBurstNone, "a sample under the shortage was not skipped");
                }
                hog.release_all();
                // The ticks go from 1000 to 1150 in the first episode and to 1300 in the second.
                // The report line has to show the full gain of 300, although part of it fell into
                // the time of the skipped samples.
                fx.set_proc(100, "mockproc", 1000 + 150 * (episode + 1), 0);
                fx.advance(episode == 0 ? 97 : 10);  // the second ends the burst
                SampleOutcome o = sample_live(80);
                f += check(!o.skipped && !o.paused, "the sample after the shortage was not taken");
            }
        });
        f += check(g_tracking, "the shortage ended live watching");
        // One history point for each sample taken; the six skipped ones must leave none.
        const std::vector<double> expected = {95, 97, 10};
        bool history_ok = g_hist_usage.size() == expected.size();
        // The sizes were compared first, so the loop does not start on a history of another length
        // and cannot index past its end.
        for (size_t i = 0; history_ok && i < expected.size(); ++i)
            history_ok = std::fabs(g_hist_usage[i] - expected[i]) < 1e-9;
        f += check(history_ok, "skipped samples left history points: " + std::to_string(g_hist_usage.size()));
        f += check(g_sample_count == 3, "skipped samples were counted");
        // A single burst whose peak is the 97 read after the first shortage shows that the
        // shortage neither closed the burst nor opened a second one.
        f += check(g_bursts.size() == 1 && g_bursts[0].peak == 97, "the burst did not go on through the shortage");
        bool reported = false;
        for (const auto& l : lines) {
            f += check(l.find("lost /proc/stat") == std::string::npos, "taken for a lost file: " + l);
            reported = reported || l.find(" peak=97.0% top: mockproc(100)+300ticks") != std::string::npos;
        }
        f += check(reported, "the report line misses the ticks gained across the shortage");
        return f;
    });
    ASSERT_TRUE(r.ended_normally) << r.err;
    EXPECT_EQ(r.failures, "");
    // Once per shortage, not once per skipped sample.
    EXPECT_EQ(count_of(r.err, kShort), 2u) << r.err;
    // Each message holds one newline, so two newlines in total mean that nothing else was written
    // to stderr.
    EXPECT_EQ(count_of(r.err, "\n"), 2u) << r.err;
}

TEST(ShortOfDescriptors, AShortageLongerThanFourPeriodsIsAPause) {
    ProcFixture fx;
    fx.set_cpu(0, 0);
    fx.set_proc(100, "mockproc", 1000, 0);
    auto r = harness::run_short_of_descriptors([&](DescriptorHog& hog) {
        g_proc_root = fx.root().c_str();
        std::string f;
        SampleOutcome resumed;
        harness::console_of([&] {
            start_live_run(80);
            // The later samples are given times counted from here, so the length of the pause
            // follows from the numbers and not from how fast the test runs.
            const int64_t t0 = g_last_sample_usec;
            fx.advance(95);
            sample_live_at(80, t0 + kSamplePeriodUsec);  // the burst opens
            if (!hog.take_all()) {
                f += "the hog did not fill the table\n";
                return;
            }
            // Six attempts under the shortage. None may count as the last sample taken, or the gap
            // measured after them would be too short for a pause.
            for (int i = 2; i <= 7; ++i) sample_live_at(80, t0 + i * kSamplePeriodUsec);
            hog.release_all();
            fx.advance(95);
            // The last sample was taken at 0.5 s and this one comes at 8 * 0.5 + 0.1 = 4.1 s. The
            // gap of 3.6 s is beyond four periods, 2 s, and is reported below rounded to 4 s.
            resumed = sample_live_at(80, t0 + 8 * kSamplePeriodUsec + 100000);  // 3.6 s after the last sample
        });
        f += check(resumed.paused && (resumed.events & kBurstClosed), "a long shortage was not taken for a pause");
        // The usage fed in after the gap is 95 again, above the threshold of 80, yet neither a
        // second history point nor a second burst may come of it.
        f += check(g_tracking && g_bursts.size() == 1 && g_hist_usage.size() == 1,
                   "the pause did not end the burst at the last sample taken");
        return f;
    });
    ASSERT_TRUE(r.ended_normally) << r.err;
    EXPECT_EQ(r.failures, "");
    EXPECT_NE(r.err.find("spikewatch: skipping samples: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("spikewatch: sampling paused for 4 s\n"), std::string::npos) << r.err;
}

// ---- A burst's processes ---------------------------------------------------------

Proc proc_of(int pid, int ppid, uint64_t start, uint64_t ticks, uint64_t child_ticks) {
    Proc p{};
    p.pid = pid;
    std::snprintf(p.name, sizeof p.name, "p%d", pid);
    p.ppid = ppid;
    p.start = start;
    p.ticks = ticks;
    p.child_ticks = child_ticks;
    return p;
}

TEST(ShortOfDescriptors, AnUnreadProcessIsNotTakenForGone) {
    // A parent (10) whose reaped children used 50 ticks, and its child (11)
    // that used 30 and is still running. In the last sighting the child's
    // file could not be read: had it ended, its 30 ticks would be in the
    // parent's cutime, and the parent would keep only 20.
    const struct {
        const char* name;
        bool child_unread;  // false: the child is missing (it ended)
        uint64_t parent_credit;
    } cases[] = {{"unread_is_still_there", true, 50}, {"missing_has_ended", false, 20}};
    for (const auto& c : cases) {
        TrackerStorage<8> storage;
        ProcTracker& t = storage.tracker;
        tracker_reset(t);
        // The first sighting sets the base. The counters all start at 0, so the values in the
        // second sighting are also the gains.
        Proc first[] = {proc_of(10, 1, 100, 0, 0), proc_of(11, 10, 150, 0, 0)};
        tracker_observe(t, first, 2);
        Proc second[] = {proc_of(10, 1, 100, 0, 50), proc_of(11, 10, 150, 30, 0)};
        tracker_observe(t, second, 2);
        Proc last[2] = {proc_of(10, 1, 100, 0, 50), Proc{}};
        // The pid and the mark are all that an unread record carries here. Its start time is 0,
        // not 150, so the tracker has to keep the child by its pid and leave the name and ticks it
        // already holds.
        last[1].pid = 11;
        last[1].unread = true;
        // A count of 1 leaves the child's record out of the sighting, which is how a process that
        // has ended looks.
        tracker_observe(t, last, c.child_unread ? 2 : 1);
        Top top[kTopCount];
        ASSERT_EQ(tracker_rank(t, top), 2) << c.name;
        // The order differs between the cases, 50 before 30 and then 30 before 20, so the entries
        // are picked by pid and not by rank.
        const Top& parent = top[0].pid == 10 ? top[0] : top[1];
        const Top& child = top[0].pid == 11 ? top[0] : top[1];
        // Each choice above falls back to top[1] when the pid is not in top[0], so the pids are
        // confirmed before the deltas are compared.
        ASSERT_TRUE(parent.pid == 10 && child.pid == 11) << c.name;
        EXPECT_EQ(parent.delta, c.parent_credit) << c.name;
        EXPECT_EQ(child.delta, 30u) << c.name;
        EXPECT_STREQ(child.name, "p11") << c.name << ": the unread record renamed it";
    }
}

TEST(ShortOfDescriptors, AnUnreadProcessNeverSeenIsNotTracked) {
    TrackerStorage<8> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc first[] = {proc_of(10, 1, 100, 5, 0)};
    tracker_observe(t, first, 1);
    Proc second[2] = {proc_of(10, 1, 100, 9, 0), Proc{}};
    second[1].pid = 12;
    second[1].unread = true;
    tracker_observe(t, second, 2);
    // Pid 12 appears for the first time as an unread record, without a name, a start time or ticks
    // to count from, so it gets no entry.
    EXPECT_EQ(t.count, 1);
    Top top[kTopCount];
    ASSERT_EQ(tracker_rank(t, top), 1);
    // Ticks used before the first sighting are not credited: 9 - 5 = 4.
    EXPECT_EQ(top[0].delta, 4u);
}

}  // namespace
