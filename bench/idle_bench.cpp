// Idle cost: the CPU time spikewatch uses while live watching for 60 s on
// the X server named by DISPLAY, beside `top -b -d 0.5` over the same 60 s:
// without a theme (target: at most a third of top's) and with github-dark
// (target: at most a tenth). Idle means no burst: the threshold is typed as
// 100 into the threshold entry first (with xdotool), so that a machine busy
// with other work does not keep a burst open meanwhile.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_cpu.h"
#include "spawn.h"

namespace {

// One run of `args` beside top for `seconds`; false when either cannot
// start. The CPU seconds of each go to app_cpu and top_cpu.
bool measure(const std::vector<std::string>& args, int seconds, double& app_cpu, double& top_cpu) {
    pid_t app = bench::spawn_quiet(args);
    pid_t top = bench::spawn_quiet({"top", "-b", "-d", "0.5"});
    if (app < 0 || top < 0) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past start-up
    if (!bench::raise_threshold()) std::fprintf(stderr, "idle_bench: could not set the threshold; bursts may count\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a burst the start-up opened is over
    double app0 = bench::cpu_seconds(app), top0 = bench::cpu_seconds(top);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    app_cpu = bench::cpu_seconds(app) - app0;
    top_cpu = bench::cpu_seconds(top) - top0;
    kill(app, SIGKILL);
    kill(top, SIGKILL);
    waitpid(app, nullptr, 0);
    waitpid(top, nullptr, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "idle_bench: needs DISPLAY\n");
        return 1;
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        double target;
    } cases[] = {
        {"no theme", {SPIKEWATCH_BIN}, 1.0 / 3.0},
        {"github-dark", {SPIKEWATCH_BIN, "--theme", "github-dark"}, 0.1},
    };
    bool ok = true;
    for (const auto& c : cases) {
        double app_cpu = 0, top_cpu = 0;
        if (!measure(c.args, seconds, app_cpu, top_cpu)) {
            std::fprintf(stderr, "idle_bench: cannot start spikewatch or top\n");
            return 1;
        }
        std::printf("over %d s of live watching, %s:\n", seconds, c.name);
        bench::report("spikewatch CPU time", app_cpu * 1000);
        bench::report("peer: top -b -d 0.5 CPU time", top_cpu * 1000);
        ok = bench::report_ratio("spikewatch / top", app_cpu / top_cpu, c.target) && ok;
    }
    return ok ? 0 : 1;
}
