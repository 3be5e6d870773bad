// The floor of every process snapshot: list /proc and open, read and close
// each <pid>/stat, without parsing. The snapshot benchmarks measure against it.
#pragma once

#include <cstdio>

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

}  // namespace bench
