// The tracking table behind a burst's attribution: its capacity and what it
// drops when full, and a simulated process tree whose every tick is known.

#include <gtest/gtest.h>

#include <algorithm>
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
    int pgid = 0;  // its parent's group, or now and then one of its own (a shell's new job)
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
    procs[0].pgid = 1000;
    // Groups from a stream of their own, so the tree is the same with or
    // without them.
    std::mt19937 group_rng(c.seed + 7);
    auto own_group = [&] { return std::uniform_real_distribution<double>(0, 1)(group_rng) < 0.3; };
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
                procs.back().pgid = own_group() ? pid : procs[i].pgid;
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
            snap[n].pgid = p.pgid;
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

    // The jobs hold every credit once: together, the CPU used in the burst.
    Burst b{};
    b.busy = used_in_burst;
    fill_burst_story(b, t, nullptr);
    uint64_t in_jobs = 0;
    double pct = 0;
    for (size_t i = 0; i < b.jobs.size(); ++i) {
        in_jobs += b.jobs[i].ticks;
        pct += b.jobs[i].pct;
        EXPECT_GE(b.jobs[i].processes, 1) << c.name;
        if (i > 0) {
            EXPECT_GE(b.jobs[i - 1].ticks, b.jobs[i].ticks) << c.name << ": sorted, job " << i;
        }
    }
    EXPECT_GT(b.jobs.size(), 1u) << c.name;
    EXPECT_EQ(in_jobs, used_in_burst) << c.name << ": " << b.jobs.size() << " jobs";
    if (used_in_burst > 0) {
        EXPECT_NEAR(pct, 100.0, 1e-6) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedTree,
                         ::testing::Values(SimCase{"every_step_seen", 1, 1}, SimCase{"some_lives_unseen", 2, 2},
                                           SimCase{"many_lives_unseen", 3, 4}, SimCase{"another_tree", 4, 3}),
                         [](const ::testing::TestParamInfo<SimCase>& i) { return std::string(i.param.name); });

// ---- A simulated machine with orphans ------------------------------------------
// The kernel's rules as the ranking must live with them: a process that dies
// is a zombie until its parent reaps it, when the parent's cutime takes all
// it and its reaped children used; the children of a process that dies go to
// the nearest living subreaper among its ancestors, else to init (pid 1),
// which reap their zombies at once. Groups die at one instant (kill of a
// process group), and their members may or may not reap each other first.
// Processes also exec (a new name) and pids come back. The machine runs for
// a while before the burst opens, so processes bring CPU from before it.

struct Machine {
    struct P {
        int pid, ppid;
        uint64_t start, own = 0, child = 0;
        bool subreaper = false;
        enum State { Alive, Zombie, Reaped } state = Alive;
        std::string name;
    };
    std::vector<P> procs;
    std::mt19937 rng;
    uint64_t now = 0;  // the clock of start times, one tick per step
    int next_pid = 2;

    explicit Machine(unsigned seed) : rng(seed) { procs.push_back({1, 0, 0, 0, 0, true, P::Alive, "init"}); }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    bool pid_in_use(int pid) const {
        for (const P& p : procs)
            if (p.state != P::Reaped && p.pid == pid) return true;
        return false;
    }
    // The entry of a live or zombie process by pid.
    P* find(int pid) {
        for (P& p : procs)
            if (p.state != P::Reaped && p.pid == pid) return &p;
        return nullptr;
    }
    bool is_child(const P& c, const P& parent) const {
        return c.state != P::Reaped && c.ppid == parent.pid && &c != &parent;
    }

    void fork_from(size_t i) {
        int pid = next_pid++;
        if (chance(0.1)) {  // a pid of a reaped process comes back
            for (const P& d : procs)
                if (d.state == P::Reaped && !pid_in_use(d.pid)) {
                    pid = d.pid;
                    break;
                }
        }
        P child{pid, procs[i].pid, now, 0, 0, chance(0.15), P::Alive, procs[i].name};
        procs.push_back(child);
    }

    void reap(P& zombie, P& by) {
        by.child += zombie.own + zombie.child;
        zombie.state = P::Reaped;
    }
    // Where the children of a dying process go: the nearest living
    // subreaper above it, else init.
    P& new_reaper(const P& dying) {
        for (P* a = find(dying.ppid); a; a = find(a->ppid))
            if (a->state == P::Alive && a->subreaper) return *a;
        return procs[0];
    }
    // p dies: its children go to their new reaper, which reaps the zombies
    // among them at once; its parent reaps it now when `parent_waits`.
    void die(P& p, bool parent_waits) {
        p.state = P::Zombie;
        P& reaper = new_reaper(p);
        for (P& c : procs) {
            if (!is_child(c, p)) continue;
            c.ppid = reaper.pid;
            if (c.state == P::Zombie) reap(c, reaper);
        }
        P* parent = find(p.ppid);
        if (parent_waits && parent && parent->state == P::Alive) reap(p, *parent);
    }
    // Every process of the subtree under `top` dies at one instant, in
    // some order; each may reap its zombie children just before.
    void kill_group(size_t top) {
        std::vector<size_t> group = {top};
        for (size_t k = 0; k < group.size(); ++k)
            for (size_t j = 0; j < procs.size(); ++j)
                if (procs[j].state == P::Alive && is_child(procs[j], procs[group[k]])) group.push_back(j);
        std::shuffle(group.begin(), group.end(), rng);
        for (size_t j : group) {
            P& p = procs[j];
            if (chance(0.5))
                for (P& c : procs)
                    if (is_child(c, p) && c.state == P::Zombie) reap(c, p);
            bool parent_outside = true;
            for (size_t g : group) parent_outside = parent_outside && !(procs[g].pid == p.ppid && procs[g].state == P::Alive);
            die(p, parent_outside);
        }
    }

