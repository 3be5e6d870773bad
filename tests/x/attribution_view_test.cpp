// The burst table's TOP cell on the main window over a fixture /proc: the
// BURST line's entries and the share of the machine's busy ticks they
// explain.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app_window.h"
#include "console.h"
#include "proc_fixture.h"
#include "spikewatch.h"

using harness::ProcFixture;
using harness::stat_of;

namespace {

class TopCell : public harness::AppTest {};

// The table's TOP cell: the line's entries, then the share of what the
// credits can cover (the machine's busy ticks from the burst's first
// sighting to its last: the opening sample's 900 belong to processes that
// ran before and are left out) and the top job's share. The fixture puts
// each process in a group of its own.
TEST_F(TopCell, SaysHowMuchOfTheBurstTheEntriesExplain) {
    fx_.set_proc(700, "worker", stat_of(1, 100, 0));
    fx_.set_proc(701, "helper", stat_of(1, 100, 0));
    harness::console_of([&] {
        do_track();
        fx_.advance(90);  // 900 busy of 1000: the opening sample
        tick();
        fx_.set_proc(700, "worker", stat_of(1, 100, 900));
        fx_.set_proc(701, "helper", stat_of(1, 100, 75));
        fx_.advance(95);  // 950
        tick();
        fx_.advance(10);  // 100, the closing sample
        tick();
    });
    ASSERT_EQ(g_bursts.size(), 1u);
    EXPECT_EQ(g_bursts[0].busy, 1050u);
    ASSERT_FALSE(g_table->rows.empty());
    EXPECT_EQ(g_table->rows.back()[3], "worker(700)+900ticks helper(701)+75ticks (93% of 1050; worker: 86%)");
    ASSERT_EQ(g_bursts[0].jobs.size(), 2u);
    EXPECT_EQ(g_bursts[0].jobs[0].pgid, 700);
    EXPECT_EQ(g_bursts[0].jobs[1].pgid, 701);
}

}  // namespace
