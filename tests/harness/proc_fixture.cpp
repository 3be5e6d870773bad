// The fake process file system of proc_fixture.h.

#include "proc_fixture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace harness {

// Builds stat files under a temporary root and rewrites them as a test moves its counters on. The
// machine totals are remembered by set_cpu, and advance adds to them; writing raw text or removing
// the file leaves them unchanged. Both set_proc forms end in set_proc_text.
void ProcFixture::set_stat_text(const std::string& text) { write_file(root() + "/stat", text); }

// Needs idle <= total, as the difference is unsigned. Idle 900 of 1000 writes user 100 and idle
// 900.
void ProcFixture::set_cpu(uint64_t idle, uint64_t total) {
    idle_ = idle;
    total_ = total;
    char line[256];
    std::snprintf(line, sizeof line, "cpu  %llu 0 0 %llu 0 0 0 0 0 0\ncpu0 1 2 3 4\nintr 1 2 3\n",
                  static_cast<unsigned long long>(total - idle), static_cast<unsigned long long>(idle));
    set_stat_text(line);
}

void ProcFixture::advance(double usage, uint64_t delta_total) {
    // Usage 25 over 1000 ticks adds 250 busy and 750 idle. Rounding to whole ticks makes small
    // deltas coarse: 12.5 percent of 10 adds 1. Usage must stay within 0 to 100 or the unsigned
    // arithmetic breaks.
    auto busy = static_cast<uint64_t>(std::llround(static_cast<double>(delta_total) * usage / 100.0));
    set_cpu(idle_ + (delta_total - busy), total_ + delta_total);
}

void ProcFixture::remove_stat() { std::filesystem::remove(root() + "/stat"); }

void ProcFixture::set_proc(int pid, const std::string& name, uint64_t utime, uint64_t stime) {
    Stat stat;
    stat.utime = utime;
    stat.stime = stime;
    set_proc(pid, name, stat);
}

void ProcFixture::set_proc(int pid, const std::string& name, const Stat& st) {
    char tail[320];
    // Counting the pid as field 1, the parent is field 4, the four tick counters are 14 to 17 and
    // the start time is 22.
    std::snprintf(tail, sizeof tail,
                  " S %d %d %d 0 -1 4194560 100 0 0 0 %llu %llu %llu %llu 20 0 1 0 %llu 1000000 200 "
                  "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n",
                  st.ppid, pid, pid, static_cast<unsigned long long>(st.utime),
                  static_cast<unsigned long long>(st.stime), static_cast<unsigned long long>(st.cutime),
                  static_cast<unsigned long long>(st.cstime), static_cast<unsigned long long>(st.start));
    set_proc_text(std::to_string(pid), std::to_string(pid) + " (" + name + ")" + tail);
}

void ProcFixture::remove_proc(int pid) { std::filesystem::remove_all(root() + "/" + std::to_string(pid)); }

void ProcFixture::set_proc_text(const std::string& dir, const std::string& text) {
    std::filesystem::create_directories(root() + "/" + dir);
    write_file(root() + "/" + dir + "/stat", text);
}

}  // namespace harness
