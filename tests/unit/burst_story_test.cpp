// A burst's story beyond its five entries: the readers of the command line,
// the cgroup file, cpu.stat and the mount table; the jobs summed from the
// tracker's credits; the share's denominator; and the whole story of a live
// burst over a fake /proc and a fake cgroup hierarchy.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"

using harness::ProcFixture;
using harness::stat_of;

namespace {

// ---- Command lines --------------------------------------------------------------

TEST(Cmdline, IsShownWithSpacesForItsNulsCutAndPrintable) {
    const std::string e_acute = "\xc3\xa9";
    std::string long_args(300, 'a');
    // 255 bytes, then an e-acute across the 256-byte cut: its first byte is
    // kept alone, a cut sequence.
    std::string cut_inside(255, 'b');
    cut_inside += e_acute + "zz";
    struct {
        const char* name;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"arguments", std::string("make\0-j6\0all\0", 13), "make -j6 all"},
        {"no_last_nul", std::string("sleep\0" "30", 8), "sleep 30"},
        {"empty_argument", std::string("a\0\0b\0", 5), "a  b"},
        {"controls", std::string("a\tb\x1b[1m\0", 9), "a?b?[1m"},
        {"whole_characters_stay", "caf" + e_acute + std::string("\0", 1), "caf" + e_acute},
        {"broken_sequence", std::string("x\xc3y\0", 4), "x?y"},
        {"c1_control", std::string("\xc2\x9bz", 3), "?z"},
        {"cut_at_256", long_args, std::string(256, 'a')},
        {"cut_inside_a_character", cut_inside, std::string(255, 'b') + "?"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        char out[kCmdlineBytes + 1];
        format_cmdline(c.raw.data(), c.raw.size(), out);
        EXPECT_EQ(std::string(out), c.shown) << c.name;
    }
}

TEST(Cmdline, KernelThreadsAndUnreadProcessesShowTheirName) {
    EXPECT_EQ(shown_cmdline("", true, true, "kworker/0:1"), "[kworker/0:1]");
    EXPECT_EQ(shown_cmdline("", false, false, "swjob"), "swjob");   // gone before it was read
    EXPECT_EQ(shown_cmdline("", true, false, "defunct"), "defunct");  // a zombie's is empty
    EXPECT_EQ(shown_cmdline("make -j6", true, false, "make"), "make -j6");
    EXPECT_EQ(shown_cmdline("", false, false, "a\nb"), "a?b");
}

// ---- cgroup files ---------------------------------------------------------------

TEST(CgroupFile, TheV2LineGivesThePath) {
    struct {
        const char* name;
        std::string text;
        bool found;
        std::string path;
    } cases[] = {
        {"hybrid", "9:name=systemd:/user.slice\n1:cpu:/\n0::/user.slice/user-1000.slice/app.slice/x.scope\n", true,
         "user.slice/user-1000.slice/app.slice/x.scope"},
        {"root", "0::/\n", true, "/"},
        {"no_newline", "0::/system.slice/packagekit.service", true, "system.slice/packagekit.service"},
        {"v1_only", "4:memory:/x\n1:cpu:/\n", false, ""},
        {"empty", "", false, ""},
        {"not_at_line_start", "10::/a\n", false, ""},
        {"outside_the_namespace", "0::/../../user.slice/x.scope\n", false, ""},
        {"dots_in_a_name_stay", "0::/a..b/.x\n", true, "a..b/.x"},
    };
    for (const auto& c : cases) {
        std::string path = "unchanged";
        EXPECT_EQ(parse_cgroup_file(c.text.data(), c.text.size(), &path), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }
}

TEST(CgroupFile, CpuStatGivesUsageUsec) {
    uint64_t usec = 7;
    std::string text = "usage_usec 656353819\nuser_usec 557312701\nsystem_usec 99041118\n";
    ASSERT_TRUE(parse_cpu_stat_usage(text.data(), text.size(), &usec));
    EXPECT_EQ(usec, 656353819u);
    std::string later = "nr_periods 0\nusage_usec 12";
    ASSERT_TRUE(parse_cpu_stat_usage(later.data(), later.size(), &usec));
    EXPECT_EQ(usec, 12u);
    for (std::string bad : {std::string("user_usec 5\n"), std::string("usage_usecs 5\n"), std::string("usage_usec x\n"),
                            std::string()}) {
        usec = 7;
        EXPECT_FALSE(parse_cpu_stat_usage(bad.data(), bad.size(), &usec)) << bad;
        EXPECT_EQ(usec, 7u) << bad;
    }
}

TEST(CgroupFile, TheMountTableNamesTheV2Mount) {
    const std::string v1 =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    const std::string hybrid = v1 + "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string pure =
        "22 1 0:5 / /proc rw - proc proc rw\n"
        "30 22 0:26 / /mnt/other\\040cg rw shared:9 - cgroup2 cgroup2 rw\n"
        "31 22 0:26 / /sys/fs/cgroup rw,nosuid shared:4 master:1 - cgroup2 cgroup2 rw,nsdelegate\n";
    const std::string escaped = "30 22 0:26 /lxc/c1 /mnt/my\\040cg rw - cgroup2 cgroup2 rw\n";
    struct {
        const char* name;
        std::string text;
        bool found;
        std::string mount, root;
    } cases[] = {
        {"hybrid", hybrid, true, "/sys/fs/cgroup/unified", "/"},
        {"usual_place_wins", pure, true, "/sys/fs/cgroup", "/"},
        {"escapes_and_root", escaped, true, "/mnt/my cg", "/lxc/c1"},
        {"v1_only", v1, false, "", ""},
        {"cut_line", "46 36 0:42 / /x rw -", false, "", ""},
        {"empty", "", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string mount, root;
        EXPECT_EQ(parse_cgroup2_mount(c.text.data(), c.text.size(), &mount, &root), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(mount, c.mount) << c.name;
        EXPECT_EQ(root, c.root) << c.name;
    }
}

// ---- Jobs -------------------------------------------------------------------------

Proc member(int pid, int pgid, uint64_t ticks, const char* name, int ppid = 1, uint64_t start = 100,
            uint64_t child_ticks = 0) {
    Proc p{};
    p.pid = pid;
    p.pgid = pgid;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.ticks = ticks;
    p.ppid = ppid;
    p.start = start;
    p.child_ticks = child_ticks;
    return p;
}

// Ranks the sightings and tells their story over `busy` ticks.
Burst story_of(ProcTracker& t, uint64_t busy) {
    Top top[kTopCount];
    Burst b{};
    b.ntop = tracker_rank(t, top);
    std::copy(top, top + b.ntop, b.top);
    b.busy = busy;
    fill_burst_story(b, t, nullptr);
    return b;
}

const BurstJob* job_of(const Burst& b, int pgid) {
    for (const BurstJob& j : b.jobs)
        if (j.pgid == pgid) return &j;
    return nullptr;
}

// A make (the group's leader) with four jobs: one seen working and gone
// before the end (its group as last seen), one never seen whose CPU reaches
// make's cutime, one that moved to a group of its own; beside it an idle
// shell leading a group of busy workers, and a group whose leader was never
// seen.
TEST(Jobs, SumTheirMembersCreditsUnderTheLeadersName) {
    TrackerStorage<64> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc first[] = {member(100, 100, 10, "make"),         member(101, 100, 0, "cc1", 100, 200),
                    member(102, 100, 0, "cc1", 100, 200), member(103, 100, 0, "cc1", 100, 200),
                    member(300, 300, 5, "sh"),            member(301, 300, 0, "spin", 300, 200),
                    member(302, 300, 0, "spin", 300, 200), member(501, 500, 0, "worker", 1, 200)};
    tracker_observe(t, first, 8);
    Proc second[] = {member(100, 100, 12, "make"),        member(101, 100, 40, "cc1", 100, 200),
                     member(102, 100, 30, "cc1", 100, 200), member(103, 103, 25, "cc1", 100, 200),
                     member(300, 300, 5, "sh"),            member(301, 300, 90, "spin", 300, 200),
                     member(302, 300, 80, "spin", 300, 200), member(501, 500, 60, "worker", 1, 200)};
    tracker_observe(t, second, 8);
    // 101 is gone, reaped by make (40 of its cutime); a job never seen used 50.
    Proc third[] = {member(100, 100, 15, "make", 1, 100, 90), member(102, 100, 35, "cc1", 100, 200),
                    member(103, 103, 26, "cc1", 100, 200),    member(300, 300, 5, "sh"),
                    member(301, 300, 95, "spin", 300, 200),   member(302, 300, 85, "spin", 300, 200),
                    member(501, 500, 70, "worker", 1, 200)};
    tracker_observe(t, third, 7);
    Burst b = story_of(t, 400);

    // make: own 5 + the never-seen job's 50; 101: 40; 102: 35.
    const BurstJob* make = job_of(b, 100);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->name, "make");
    EXPECT_EQ(make->ticks, 55u + 40u + 35u);
    EXPECT_EQ(make->processes, 3);
    EXPECT_DOUBLE_EQ(make->pct, 100.0 * 130 / 400);
    const BurstJob* moved = job_of(b, 103);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->ticks, 26u);
    // The idle shell names its group and counts as one of it.
    const BurstJob* spinners = job_of(b, 300);
    ASSERT_NE(spinners, nullptr);
    EXPECT_EQ(spinners->name, "sh");
    EXPECT_EQ(spinners->ticks, 180u);
    EXPECT_EQ(spinners->processes, 3);
    // Never seen, the leader leaves the name to the most-credited member.
    const BurstJob* orphaned = job_of(b, 500);
    ASSERT_NE(orphaned, nullptr);
    EXPECT_EQ(orphaned->name, "worker");
    EXPECT_EQ(orphaned->processes, 1);

    ASSERT_EQ(b.jobs.size(), 4u);
    for (size_t i = 1; i < b.jobs.size(); ++i) EXPECT_GE(b.jobs[i - 1].ticks, b.jobs[i].ticks);
    EXPECT_EQ(b.jobs[0].pgid, 300);
    // Every credit is in exactly one job, and the entries hold them all.
    uint64_t in_jobs = 0, in_entries = 0;
    for (const BurstJob& j : b.jobs) in_jobs += j.ticks;
    for (const BurstEntry& e : b.entries) in_entries += e.ticks;
    EXPECT_EQ(in_jobs, in_entries);
    EXPECT_EQ(b.entries_left_out, 0);
    // The entries begin with the report line's five, in its order.
    ASSERT_GE(static_cast<int>(b.entries.size()), b.ntop);
    for (int i = 0; i < b.ntop; ++i) {
        EXPECT_EQ(b.entries[static_cast<size_t>(i)].pid, b.top[i].pid) << i;
        EXPECT_EQ(b.entries[static_cast<size_t>(i)].ticks, b.top[i].delta) << i;
    }
    EXPECT_EQ(job_label(*make), "make (pgid 100, 3 processes)");
}

TEST(Jobs, SharesStayWithinAHundredAndUnknownGroupsMakeNoJob) {
    TrackerStorage<8> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    Proc first[] = {member(10, 10, 0, "a"), member(11, 0, 0, "b")};
    tracker_observe(t, first, 2);
    Proc second[] = {member(10, 10, 500, "a"), member(11, 0, 300, "b")};
    tracker_observe(t, second, 2);
    Burst b = story_of(t, 200);  // fewer busy ticks than credited
    ASSERT_EQ(b.jobs.size(), 1u);
    EXPECT_EQ(b.jobs[0].pgid, 10);
    EXPECT_DOUBLE_EQ(b.jobs[0].pct, 100.0);
    EXPECT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[1].pgid, 0);
    BurstJob one;
    one.pgid = 7;
    one.name = "sh";
    one.processes = 1;
    EXPECT_EQ(job_label(one), "sh (pgid 7, 1 process)");
    one.cmdline = "sh -c ./run";
    EXPECT_EQ(job_label(one), "sh -c ./run (pgid 7, 1 process)");
}

TEST(Jobs, EntriesAreCappedAndTheRestCounted) {
    static TrackerStorage<1024> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t);
    static Proc snap[kBurstEntries + 100];
    const int n = kBurstEntries + 100;
    for (int i = 0; i < n; ++i) snap[i] = member(i + 2, 1, 0, "w");
    tracker_observe(t, snap, n);
    for (int i = 0; i < n; ++i) snap[i].ticks = static_cast<uint64_t>(i + 1);
    tracker_observe(t, snap, n);
    Burst b = story_of(t, 1000000);
    ASSERT_EQ(b.entries.size(), static_cast<size_t>(kBurstEntries));
    EXPECT_EQ(b.entries_left_out, 100);
    EXPECT_EQ(b.entries[0].ticks, static_cast<uint64_t>(n));
    // The job sums every credited member, shown or not.
    ASSERT_EQ(b.jobs.size(), 1u);
    EXPECT_EQ(b.jobs[0].ticks, static_cast<uint64_t>(n) * (n + 1) / 2);
    EXPECT_EQ(b.jobs[0].processes, n);
}