    // One step: processes burn, fork, exec, exit; now and then a group
    // dies. Returns the ticks burned.
    uint64_t step() {
        ++now;
        uint64_t burned = 0;
        int alive = 0;
        for (const P& p : procs) alive += p.state == P::Alive;
        for (size_t i = 0; i < procs.size(); ++i) {
            if (procs[i].state != P::Alive) continue;
            if (chance(0.6)) {
                uint64_t b = std::uniform_int_distribution<uint64_t>(0, 25)(rng);
                procs[i].own += b;
                burned += b;
            }
            if (alive < 200 && chance(0.2)) {
                fork_from(i);
                ++alive;
            }
            if (chance(0.03)) procs[i].name = "exec" + std::to_string(pick(3));
        }
        for (size_t i = procs.size(); i-- > 1;) {
            if (procs[i].state != P::Alive || !chance(0.05)) continue;
            die(procs[i], true);
        }
        if (procs.size() > 1 && chance(0.3)) {
            size_t i = 1 + pick(procs.size() - 1);
            if (procs[i].state == P::Alive) kill_group(i);
        }
        return burned;
    }

    int snapshot(Proc* out) const {
        int n = 0;
        for (const P& p : procs) {
            if (p.state != P::Alive) continue;  // a zombie's CPU is in no one's cutime yet
            out[n] = proc_of(p.pid, p.own, p.ppid, p.start, p.child);
            std::snprintf(out[n].name, sizeof out[n].name, "%s", p.name.c_str());
            ++n;
        }
        return n;
    }
    // All that processes alive now and started after `time` used: it was
    // used after that time.
    uint64_t used_by_born_after(uint64_t time) const {
        uint64_t used = 0;
        for (const P& p : procs)
            if (p.state == P::Alive && p.start > time) used += p.own + p.child;
        return used;
    }
};

struct OrphanCase {
    const char* name;
    unsigned seed;
    int steps_per_sighting;
    bool born_inside_known;  // the first sighting knows the previous sample's time
    friend void PrintTo(const OrphanCase& c, std::ostream* os) { *os << c.name; }
};

class SimulatedMachine : public ::testing::TestWithParam<OrphanCase> {};

// A zombie shows in /proc but its CPU has reached no one; the snapshot leaves
// zombies out as if reaped, so each simulated sighting is taken when no
// zombie waits (as between a real group kill and its reaping, the sighting
// may come on either side; both are covered by `kill_group`'s order).
TEST_P(SimulatedMachine, CreditsAddUpToTheCpuUsedAndNoEntryExceedsTheMachine) {
    const OrphanCase& c = GetParam();
    Machine m(c.seed);
    static TrackerStorage<8192> storage;
    ProcTracker& t = storage.tracker;
    static Proc snap[8192];
    static Top all[8192];
    const int warmup = 15, sightings = 30;
    for (int s = 0; s < warmup * c.steps_per_sighting; ++s) m.step();
    uint64_t previous_sample = m.now;
    for (int s = 0; s < c.steps_per_sighting; ++s) m.step();  // the sample that opens the burst
    tracker_reset(t, c.born_inside_known ? previous_sample : UINT64_MAX);
    uint64_t used = c.born_inside_known ? m.used_by_born_after(previous_sample) : 0;
    uint64_t busy = 0;  // everything burned from the previous sample on
    tracker_observe(t, snap, m.snapshot(snap));
    for (int s = 0; s < sightings * c.steps_per_sighting; ++s) {
        uint64_t burned = m.step();
        used += burned;
        busy += burned;
        if ((s + 1) % c.steps_per_sighting == 0) tracker_observe(t, snap, m.snapshot(snap));
    }
    ASSERT_EQ(t.dropped, 0) << c.name;
    int ranked = tracker_rank(t, all, 8192);
    ASSERT_EQ(ranked, t.count);
    uint64_t credited = 0;
    for (int i = 0; i < ranked; ++i) {
        credited += all[i].delta;
        EXPECT_LE(all[i].delta, busy + m.used_by_born_after(previous_sample)) << c.name << ": " << all[i].name;
    }
    EXPECT_EQ(credited, used) << c.name << ": " << t.count << " processes tracked";
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedMachine,
                         ::testing::Values(OrphanCase{"every_step_seen", 11, 1, false},
                                           OrphanCase{"lives_unseen", 12, 3, false},
                                           OrphanCase{"born_inside_the_first_sample", 13, 2, true},
                                           OrphanCase{"many_group_kills", 14, 4, true},
                                           OrphanCase{"another_machine", 15, 2, true}),
                         [](const ::testing::TestParamInfo<OrphanCase>& i) { return std::string(i.param.name); });

}  // namespace
