// The CPU time of a process, read from /proc, for the benchmarks that run
// the real binary on Linux.
#pragma once

#include <cstdio>
#include <cstring>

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

// CPU time of a process in seconds, to the nanosecond: the first field of
// /proc/<pid>/schedstat; -1 when it cannot be read.
inline double schedstat_seconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    int got = std::fscanf(f, "%llu", &ns);
    std::fclose(f);
    return got == 1 ? static_cast<double>(ns) / 1e9 : -1;
}

}  // namespace bench