// ---- The share's denominator --------------------------------------------------------

TEST(Denominator, CountsWhatTheProcessesBornInTheOpeningSampleUsedBeforeTheFirstSighting) {
    TrackerStorage<8> storage;
    ProcTracker& t = storage.tracker;
    tracker_reset(t, 150);  // the sample before the first sighting was at 150 ticks after boot
    Proc first[] = {member(10, 10, 400, "old", 1, 100), member(11, 11, 30, "new", 1, 200, 5)};
    tracker_observe(t, first, 2);
    EXPECT_EQ(t.born_inside_ticks, 35u);
    Proc second[] = {member(10, 10, 450, "old", 1, 100), member(11, 11, 60, "new", 1, 200, 5),
                     member(12, 12, 20, "later", 1, 300)};
    tracker_observe(t, second, 3);
    EXPECT_EQ(t.born_inside_ticks, 35u);  // later newcomers are not of the opening sample
    tracker_reset(t);
    EXPECT_EQ(t.born_inside_ticks, 0u);
}

// ---- A live burst's story over a fake /proc and cgroup hierarchy -------------------

class LiveStory : public ::testing::Test {
protected:
    void SetUp() override {
        saved_root_ = g_proc_root;
        saved_cgroup_ = g_cgroup_root;
        g_proc_root = fx_.root().c_str();
        g_cgroup_root = cg_.path().c_str();
        fx_.set_cpu(0, 0);
        set_usage("", 1000);
        set_usage("app.slice", 400);
        set_usage("app.slice/job.scope", 100);
    }
    void TearDown() override {
        g_proc_root = saved_root_;
        g_cgroup_root = saved_cgroup_;
    }
    void set_usage(const std::string& path, uint64_t usec) {
        std::string dir = cg_.path() + (path.empty() ? "" : "/" + path);
        std::filesystem::create_directories(dir);
        harness::write_file(dir + "/cpu.stat", "usage_usec " + std::to_string(usec) + "\nuser_usec 0\n");
    }
    void set_file(int pid, const char* name, const std::string& text) {
        harness::write_file(fx_.root() + "/" + std::to_string(pid) + "/" + name, text);
    }
    // One sample of the live watch at `usage` percent over 1000 ticks.
    void sample(double usage, double threshold) {
        fx_.advance(usage);
        sample_live(threshold);
    }
    ProcFixture fx_;
    harness::TempDir cg_;
    const char* saved_root_ = nullptr;
    const char* saved_cgroup_ = nullptr;
};

