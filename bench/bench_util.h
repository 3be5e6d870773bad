// Small timing helpers for the benchmarks: a process's CPU time, medians of
// repeated runs, and the one-line report format every benchmark prints.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace bench {

// CPU time (utime + stime, proc(5) fields 14, 15) of a live process in
// seconds; -1 when it cannot be read.
inline double cpu_seconds(pid_t pid) {
    char path[64], buf[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Median wall time of `runs` calls of fn, in milliseconds (after one warm-up).
inline double median_ms(const std::function<void()>& fn, int runs) {
    fn();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Prints "name: value ms" for a measurement.
inline void report(const char* name, double ms) { std::printf("%-34s %10.3f ms\n", name, ms); }

// Prints a ratio and whether it meets its target (ratio <= target).
inline bool report_ratio(const char* name, double ratio, double target) {
    bool ok = ratio <= target;
    std::printf("%-34s %10.3f   (target <= %.2f: %s)\n", name, ratio, target, ok ? "met" : "MISSED");
    return ok;
}

}  // namespace bench
