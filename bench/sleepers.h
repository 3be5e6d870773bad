// Processes of the benchmark's own that only sleep, to fill /proc up to a
// count: each dies with the benchmark (PR_SET_PDEATHSIG) should it end first.
#pragma once

#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// Forks one sleeper; its pid, or -1.
inline pid_t start_sleeper() {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) pause();
    }
    return pid;
}

// A sleeper that runs for a moment each time it is sent SIGUSR1 (see
// wake_all), as every process of a busy machine runs between two samples.
inline void on_wake(int) {}
inline pid_t start_runner() {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct sigaction sa = {};
        sa.sa_handler = on_wake;
        sigaction(SIGUSR1, &sa, nullptr);
        for (;;) pause();
    }
    return pid;
}

// Up to `n` runners, fewer when a fork fails.
inline std::vector<pid_t> start_runners(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = start_runner();
        if (pid < 0) break;
        pids.push_back(pid);
    }
    return pids;
}

// Wakes runners (SIGUSR1), each once.
inline void wake_all(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
        if (p > 0) kill(p, SIGUSR1);
}

// A pid of 0 or -1 (a failed fork) is no sleeper: kill() would signal the
// whole process group or every process the user may signal.
inline void end_sleeper(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Up to `n` sleepers, fewer when a fork fails.
inline std::vector<pid_t> start_sleepers(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = start_sleeper();
        if (pid < 0) break;
        pids.push_back(pid);
    }
    return pids;
}

// Kills them all first, then reaps them.
inline void end_sleepers(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
        if (p > 0) kill(p, SIGKILL);
    for (pid_t p : pids)
        if (p > 0) waitpid(p, nullptr, 0);
}

// The processes /proc lists now.
inline int count_processes() {
    DIR* d = opendir("/proc");
    if (!d) return 0;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(d);
    return n;
}

}  // namespace bench
