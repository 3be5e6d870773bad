// A real shortage of file descriptors, in a child of the test: the child's
// RLIMIT_NOFILE is lowered and a hog takes every descriptor still free, so
// that the code under test meets EMFILE exactly where the test wants it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

// Holds descriptors until the process may open no more.
class DescriptorHog {
public:
    DescriptorHog() = default;
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;
    ~DescriptorHog() { release_all(); }

    // Opens /dev/null until EMFILE; true when the table is then full.
    bool take_all() {
        for (;;) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) return errno == EMFILE;
            fds_.push_back(fd);
        }
    }
    // Gives back `n` descriptors: the next n opens of the process succeed.
    void release(size_t n) {
        for (; n > 0 && !fds_.empty(); --n) {
            close(fds_.back());
            fds_.pop_back();
        }
    }
    void release_all() { release(fds_.size()); }

private:
    std::vector<int> fds_;
};

// What a child run of ShortChild reported.
struct ShortChildResult {
    std::string failures;  // what `body` found wrong, "" when all was well
    std::string err;       // everything the child wrote on standard error
    bool ended_normally = false;
};

// Runs `body` in a forked child whose descriptor limit is `limit` (small, so
// the hog stays small), with a hog `body` takes and releases as it needs.
// `body` returns "" or what went wrong; its standard error is collected.
inline ShortChildResult run_short_of_descriptors(const std::function<std::string(DescriptorHog&)>& body,
                                                 rlim_t limit = 64) {
    ShortChildResult result;
    int report[2], err[2];
    if (pipe(report) != 0) return result;
    if (pipe(err) != 0) {
        close(report[0]);
        close(report[1]);
        return result;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        close(err[0]);
        dup2(err[1], 2);
        close(err[1]);
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = std::min(limit, lim.rlim_max);
        std::string failures = setrlimit(RLIMIT_NOFILE, &lim) == 0 ? "" : "setrlimit failed";
        if (failures.empty()) {
            DescriptorHog hog;
            failures = body(hog);
        }
        fflush(nullptr);
        size_t off = 0;
        while (off < failures.size()) {
            ssize_t n = write(report[1], failures.data() + off, failures.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(report[1]);
    close(err[1]);
    if (pid < 0) {
        close(report[0]);
        close(err[0]);
        return result;
    }
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
        close(fd);
    };
    // The report comes at the child's end; what it writes on standard error
    // meanwhile is a few lines, far less than the pipe holds.
    drain(report[0], result.failures);
    drain(err[0], result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ended_normally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace harness
