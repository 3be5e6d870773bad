// burner NAME SECONDS: renames itself to NAME (prctl PR_SET_NAME, so NAME may
// hold any bytes), keeps every core busy for SECONDS, prints the CPU ticks it
// gained meanwhile as "burner: burned N ticks", then idles until killed.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "own_ticks.h"

namespace {

void spin_until(std::chrono::steady_clock::time_point end) {
    volatile unsigned long sink = 0;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned long>(i);
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "swburner";
    double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    prctl(PR_SET_NAME, name);  // before the threads, which inherit it

    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    unsigned long long before = own_ticks();
    auto end = std::chrono::steady_clock::now() +
               std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < cores; ++i) threads.emplace_back(spin_until, end);
    spin_until(end);
    for (auto& t : threads) t.join();
    unsigned long long after = own_ticks();

    std::printf("burner: burned %llu ticks on %u cores\n", after - before, cores);
    std::fflush(stdout);
    for (;;) pause();
}
