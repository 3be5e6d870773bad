// A small fake process file system in a temporary directory: a "stat" file
// with the machine totals and one "<pid>/stat" file per process. Point
// g_proc_root at root() to make the program's readers use it.
#pragma once

#include <cstdint>
#include <string>

#include "harness.h"

namespace harness {

class ProcFixture {
public:
    // Under `base` (for example /dev/shm, for fast rewrites), or the system's
    // temporary directory.
    explicit ProcFixture(const std::string& base = {}) : dir_(base) {}

    const std::string& root() const { return dir_.path(); }

    // Writes <root>/stat verbatim.
    void set_stat_text(const std::string& text);
    // Writes an aggregate line whose idle sum (idle + iowait) and total are
    // as given: user = total - idle, idle as the fourth counter.
    void set_cpu(uint64_t idle, uint64_t total);
    // Advances the totals so the next reading shows `usage` percent over
    // `delta_total` ticks.
    void advance(double usage, uint64_t delta_total = 1000);
    void remove_stat();

    // The fields of a <pid>/stat line that spikewatch reads.
    struct Stat {
        int ppid = 1;
        uint64_t start = 100;  // ticks after boot (field 22)
        uint64_t utime = 0, stime = 0;
        uint64_t cutime = 0, cstime = 0;  // reaped children's ticks
    };
    // Writes <root>/<pid>/stat as the kernel formats it.
    void set_proc(int pid, const std::string& name, uint64_t utime, uint64_t stime);
    void set_proc(int pid, const std::string& name, const Stat& stat);
    // The process ended and was reaped: its directory goes away.
    void remove_proc(int pid);
    // Writes <root>/<dir>/stat verbatim (dir may be any name).
    void set_proc_text(const std::string& dir, const std::string& text);

private:
    TempDir dir_;
    uint64_t idle_ = 0, total_ = 0;
};

// A <pid>/stat's fields for a process whose parent is `ppid`, started
// `start` ticks after boot, with `utime` user ticks and `cutime` of reaped
// children.
inline ProcFixture::Stat stat_of(int ppid, uint64_t start, uint64_t utime, uint64_t cutime = 0) {
    ProcFixture::Stat s;
    s.ppid = ppid;
    s.start = start;
    s.utime = utime;
    s.cutime = cutime;
    return s;
}

}  // namespace harness
