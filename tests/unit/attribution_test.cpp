// The tracking table behind a burst's attribution: its capacity and what it
// drops when full, and a simulated process tree whose every tick is known.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "spikewatch.h"

namespace {

// ---- The tracking table --------------------------------------------------------

Proc proc_of(int pid, uint64_t ticks, int ppid = 1, uint64_t start = 100, uint64_t child_ticks = 0) {
    Proc p{};
    p.pid = pid;
    std::snprintf(p.name, sizeof p.name, "p%d", pid);
    p.ticks = ticks;
    p.ppid = ppid;
    p.start = start;
    p.child_ticks = child_ticks;
    return p;
}

TEST(TrackingTable, LiveTableHoldsSixteenThousandProcessesThenDropsNewcomers) {
    ProcTracker& t = live_tracker();
    ASSERT_GE(t.capacity, 16384);
    static Proc snap[kSnapshotCapacity];
    tracker_reset(t);
    // Sightings of distinct processes, each born during the burst, until
    // half a table's worth more than fit. The later they come, the more they
    // burned, so a table that kept newcomers would rank them first.
    int sightings = (t.capacity + t.capacity / 2) / kSnapshotCapacity;
    for (int s = 0; s < sightings; ++s) {
        for (int i = 0; i < kSnapshotCapacity; ++i) {
            int pid = s * kSnapshotCapacity + i + 1;
            snap[i] = proc_of(pid, static_cast<uint64_t>(pid), 1, 200);
        }
        tracker_observe(t, snap, kSnapshotCapacity);
    }
    EXPECT_EQ(t.count, t.capacity);
    EXPECT_EQ(t.dropped, sightings * kSnapshotCapacity - t.capacity);
    Top top[kTopCount];
    ASSERT_EQ(tracker_rank(t, top), kTopCount);
    for (int k = 0; k < kTopCount; ++k) EXPECT_EQ(top[k].pid, t.capacity - k) << "rank " << k;
}

TEST(TrackingTable, AReapedChildLeftOutOfAFullTableIsCreditedToItsParent) {
    TrackerStorage<4> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc first[] = {proc_of(10, 0, 1, 100), proc_of(11, 0, 1, 100), proc_of(12, 0, 1, 100), proc_of(13, 0, 1, 100)};
    tracker_observe(t, first, 4);
    // The table is full: 14 is not tracked. Later 13 has reaped it.
    Proc second[] = {proc_of(10, 5), proc_of(11, 6), proc_of(12, 7), proc_of(13, 8), proc_of(14, 90, 13, 200)};
    tracker_observe(t, second, 5);
    Proc third[] = {proc_of(10, 5), proc_of(11, 6), proc_of(12, 7), proc_of(13, 8, 1, 100, 120)};
    tracker_observe(t, third, 4);
    EXPECT_EQ(t.count, 4);
    EXPECT_EQ(t.dropped, 1);
    Top top[kTopCount];
    ASSERT_EQ(tracker_rank(t, top), 4);
    EXPECT_EQ(top[0].pid, 13);
    EXPECT_EQ(top[0].delta, 128u);
}

TEST(TrackingTable, FailedSnapshotIsNoSighting) {
    TrackerStorage<4> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc one[] = {proc_of(10, 100)};
    tracker_observe(t, one, 1);
    one[0].ticks = 160;
    tracker_observe(t, one, 1);
    tracker_observe(t, one, -1);  // /proc unreadable: 10 is not gone
    tracker_observe(t, one, 0);
    Top top[kTopCount];
    ASSERT_EQ(tracker_rank(t, top), 1);
    EXPECT_EQ(top[0].delta, 60u);
    tracker_reset(t);
    EXPECT_EQ(tracker_rank(t, top), 0);
}

TEST(TrackingTable, ALoopOfParentsEndsTheRanking) {
    // Impossible on a real system, but made-up data must not hang the walk.
    TrackerStorage<4> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc a[] = {proc_of(20, 0, 21, 100), proc_of(21, 0, 20, 100)};
    tracker_observe(t, a, 2);
    a[0].ticks = 3;
    a[1].ticks = 4;
    tracker_observe(t, a, 2);
    Top top[kTopCount];
    ASSERT_EQ(tracker_rank(t, top), 2);
    EXPECT_EQ(top[0].delta + top[1].delta, 7u);
}

// ---- A simulated process tree ----------------------------------------------------
// Processes burn ticks, fork and exit between sightings; an exiting process
// is reaped by its parent at once, whose cutime takes everything it and its
// own reaped children used, as the kernel does. The root lives throughout,
// so every tick of the burst ends up somewhere a sighting can see it.

struct SimProc {
    int pid, ppid;
    uint64_t start, own = 0, child = 0;
    bool alive = true;
};

bool pid_in_use(const std::vector<SimProc>& procs, int pid) {
    for (const SimProc& p : procs)
        if (p.alive && p.pid == pid) return true;
    return false;
}

struct SimCase {
    const char* name;
    unsigned seed;
    int steps_per_sighting;  // more steps: more processes live and die unseen
    friend void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }
};

