// snapshot_procs against a floor and a peer, with at least 2000 live
// processes that the benchmark starts and ends itself:
//   floor: list /proc and open, read and close every <pid>/stat, no parsing;
//   peer:  ps -e -o pid=,comm=,times=.

#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_scan.h"
#include "spikewatch.h"

extern char** environ;

namespace {

std::vector<pid_t> start_sleepers(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) pause();
        }
        if (pid < 0) break;
        pids.push_back(pid);
    }
    return pids;
}

void end_sleepers(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
}

int count_processes() {
    DIR* d = opendir("/proc");
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(d);
    return n;
}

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

Proc g_snap[kSnapshotCapacity];

}  // namespace

int main() {
    std::vector<pid_t> sleepers = start_sleepers(2000);
    std::printf("live processes: %d\n", count_processes());

    double snap = bench::median_ms([] { snapshot_procs(g_snap, kSnapshotCapacity); }, 41);
    double floor = bench::median_ms(bench::bare_scan, 41);
    double ps = bench::median_ms(run_ps, 11);
    end_sleepers(sleepers);

    bench::report("snapshot_procs", snap);
    bench::report("floor (list + open/read/close)", floor);
    bench::report("peer: ps -e -o pid=,comm=,times=", ps);
    bool ok = bench::report_ratio("snapshot_procs / floor", snap / floor, 1.15);
    ok = bench::report_ratio("snapshot_procs / ps", snap / ps, 0.35) && ok;
    return ok ? 0 : 1;
}