TEST_F(LiveStory, ABurstKnowsItsCommandLinesJobsAndCgroups) {
    fx_.set_proc(700, "worker", stat_of(1, 100, 0));
    set_file(700, "cmdline", std::string("python3\0pool.py\0", 16));
    set_file(700, "cgroup", "1:cpu:/\n0::/app.slice/job.scope\n");
    // A kernel thread: PF_KTHREAD in its flags, no command line to read.
    fx_.set_proc_text("2", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 7 0 0 20 0 1 0 1 0 0\n");
    std::vector<std::string> lines = harness::console_of([&] {
        ASSERT_TRUE(start_live_run(50));
        sample(90, 50);  // opens the burst: the first sighting
        fx_.set_proc(700, "worker", stat_of(1, 100, 600));
        fx_.set_proc_text("2", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 27 0 0 20 0 1 0 1 0 0\n");
        // Born during the burst and gone before its command line could be read.
        fx_.set_proc(701, "swjob", stat_of(700, 300, 150));
        sample(95, 50);
        fx_.remove_proc(701);
        set_usage("", 2900);
        set_usage("app.slice", 1600);
        set_usage("app.slice/job.scope", 1300);
        sample(10, 50);  // closes it: the last sighting
        stop_live_run();
    });
    ASSERT_EQ(g_bursts.size(), 1u);
    const Burst& b = g_bursts[0];
    EXPECT_EQ(b.source, "live");
    EXPECT_EQ(b.threshold, 50);
    EXPECT_GT(b.start_epoch, 0);
    // From the first sighting to the last: 950 + 100, and nothing born in the
    // opening sample.
    EXPECT_EQ(b.busy, 1050u);
    ASSERT_EQ(b.entries.size(), 3u);
    EXPECT_EQ(b.entries[0].pid, 700);
    EXPECT_EQ(b.entries[0].cmdline, "python3 pool.py");
    EXPECT_EQ(b.entries[0].cgroup, "app.slice/job.scope");
    EXPECT_EQ(b.entries[0].pgid, 700);
    EXPECT_EQ(b.entries[1].pid, 701);
    EXPECT_EQ(b.entries[1].cmdline, "swjob");
    EXPECT_EQ(b.entries[1].ticks, 150u);
    EXPECT_EQ(b.entries[2].cmdline, "[kthreadd]");
    EXPECT_EQ(b.entries[2].cgroup, "/");
    ASSERT_FALSE(b.jobs.empty());
    EXPECT_EQ(b.jobs[0].pgid, 700);
    EXPECT_EQ(b.jobs[0].cmdline, "python3 pool.py");
    // Each cgroup from its first reading to its last, ancestors included.
    ASSERT_EQ(b.cgroups.size(), 3u);
    EXPECT_EQ(b.cgroups[0].path, "/");
    EXPECT_DOUBLE_EQ(b.cgroups[0].cpu_s, 0.0019);
    EXPECT_EQ(b.cgroups[1].path, "app.slice");
    EXPECT_DOUBLE_EQ(b.cgroups[1].cpu_s, 0.0012);
    EXPECT_EQ(b.cgroups[2].path, "app.slice/job.scope");
    EXPECT_DOUBLE_EQ(b.cgroups[2].cpu_s, 0.0012);
    for (const BurstCgroup& c : b.cgroups) EXPECT_TRUE(c.pct > 0 && c.pct <= 100) << c.path;
    // The report line is as it always was.
    bool reported = false;
    for (const std::string& l : lines)
        reported = reported || l == "BURST start=" + b.start + " duration=" + std::to_string(static_cast<int>(b.duration)) +
                                        ".0s peak=95.0% top: worker(700)+600ticks swjob(701)+150ticks kthreadd(2)+20ticks";
    EXPECT_TRUE(reported) << ::testing::PrintToString(lines);
}

// A stat line of a process in process group `pgid` (the fixture's own puts
// every process in a group of its own).
std::string stat_in_group(int pid, const char* name, int ppid, int pgid, uint64_t start, uint64_t utime) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "%d (%s) S %d %d %d 0 -1 4194560 100 0 0 0 %llu 0 0 0 20 0 1 0 %llu 1000000 200 "
                  "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n",
                  pid, name, ppid, pgid, pgid, static_cast<unsigned long long>(utime),
                  static_cast<unsigned long long>(start));
    return text;
}

