// The floor of every process snapshot: list /proc and open, read and close
// each <pid>/stat, without parsing. The snapshot benchmarks measure against it.
#pragma once

#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

// The floor: the same system calls a snapshot cannot avoid.
inline void bare_scan() {
    DIR* d = opendir("/proc");
    char path[300], buf[1024];
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        int fd = open(path, O_RDONLY);
        if (fd < 0) continue;
        if (read(fd, buf, sizeof buf - 1) < 0) buf[0] = 0;
        close(fd);
    }
    closedir(d);
}

// The kept-descriptor floor: every <pid>/stat opened once, then read again
// with pread at each round, without listing or parsing.
class KeptStatLoop {
public:
    // Opens the stat files of the processes /proc lists now, up to `limit`.
    void open_all(int limit) {
        DIR* d = opendir("/proc");
        char path[300];
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            if (static_cast<int>(fds_.size()) >= limit) break;
            std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) fds_.push_back(fd);
        }
        closedir(d);
    }
    void read_all() {
        char buf[1024];
        for (int fd : fds_)
            if (pread(fd, buf, sizeof buf - 1, 0) < 0) buf[0] = 0;
    }
    void close_all() {
        for (int fd : fds_) close(fd);
        fds_.clear();
    }
    int size() const { return static_cast<int>(fds_.size()); }

private:
    std::vector<int> fds_;
};

}  // namespace bench