class SimulatedTree : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimulatedTree, CreditsAddUpToTheCpuUsedDuringTheBurst) {
    const SimCase& c = GetParam();
    std::mt19937 rng(c.seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    std::vector<SimProc> procs = {{1000, 1, 10}};
    int next_pid = 1001;
    static TrackerStorage<1024> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    static Proc snap[1024];
    uint64_t used_in_burst = 0;
    const int sightings = 40;
    for (int step = 1; step <= sightings * c.steps_per_sighting; ++step) {
        bool burst_open = t.sightings > 0;
        for (size_t i = 0; i < procs.size(); ++i) {
            if (!procs[i].alive) continue;
            if (chance(0.6)) {
                uint64_t burned = std::uniform_int_distribution<uint64_t>(0, 25)(rng);
                procs[i].own += burned;
                if (burst_open) used_in_burst += burned;
            }
            if (procs.size() < 900 && chance(0.15)) {
                // Now and then the pid of a process that is gone comes back.
                int pid = next_pid++;
                if (chance(0.1)) {
                    for (const SimProc& d : procs) {
                        if (!d.alive && !pid_in_use(procs, d.pid)) {
                            pid = d.pid;
                            break;
                        }
                    }
                }
                procs.push_back({pid, procs[i].pid, static_cast<uint64_t>(100 + step)});
            }
        }
        // Exits, youngest first, of processes without living children.
        for (size_t i = procs.size(); i-- > 1;) {
            SimProc& p = procs[i];
            if (!p.alive || !chance(0.25)) continue;
            bool has_children = false;
            for (const SimProc& q : procs) has_children = has_children || (q.alive && q.ppid == p.pid && q.start >= p.start);
            if (has_children) continue;
            p.alive = false;
            for (SimProc& parent : procs) {
                if (parent.alive && parent.pid == p.ppid && parent.start <= p.start) {
                    parent.child += p.own + p.child;
                    break;
                }
            }
        }
        if (step % c.steps_per_sighting != 0) continue;
        int n = 0;
        for (const SimProc& p : procs) {
            if (!p.alive) continue;
            snap[n] = proc_of(p.pid, p.own, p.ppid, p.start, p.child);
            ++n;
        }
        tracker_observe(t, snap, n);
    }
    ASSERT_EQ(t.dropped, 0) << c.name;
    static Top all[1024];
    int ranked = tracker_rank(t, all, 1024);
    ASSERT_EQ(ranked, t.count);
    uint64_t credited = 0;
    for (int i = 0; i < ranked; ++i) credited += all[i].delta;
    EXPECT_EQ(credited, used_in_burst) << c.name << ": " << t.count << " processes tracked";
    for (int i = 1; i < ranked; ++i) EXPECT_GE(all[i - 1].delta, all[i].delta) << "sorted, rank " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedTree,
                         ::testing::Values(SimCase{"every_step_seen", 1, 1}, SimCase{"some_lives_unseen", 2, 2},
                                           SimCase{"many_lives_unseen", 3, 4}, SimCase{"another_tree", 4, 3}),
                         [](const ::testing::TestParamInfo<SimCase>& i) { return std::string(i.param.name); });

}  // namespace
