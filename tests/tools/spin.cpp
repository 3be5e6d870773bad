// spin NAME SECONDS: renames itself to NAME, burns one core until it has used
// SECONDS of CPU time, prints "spin: pid P burned N ticks" (its own utime +
// stime at exit, as /proc counts them) and exits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/prctl.h>
#include <unistd.h>

#include "own_ticks.h"

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "spin";
    double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    prctl(PR_SET_NAME, name);
    volatile unsigned long sink = 0;
    while (cpu_seconds() < seconds)
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long>(i);
    std::printf("spin: pid %d burned %llu ticks\n", static_cast<int>(getpid()), own_ticks());
    std::fflush(stdout);
    return 0;
}