// A command line is read at the first sighting in which its process has
// gained CPU, and then the leader of its job too: a worker idle when the
// burst opened shows its command line, and its idle shell, which exits
// before the burst ends, still names the job. Neither file is there to
// read any more at the end.
TEST_F(LiveStory, CommandLinesAreReadOnceAProcessRunsAndAnIdleLeaderStillNamesItsJob) {
    fx_.set_proc_text("800", stat_in_group(800, "sh", 1, 800, 100, 3));
    set_file(800, "cmdline", std::string("sh\0run.sh\0", 10));
    fx_.set_proc_text("801", stat_in_group(801, "worker", 800, 800, 110, 5));
    set_file(801, "cmdline", std::string("worker\0--fast\0", 14));
    harness::console_of([&] {
        ASSERT_TRUE(start_live_run(50));
        sample(90, 50);  // opens the burst: both idle so far
        fx_.set_proc_text("801", stat_in_group(801, "worker", 800, 800, 110, 405));
        set_file(801, "cmdline", std::string("worker\0--fast\0", 14));
        sample(95, 50);  // the worker gained: its command line and its leader's are due
        fx_.remove_proc(800);
        harness::write_file(fx_.root() + "/801/cmdline", "");
        fx_.set_proc_text("801", stat_in_group(801, "worker", 1, 800, 110, 605));
        sample(10, 50);  // closes it
        stop_live_run();
    });
    ASSERT_EQ(g_bursts.size(), 1u);
    const Burst& b = g_bursts[0];
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0].pid, 801);
    EXPECT_EQ(b.entries[0].cmdline, "worker --fast");
    ASSERT_EQ(b.jobs.size(), 1u);
    EXPECT_EQ(b.jobs[0].pgid, 800);
    EXPECT_EQ(b.jobs[0].cmdline, "sh run.sh");
    EXPECT_EQ(b.jobs[0].processes, 2);
}

