// Small timing helpers for the benchmarks: medians of repeated runs, and the
// one-line report format every benchmark prints.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace bench {

// Median of a set of timings (the upper one of an even count).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds since t0.
inline double elapsed_ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median wall time of `runs` calls of fn, in milliseconds (after one warm-up).
inline double median_ms(const std::function<void()>& fn, int runs) {
    fn();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        times.push_back(elapsed_ms(t0));
    }
    return median(std::move(times));
}

// Median wall times of `runs` calls each of a and b, taken in turns (a, b,
// a, b, ...), so that both meet the same machine load (and file-system
// state) and their ratio stays fair.
inline std::pair<double, double> paired_medians_ms(const std::function<void()>& a, const std::function<void()>& b,
                                                   int runs) {
    a();
    b();
    std::vector<double> ta, tb;
    auto time = [](const std::function<void()>& fn) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return elapsed_ms(t0);
    };
    for (int i = 0; i < runs; ++i) {
        ta.push_back(time(a));
        tb.push_back(time(b));
    }
    return {median(std::move(ta)), median(std::move(tb))};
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
