// The CPU ticks this process has used, as /proc counts them: what the load
// tools print so that tests can compare a BURST line with the real figure.
#pragma once

#include <cstdio>
#include <cstring>

// utime + stime of this process from /proc/self/stat (fields 14 and 15).
inline unsigned long long own_ticks() {
    char buf[1024];
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return 0;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return utime + stime;
}