// At the burst's first sighting the cgroups' own lists (cgroup.procs) say
// where the processes are, without a /proc/PID/cgroup read each. A cgroup
// with one below it whose list cannot be read (a threaded one: its domain
// lists its processes) vouches for none: those are read one by one.
TEST_F(LiveStory, TheFirstSightingsCgroupsComeFromTheCgroupsLists) {
    set_usage("threaded.slice", 50);
    set_usage("threaded.slice/t1", 10);
    std::string listed_in_job, listed_in_threaded;
    // Enough processes for the lists to be cheaper than their files.
    for (int pid = 900; pid < 940; ++pid) {
        fx_.set_proc(pid, "idle", stat_of(1, 100, 1));
        (pid < 905 ? listed_in_job : listed_in_threaded) += std::to_string(pid) + "\n";
    }
    harness::write_file(cg_.path() + "/cgroup.procs", "1\n");
    harness::write_file(cg_.path() + "/app.slice/cgroup.procs", "");
    harness::write_file(cg_.path() + "/app.slice/job.scope/cgroup.procs", listed_in_job);
    harness::write_file(cg_.path() + "/threaded.slice/cgroup.procs", listed_in_threaded);
    // 900 has no cgroup file: only the list can place it. 905's names the
    // threaded cgroup its domain's list hides.
    set_file(905, "cgroup", "0::/threaded.slice/t1\n");
    harness::console_of([&] {
        ASSERT_TRUE(start_live_run(50));
        sample(90, 50);
        fx_.set_proc(900, "busy", stat_of(1, 100, 301));
        fx_.set_proc(905, "busy2", stat_of(1, 100, 201));
        sample(95, 50);
        sample(10, 50);
        stop_live_run();
    });
    ASSERT_EQ(g_bursts.size(), 1u);
    const Burst& b = g_bursts[0];
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].pid, 900);
    EXPECT_EQ(b.entries[0].cgroup, "app.slice/job.scope");
    EXPECT_EQ(b.entries[1].pid, 905);
    EXPECT_EQ(b.entries[1].cgroup, "threaded.slice/t1");
}

