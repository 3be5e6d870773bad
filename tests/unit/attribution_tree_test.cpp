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
using Stat = ProcFixture::Stat;

namespace {

Stat stat_of(int ppid, uint64_t start, uint64_t utime, uint64_t cutime = 0) {
    Stat s;
    s.ppid = ppid;
    s.start = start;
    s.utime = utime;
    s.cutime = cutime;
    return s;
}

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
class TreeChanges : public ::testing::TestWithParam<TreeCase> {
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
