// The real loads of the tests that check a burst's story: a make -j build
// of spinning jobs, and short jobs that no one reaps, in a cgroup of their
// own (what no process scan sees, the cgroup's accounting holds).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harness.h"
#include "spikewatch.h"

namespace harness {

inline double ticks_per_second() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

// The ticks a process reaped from its children so far, from getrusage.
inline double children_ticks() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    double s = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    return s * ticks_per_second();
}

// True once `pid` has ended, without reaping it: as a zombie it still shows
// what it and its reaped children used.
inline bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A makefile of `jobs` jobs, each a spin of 0.3 to 0.45 s of CPU (every
// twelfth 1.5 s) named swjob, as the compile jobs of a build are.
inline std::string makefile(int jobs) {
    std::string all = "all:", rules;
    for (int i = 1; i <= jobs; ++i) {
        double seconds = i % 12 == 0 ? 1.5 : 0.3 + 0.05 * (i % 4);
        char rule[512];
        std::snprintf(rule, sizeof rule, "j%d:\n\t@%s swjob %.2f\n", i, tool_path("spin").c_str(), seconds);
        all += " j" + std::to_string(i);
        rules += rule;
    }
    return ".PHONY: " + all.substr(4) + " all\n" + all + "\n" + rules;
}

// Where cgroup v2 is mounted here, "" when it is not.
inline std::string cgroup2_mount() {
    std::string text = read_file("/proc/self/mountinfo"), mount, root;
    if (!parse_cgroup2_mount(text.data(), text.size(), &mount, &root) || root != "/") return "";
    return mount;
}

// Burns `seconds` of CPU.
inline void burn_cpu(double seconds) {
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    volatile unsigned long sink = 0;
    while (cpu() < seconds)
        for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned long>(i);
}

inline bool write_all(int fd, const void* data, size_t n) { return write(fd, data, n) == static_cast<ssize_t>(n); }

inline bool read_all(int fd, void* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, static_cast<char*>(data) + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

constexpr int kShortJobs = 40, kJobsAtOnce = 4;

// The loader, in the child cgroup: ignores SIGCHLD, so that the kernel reaps
// its children at once and their CPU reaches no one's cutime; waits for the
// go, then runs the short jobs four at a time. Each job measures itself with
// times() and reports it; the loader sends the sum, then stays.
[[noreturn]] inline void run_loader(const std::string& procs_file, int go_fd, int report_fd) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
    bool moved = write_file(procs_file, pid);
    signal(SIGCHLD, SIG_IGN);
    char ready = moved ? 'r' : 'x';
    write_all(report_fd, &ready, 1);
    char go = 0;
    if (!moved || !read_all(go_fd, &go, 1)) _exit(1);
    int done[2];
    if (pipe(done) != 0) _exit(1);
    long long total = 0;
    for (int started = 0; started < kShortJobs; started += kJobsAtOnce) {
        for (int k = 0; k < kJobsAtOnce; ++k) {
            if (fork() == 0) {
                burn_cpu(0.2);
                tms t{};
                times(&t);
                long long used = static_cast<long long>(t.tms_utime + t.tms_stime);
                write_all(done[1], &used, sizeof used);
                _exit(0);
            }
        }
        for (int k = 0; k < kJobsAtOnce; ++k) {
            long long used = 0;
            if (!read_all(done[0], &used, sizeof used)) _exit(1);
            total += used;
        }
    }
    write_all(report_fd, &total, sizeof total);
    for (;;) pause();
}

}  // namespace harness