TEST_F(LiveStory, WithoutCgroupV2ItIsSaidOnceAndNoCgroupIsListed) {
    g_cgroup_root = nullptr;  // found from the mount table
    std::filesystem::create_directories(fx_.root() + "/self");
    harness::write_file(fx_.root() + "/self/mountinfo",
                        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n");
    fx_.set_proc(700, "worker", stat_of(1, 100, 0));
    set_file(700, "cgroup", "1:cpu:/\n");
    std::vector<std::string> lines = harness::console_of([&] {
        ASSERT_TRUE(start_live_run(50));
        for (int burst = 0; burst < 2; ++burst) {
            sample(90, 50);
            fx_.set_proc(700, "worker", stat_of(1, 100, 300 * (burst + 1)));
            sample(10, 50);
        }
        stop_live_run();
    });
    int said = 0;
    for (const std::string& l : lines) said += l == "spikewatch: cgroup v2 is not mounted; bursts are not broken down by cgroup";
    EXPECT_EQ(said, 1) << ::testing::PrintToString(lines);
    ASSERT_EQ(g_bursts.size(), 2u);
    for (const Burst& b : g_bursts) {
        EXPECT_TRUE(b.cgroups.empty());
        ASSERT_FALSE(b.entries.empty());
        EXPECT_EQ(b.entries[0].cgroup, "");
    }
}

// The example data's bursts say where they come from.
TEST(ExampleStory, BurstsSaySourceThresholdAndDate) {
    harness::console_of([] { load_example(); });
    ASSERT_EQ(g_bursts.size(), 3u);
    for (const Burst& b : g_bursts) {
        EXPECT_EQ(b.source, "example");
        EXPECT_EQ(b.threshold, kDefaultThreshold);
        EXPECT_GT(b.start_epoch, 0);
        ASSERT_EQ(b.entries.size(), 3u);
        EXPECT_EQ(b.entries[0].name, "mockproc");
        EXPECT_EQ(b.entries[0].cmdline, "mockproc");
        EXPECT_TRUE(b.jobs.empty());
        EXPECT_TRUE(b.cgroups.empty());
    }
    EXPECT_LE(g_bursts[0].start_epoch, g_bursts[2].start_epoch);
}

}  // namespace
