// Idle cost: the CPU time spikewatch uses while live watching for 60 s on
// the X server named by DISPLAY, beside `top -b -d 0.5` over the same 60 s
// (target: at most a third of top's). Idle means no burst: the threshold is
// typed as 100 into the threshold entry first (with xdotool), so that a
// machine busy with other work does not keep a burst open meanwhile.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_cpu.h"
#include "spawn.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "idle_bench: needs DISPLAY\n");
        return 1;
    }
    pid_t app = bench::spawn_quiet({SPIKEWATCH_BIN});
    pid_t top = bench::spawn_quiet({"top", "-b", "-d", "0.5"});
    if (app < 0 || top < 0) {
        std::fprintf(stderr, "idle_bench: cannot start spikewatch or top\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past start-up
    if (!bench::raise_threshold()) std::fprintf(stderr, "idle_bench: could not set the threshold; bursts may count\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a burst the start-up opened is over
    double app0 = bench::cpu_seconds(app), top0 = bench::cpu_seconds(top);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double app_cpu = bench::cpu_seconds(app) - app0, top_cpu = bench::cpu_seconds(top) - top0;
    kill(app, SIGKILL);
    kill(top, SIGKILL);
    waitpid(app, nullptr, 0);
    waitpid(top, nullptr, 0);

    std::printf("over %d s of live watching:\n", seconds);
    bench::report("spikewatch CPU time", app_cpu * 1000);
    bench::report("peer: top -b -d 0.5 CPU time", top_cpu * 1000);
    return bench::report_ratio("spikewatch / top", app_cpu / top_cpu, 1.0 / 3.0) ? 0 : 1;
}
