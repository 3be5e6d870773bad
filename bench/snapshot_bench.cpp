// snapshot_procs against a floor and a peer, at 2000 and at 10000 live
// processes that the benchmark starts and ends itself, into a buffer of the
// live sightings' size (the tracker's capacity):
//   floor: list /proc and open, read and close every <pid>/stat, no parsing;
//   peer:  ps -e -o pid=,comm=,times= (at 2000 processes).
// The snapshot and its floor are timed in turns, so that both meet the same
// machine load.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_scan.h"
#include "sleepers.h"
#include "spikewatch.h"

extern char** environ;

namespace {

using bench::count_processes;
using bench::end_sleepers;
using bench::start_sleepers;

void run_ps() {
    const char* argv[] = {"ps", "-e", "-o", "pid=,comm=,times=", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "ps", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

Proc g_snap[kTrackCapacity];

// Starts sleepers until about `processes` live in /proc; its ratio met.
bool measure_at(int processes, std::vector<pid_t>* sleepers, bool with_peer) {
    int missing = processes - count_processes();
    if (missing > 0) {
        std::vector<pid_t> more = start_sleepers(missing);
        sleepers->insert(sleepers->end(), more.begin(), more.end());
    }
    int live = count_processes();
    std::printf("live processes: %d\n", live);
    int seen = 0;
    auto times = bench::paired_medians_ms([&] { seen = snapshot_procs(g_snap, kTrackCapacity); }, bench::bare_scan,
                                          41);
    std::printf("records per snapshot: %d\n", seen);
    bench::report("snapshot_procs", times.first);
    bench::report("floor (list + open/read/close)", times.second);
    std::printf("%-34s %10.3f us\n", "snapshot per process", times.first * 1000 / std::max(1, seen));
    bool ok = bench::report_ratio("snapshot_procs / floor", times.first / times.second, 1.03);
    if (with_peer) {
        double ps = bench::median_ms(run_ps, 11);
        bench::report("peer: ps -e -o pid=,comm=,times=", ps);
        ok = bench::report_ratio("snapshot_procs / ps", times.first / ps, 0.35) && ok;
    }
    return ok;
}

}  // namespace

int main() {
    std::vector<pid_t> sleepers;
    bool ok = measure_at(2000, &sleepers, true);
    ok = measure_at(10000, &sleepers, false) && ok;
    end_sleepers(sleepers);
    return ok ? 0 : 1;
}
