// A hostile process table on the real /proc: more than 8192 processes with
// awkward names while short-lived processes come and go. Snapshots must stay
// within their capacity, every name NUL-terminated and shown safely.

#include <gtest/gtest.h>

#include <cstring>

#include <dirent.h>

#include "harness.h"
#include "spikewatch.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

int count_process_dirs() {
    DIR* d = opendir("/proc");
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(d);
    return n;
}

Proc g_snap[kSnapshotCapacity + 1];

void expect_sound_records(int n) {
    for (int i = 0; i < n; ++i) {
        const Proc& p = g_snap[i];
        ASSERT_NE(std::memchr(p.name, '\0', sizeof p.name), nullptr) << "record " << i;
        ASSERT_GT(p.pid, 0) << "record " << i;
        char shown[64];
        printable_name(p.name, shown);
        for (const char* c = shown; *c; ++c) {
            unsigned char b = static_cast<unsigned char>(*c);
            ASSERT_FALSE(b < 0x20 || b == 0x7f) << "record " << i;
            // No C1 control (U+0080..U+009F) in its UTF-8 form either.
            ASSERT_FALSE(b == 0xc2 && static_cast<unsigned char>(c[1]) >= 0x80 &&
                         static_cast<unsigned char>(c[1]) <= 0x9f)
                << "record " << i;
        }
    }
}

// The swarm alone holds more processes than a snapshot takes: the machine's
// other processes come and go (a build, another test's processes still being
// reaped), so counting them in would leave a round short when they are gone.
TEST(HostileProcessTable, MoreThanTheCapacityWithChurn) {
    const int wanted = kSnapshotCapacity + 600;
    Process swarm;
    ASSERT_TRUE(swarm.start({tool_path("swarm"), std::to_string(wanted), "churn"}));
    auto ready = swarm.wait_for_prefix("swarm: ready ", 120s);
    ASSERT_TRUE(ready);
    int live = count_process_dirs();
    std::printf("hostile table: %d processes in /proc while snapshotting\n", live);
    ASSERT_GT(live, kSnapshotCapacity);

    g_snap[kSnapshotCapacity].pid = -1;  // guard just past the capacity
    for (int round = 0; round < 20; ++round) {
        int n = snapshot_procs(g_snap, kSnapshotCapacity);
        ASSERT_EQ(n, kSnapshotCapacity) << "round " << round;
        ASSERT_EQ(g_snap[kSnapshotCapacity].pid, -1);
        expect_sound_records(n);
    }
}

TEST(HostileProcessTable, AwkwardNamesSurviveWhole) {
    Process swarm;
    ASSERT_TRUE(swarm.start({tool_path("swarm"), "16", "churn"}));
    ASSERT_TRUE(swarm.wait_for_prefix("swarm: ready 16", 30s));
    int n = snapshot_procs(g_snap, kSnapshotCapacity);
    ASSERT_GT(n, 16);
    expect_sound_records(n);
    // Each awkward name is read exactly as the process set it.
    // A newline in the name must not hide the process: the stat file is one
    // record, however many lines it has.
    for (const char* name : {"a b c", "x) (y", "((", "))", "tab\tname", "\x1b[2Jclear", "del\x7f", "n(1) 2)",
                             "nl\nBURST fake", "\xc2\x9b" "31mX"}) {
        bool found = false;
        for (int i = 0; i < n && !found; ++i) found = std::strcmp(g_snap[i].name, name) == 0;
        EXPECT_TRUE(found) << "name not found: " << name;
    }
}

}  // namespace
