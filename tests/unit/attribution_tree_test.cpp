// Attribution of live bursts over a fixture /proc tree that changes between
// samples: processes exit, are reaped, reuse a pid or exec another program
// while the burst lasts, and the BURST line must credit each as it should.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"

using harness::ProcFixture;
using harness::stat_of;

namespace {

// One sample of a case: how the process tree changed since the last one,
// then the machine's usage over the interval.
struct Change {
    std::function<void(ProcFixture&)> apply;
    double usage;
};

struct TreeCase {
    const char* name;
    std::function<void(ProcFixture&)> before;  // the tree when watching starts
    std::vector<Change> samples;               // the first opens the burst, the last closes it
    const char* top;                           // the BURST line from " top:" on
    friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

// Live watching with the default threshold over the fixture, the program's
// readers pointed at it for the test's length.
class LiveWatch : public ::testing::Test {
protected:
    void SetUp() override {
        saved_root_ = g_proc_root;
        g_proc_root = fx_.root().c_str();
        fx_.set_cpu(0, 0);
    }
    void TearDown() override { g_proc_root = saved_root_; }
    ProcFixture fx_;
    const char* saved_root_ = nullptr;
};

class TreeChanges : public LiveWatch, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeChanges, CreditEveryProcessOfTheBurst) {
    const TreeCase& c = GetParam();
    c.before(fx_);
    auto lines = harness::console_of([&] {
        start_live_run(kDefaultThreshold);
        for (const Change& s : c.samples) {
            if (s.apply) s.apply(fx_);
            fx_.advance(s.usage);
            sample_live(kDefaultThreshold);
        }
    });
    ASSERT_EQ(g_bursts.size(), 1u) << c.name;
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines.back();
    ASSERT_EQ(line.rfind("BURST start=", 0), 0u) << c.name << ": " << line;
    size_t at = line.find(" top:");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at), c.top) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TreeChanges,
    ::testing::Values(
        TreeCase{"exit_in_the_middle",
                 [](ProcFixture& fx) { fx.set_proc(200, "worker", stat_of(1, 100, 100)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(200, "worker", stat_of(1, 100, 300)); }, 95},
                  {[](ProcFixture& fx) { fx.remove_proc(200); }, 95},
                  {nullptr, 10}},
                 " top: worker(200)+200ticks"},
        // The child gained 50 ticks while seen and used 80 in all; its parent
        // reaped it, so the 30 after its last sighting are the parent's.
        TreeCase{"reaped_child",
                 [](ProcFixture& fx) { fx.set_proc(300, "make", stat_of(1, 100, 5)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(301, "cc1", stat_of(300, 200, 50)); }, 95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(301);
                       fx.set_proc(300, "make", stat_of(1, 100, 6, 80));
                   },
                   95},
                  {nullptr, 10}},
                 " top: cc1(301)+50ticks make(300)+31ticks"},
        // job (40 seen, 60 in all) reaped by sh, sh (10 own) reaped by shell.
        TreeCase{"grandchild_reaped_by_a_reaped_child",
                 [](ProcFixture& fx) { fx.set_proc(400, "shell", stat_of(1, 100, 0)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) {
                       fx.set_proc(401, "sh", stat_of(400, 200, 5));
                       fx.set_proc(402, "job", stat_of(401, 201, 40));
                   },
                   95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(402);
                       fx.set_proc(401, "sh", stat_of(400, 200, 10, 60));
                   },
                   95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(401);
                       fx.set_proc(400, "shell", stat_of(1, 100, 0, 72));
                   },
                   95},
                  {nullptr, 10}},
                 " top: job(402)+40ticks sh(401)+30ticks shell(400)+2ticks"},
        // sh reaps job and exits before the next sample: job's 70 reach
        // shell through sh although sh never showed them.
        TreeCase{"child_and_its_reaper_gone_together",
                 [](ProcFixture& fx) { fx.set_proc(400, "shell", stat_of(1, 100, 0)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) {
                       fx.set_proc(401, "sh", stat_of(400, 200, 2));
                       fx.set_proc(402, "job", stat_of(401, 201, 40));
                   },
                   95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(401);
                       fx.remove_proc(402);
                       fx.set_proc(400, "shell", stat_of(1, 100, 0, 72));
                   },
                   95},
                  {nullptr, 10}},
                 " top: job(402)+40ticks shell(400)+30ticks sh(401)+2ticks"},
        TreeCase{"reused_pid_is_another_process",
                 [](ProcFixture& fx) { fx.set_proc(500, "old", stat_of(1, 100, 1000)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(500, "old", stat_of(1, 100, 1100)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(500, "new", stat_of(1, 900, 30)); }, 95},
                  {nullptr, 10}},
                 " top: old(500)+100ticks new(500)+30ticks"},
        TreeCase{"exec_renames_the_same_process",
                 [](ProcFixture& fx) { fx.set_proc(600, "sh", stat_of(1, 100, 10)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(600, "cc1plus", stat_of(1, 100, 200)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(600, "cc1plus", stat_of(1, 100, 250)); }, 10}},
                 " top: cc1plus(600)+240ticks"},
        // A group kill under a subreaper: the launcher, timeout, sh and its
        // workers die at one instant. The workers and sh go to the subreaper
        // (their parents were dying), which reaps their whole lives, the
        // workers' CPU from before the burst included; only the launcher
        // goes to the shell that outlived it. The subreaper gains only what
        // the workers burned after their last sighting.
        TreeCase{"group_kill_under_a_subreaper",
                 [](ProcFixture& fx) {
                     fx.set_proc(100, "bash", stat_of(1, 10, 0));
                     fx.set_proc(101, "shell", stat_of(100, 20, 0));
                     fx.set_proc(102, "launcher", stat_of(101, 30, 2));
                     fx.set_proc(103, "timeout", stat_of(102, 31, 1));
                     fx.set_proc(104, "sh", stat_of(103, 32, 3));
                     fx.set_proc(105, "worker", stat_of(104, 40, 1000));
                     fx.set_proc(106, "worker", stat_of(104, 41, 900));
                 },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) {
                       fx.set_proc(105, "worker", stat_of(104, 40, 1300));
                       fx.set_proc(106, "worker", stat_of(104, 41, 1150));
                   },
                   95},
                  {[](ProcFixture& fx) {
                       for (int pid : {102, 103, 104, 105, 106}) fx.remove_proc(pid);
                       fx.set_proc(100, "bash", stat_of(1, 10, 0, 1310 + 1160 + 3 + 1));
                       fx.set_proc(101, "shell", stat_of(100, 20, 0, 2));
                   },
                   95},
                  {nullptr, 10}},
                 " top: worker(105)+300ticks worker(106)+250ticks bash(100)+20ticks"},
        // Without a subreaper the orphan goes to init, which the table holds.
        TreeCase{"orphan_reaped_by_init",
                 [](ProcFixture& fx) {
                     fx.set_proc(1, "init", stat_of(0, 1, 0));
                     fx.set_proc(200, "session", stat_of(1, 20, 0));
                     fx.set_proc(201, "parent", stat_of(200, 30, 5));
                     fx.set_proc(202, "child", stat_of(201, 40, 500));
                 },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(202, "child", stat_of(201, 40, 700)); }, 95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(201);
                       fx.remove_proc(202);
                       fx.set_proc(1, "init", stat_of(0, 1, 0, 708));
                       fx.set_proc(200, "session", stat_of(1, 20, 0, 5));
                   },
                   95},
                  {nullptr, 10}},
                 " top: child(202)+200ticks init(1)+8ticks"},
        // The shell reaps its spinners and execs its last command between
        // two sightings: what it reaped counts for the shell, not for sleep.
        TreeCase{"shell_execs_its_last_command_after_reaping",
                 [](ProcFixture& fx) { fx.set_proc(400, "sh", stat_of(1, 100, 1)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) {
                       fx.set_proc(401, "spin", stat_of(400, 200, 100));
                       fx.set_proc(402, "spin", stat_of(400, 201, 80));
                   },
                   95},
                  {[](ProcFixture& fx) {
                       fx.remove_proc(401);
                       fx.remove_proc(402);
                       fx.set_proc(400, "sleep", stat_of(1, 100, 1, 205));
                   },
                   95},
                  {[](ProcFixture& fx) { fx.set_proc(400, "sleep", stat_of(1, 100, 2, 205)); }, 10}},
                 " top: spin(401)+100ticks spin(402)+80ticks sh(400)+26ticks"},
        // Renamed once it had done its work: shown under the name it worked under.
        TreeCase{"renamed_after_burning",
                 [](ProcFixture& fx) { fx.set_proc(500, "burner", stat_of(1, 100, 0)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(500, "burner", stat_of(1, 100, 300)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(500, "burner", stat_of(1, 100, 600)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(500, "idle", stat_of(1, 100, 750)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(500, "idle", stat_of(1, 100, 750)); }, 10}},
                 " top: burner(500)+750ticks"},
        // The sample before the burst was taken at 10.00 s after boot: a
        // process started after it was born inside the burst's first sample
        // and counts whole; one started before counts from the first sighting.
        TreeCase{"born_inside_the_detecting_sample",
                 [](ProcFixture& fx) { harness::write_file(fx.root() + "/uptime", "10.00 5.00\n"); },
                 {{[](ProcFixture& fx) {
                       harness::write_file(fx.root() + "/uptime", "10.50 5.20\n");
                       fx.set_proc(301, "job", stat_of(1, 1020, 40));
                       fx.set_proc(302, "old", stat_of(1, 990, 40));
                       fx.set_proc(303, "edge", stat_of(1, 1000, 40));
                   },
                   90},
                  {[](ProcFixture& fx) {
                       harness::write_file(fx.root() + "/uptime", "11.00 5.40\n");
                       fx.set_proc(301, "job", stat_of(1, 1020, 60));
                       fx.set_proc(302, "old", stat_of(1, 990, 50));
                       fx.set_proc(303, "edge", stat_of(1, 1000, 45));
                   },
                   10}},
                 " top: job(301)+60ticks old(302)+10ticks edge(303)+5ticks"},
        // Started before the newest process of the first sighting, so it was
        // there and only missed: it counts from its first sighting.
        TreeCase{"older_process_missed_at_the_start",
                 [](ProcFixture& fx) { fx.set_proc(700, "fresh", stat_of(1, 300, 0)); },
                 {{nullptr, 90},
                  {[](ProcFixture& fx) { fx.set_proc(701, "old", stat_of(1, 50, 1000)); }, 95},
                  {[](ProcFixture& fx) { fx.set_proc(701, "old", stat_of(1, 50, 1010)); }, 10}},
                 " top: old(701)+10ticks"}),
    [](const ::testing::TestParamInfo<TreeCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

class Sightings : public LiveWatch {};

// A burst's sightings read every process up to the tracker's capacity, not
// only as many as a snapshot buffer of the two-snapshot ranking holds.
TEST_F(Sightings, ReadEveryProcessUpToTheTrackersCapacity) {
    ProcFixture many("/dev/shm");
    const int processes = kSnapshotCapacity + 300;
    ASSERT_LE(processes, kTrackCapacity);
    many.set_cpu(0, 0);
    for (int pid = 1; pid <= processes; ++pid) many.set_proc(pid, "p", stat_of(1, 100, 0));
    g_proc_root = many.root().c_str();
    harness::console_of([&] {
        start_live_run(kDefaultThreshold);
        many.advance(90);
        sample_live(kDefaultThreshold);
        many.set_proc(processes, "last", stat_of(1, 100, 70));
        many.advance(10);
        sample_live(kDefaultThreshold);
    });
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_EQ(live_tracker().count, processes);
    EXPECT_EQ(live_tracker().dropped, 0);
    EXPECT_STREQ(g_bursts[0].top[0].name, "last");
    EXPECT_EQ(g_bursts[0].top[0].delta, 70u);
}

}  // namespace
