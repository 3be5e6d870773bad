// spikewatch: watches the machine's total CPU usage, detects bursts (runs of
// samples at or above a threshold) and attributes each burst to the processes
// that gained the most CPU ticks during it.
//
// Sampling reads /proc with plain read() calls into fixed buffers; detection,
// the run state and the main window's event loop live here as well, in two
// halves: the core first, which knows no window (SPIKEWATCH_CORE_ONLY builds
// it alone), then the window half, which shows what the core did.

#include "spikewatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/vfs.h>
#endif

#ifndef SPIKEWATCH_CORE_ONLY
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "draw/frame.h"
#include "draw/render_mode.h"
#include "draw/style_manager.h"
#include "draw/x_errors.h"
#include "burst_json.h"
#include "framework/burst_log.h"
#include "framework/idle_wait.h"
#include "framework/options.h"
#include "framework/runtime.h"
#include "framework/themes.h"
#include "framework/window_props.h"
#include "widgets/gtk_button.h"
#include "widgets/gtk_entry.h"
#include "widgets/gtk_label.h"
#include "widgets/t_detail_view.h"
#include "widgets/t_list_view.h"
#include "widgets/x_graph.h"
#endif

// ############################################################################
// The core: reading /proc, the tracker, the burst rule and the run modes'
// data. It names no widget and no display; its operations return what
// happened and the window half below shows it.
// ############################################################################

// ============================================================================
// Constants
// ============================================================================

// The CSV columns, given to the options parser, which keeps them for the
// common runtime (the log's header); tn_log_values fills them.
const std::vector<std::string>& app_log_columns() {
    static const std::vector<std::string> columns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                                     "cpu_iowait_jiffies"};
    return columns;
}

// ============================================================================
// State
// ============================================================================

const char* g_proc_root = "/proc";

bool g_tracking = false;
bool g_live = false;
bool g_baseline_ok = false;
uint64_t g_prev_idle = 0, g_prev_tot = 0;
double g_last_usage = 0;
double g_run_peak = 0;
int g_sample_count = 0;
std::vector<double> g_hist_usage;
std::vector<int32_t> g_hist_time;
std::vector<Burst> g_bursts;
bool g_in_burst = false;
char g_burst_start[32] = "";
int64_t g_burst_t0 = 0;
double g_burst_peak = 0;
int64_t g_sample_due = 0;
int64_t g_last_sample_usec = 0;

// ============================================================================
// Reading /proc
// ============================================================================

namespace {

// Reads the next line of `fd` the way fgets(buf, cap, f) would: at most cap-1
// bytes, stopping after a newline. `pool` buffers read() results across calls.
struct LineReader {
    int fd;
    char pool[4096];
    size_t pos = 0, len = 0;
    int error = 0;  // errno of a failed read(), 0 when none failed

    explicit LineReader(int f) : fd(f) {}

    bool next(char* buf, size_t cap) {
        size_t n = 0;
        while (n + 1 < cap) {
            if (pos == len) {
                ssize_t got;
                do {
                    got = read(fd, pool, sizeof pool);
                } while (got < 0 && errno == EINTR);
                if (got < 0) error = errno;
                if (got <= 0) break;
                pos = 0;
                len = static_cast<size_t>(got);
            }
            char c = pool[pos++];
            buf[n++] = c;
            if (c == '\n') break;
        }
        buf[n] = '\0';
        return n > 0;
    }

    // Moves to the next line that starts with `prefix` and reads it into
    // buf (at most cap-1 bytes); false at the end of the file. Lines in
    // between are skipped whole, however long (the interrupt counts of
    // /proc/stat run to many kilobytes on large machines).
    bool next_starting(const char* prefix, char* buf, size_t cap) {
        const size_t plen = std::strlen(prefix);
        for (;;) {
            if (!fill(plen)) return false;
            if (len - pos >= plen && std::memcmp(pool + pos, prefix, plen) == 0) return next(buf, cap);
            if (!skip_line()) return false;
        }
    }

private:
    // At least `want` unread bytes in the pool (fewer only at the end of the
    // file); false when nothing is left.
    bool fill(size_t want) {
        if (len - pos >= want) return true;
        std::memmove(pool, pool + pos, len - pos);
        len -= pos;
        pos = 0;
        while (len < want) {
            ssize_t got;
            do {
                got = read(fd, pool + len, sizeof pool - len);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) break;
            len += static_cast<size_t>(got);
        }
        return len > 0;
    }

    // Past the next newline; false when the file ends first.
    bool skip_line() {
        for (;;) {
            const void* nl = std::memchr(pool + pos, '\n', len - pos);
            if (nl) {
                pos = static_cast<size_t>(static_cast<const char*>(nl) - pool) + 1;
                return true;
            }
            pos = len;
            if (!fill(1)) return false;
        }
    }
};

// strtoull-style unsigned conversion: optional blanks and sign, then digits.
// Sets *ok to whether any digit was seen. Saturates on overflow.
uint64_t scan_u64(const char*& p, bool* ok) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t v = 0;
    bool any = false, overflow = false;
    while (*p >= '0' && *p <= '9') {
        unsigned d = static_cast<unsigned>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) overflow = true;
        v = v * 10 + d;
        any = true;
        ++p;
    }
    *ok = any;
    if (overflow) return UINT64_MAX;
    return negative ? 0 - v : v;
}

// A stat file is far shorter than this: 52 numbers and a name of at most 64
// bytes.
constexpr size_t kStatFileBytes = 4096;

// Reads a small file whole (at most cap-1 bytes) and NUL-terminates it.
// Returns the byte count, or -1 when the file cannot be opened or read. A
// read that returns less than it was asked for has reached the end (the
// kernel hands out a stat file whole), so the usual file costs one read, not
// a second one to see its end.
ssize_t read_whole_file_at(int dirfd, const char* path, char* buf, size_t cap) {
    int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t used = 0;
    while (used + 1 < cap) {
        size_t wanted = cap - 1 - used;
        ssize_t got = read(fd, buf + used, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;  // close() may overwrite it
            close(fd);
            errno = error;
            return -1;
        }
        used += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < wanted) break;
    }
    close(fd);
    buf[used] = '\0';
    return static_cast<ssize_t>(used);
}

}  // namespace

int parse_cpu_line(const char* line, uint64_t* idle_out, uint64_t* total_out) {
    // "%*s" then up to ten counters in kernel order: user nice system idle
    // iowait irq softirq steal guest guest_nice.
    const char* p = line;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return -1;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    uint64_t v[10] = {0};
    int converted = 0;
    for (; converted < 10; ++converted) {
        bool ok;
        uint64_t x = scan_u64(p, &ok);
        if (!ok) break;
        v[converted] = x;
    }
    if (converted < 4) return -1;
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    *idle_out = v[3] + v[4];
    *total_out = total;
    return 0;
}

namespace {

// "processes N", a few lines after the aggregate line: the forks since boot,
// or kForksUnknown when the file has no such line.
uint64_t forks_in_rest(LineReader& reader, char* line, size_t cap) {
    if (!reader.next_starting("processes ", line, cap)) return kForksUnknown;
    const char* p = line + std::strlen("processes ");
    bool ok = false;
    uint64_t v = scan_u64(p, &ok);
    return ok ? v : kForksUnknown;
}

}  // namespace

int read_cpu_stat_at(const char* stat_path, uint64_t* idle_out, uint64_t* total_out, uint64_t* forks_out,
                     int* error_out) {
    int error = 0;
    int result = -1;
    int fd = open(stat_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        LineReader reader(fd);
        char line[512];
        while (reader.next(line, sizeof line)) {
            if (std::strncmp(line, "cpu ", 4) != 0) continue;
            result = parse_cpu_line(line, idle_out, total_out);
            break;  // only the first aggregate line counts
        }
        if (result == 0 && forks_out) *forks_out = forks_in_rest(reader, line, sizeof line);
        if (result != 0) error = reader.error;
        close(fd);
    }
    if (error_out) *error_out = result == 0 ? 0 : error;
    return result;
}

int read_cpu_total_at(const char* stat_path, uint64_t* idle_out, uint64_t* total_out, int* error_out) {
    return read_cpu_stat_at(stat_path, idle_out, total_out, nullptr, error_out);
}

int read_cpu_total(uint64_t* idle_out, uint64_t* total_out, int* error_out) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/stat", g_proc_root);
    return read_cpu_total_at(path, idle_out, total_out, error_out);
}

bool is_passing_shortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN;
}

const char* shortage_text(int error) {
    switch (error) {
        case EMFILE: return "this process has as many open files as it may";
        case ENFILE: return "the system has as many open files as it may";
        case ENOMEM: return "the system is short of memory";
        default: return "the system is short of resources for now";
    }
}

int read_cpu_stat(uint64_t* idle_out, uint64_t* total_out, uint64_t* forks_out, int* error_out) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/stat", g_proc_root);
    return read_cpu_stat_at(path, idle_out, total_out, forks_out, error_out);
}

namespace {

// The unit of the process times in /proc (USER_HZ). Systems without /proc
// never use it.
uint64_t clock_ticks_per_second() {
#ifdef _SC_CLK_TCK
    static const long hz = sysconf(_SC_CLK_TCK);
    if (hz > 0) return static_cast<uint64_t>(hz);
#endif
    return 100;
}

}  // namespace

double cpu_seconds(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(clock_ticks_per_second());
}

int read_boot_ticks(uint64_t* ticks_out) {
    char path[300], text[128];
    std::snprintf(path, sizeof path, "%s/uptime", g_proc_root);
    if (read_whole_file_at(AT_FDCWD, path, text, sizeof text) <= 0) return -1;
    // "seconds.hundredths idle": the first number, to the hundredth.
    const char* p = text;
    bool ok = false;
    uint64_t seconds = scan_u64(p, &ok);
    if (!ok) return -1;
    uint64_t hundredths = 0;
    if (*p == '.') {
        ++p;
        for (int digit = 0; digit < 2; ++digit) {
            hundredths *= 10;
            if (*p >= '0' && *p <= '9') hundredths += static_cast<uint64_t>(*p++ - '0');
        }
    }
    const uint64_t hz = clock_ticks_per_second();
    *ticks_out = seconds * hz + hundredths * hz / 100;
    return 0;
}

namespace {

// Decimal digits at the start of a token; saturates instead of wrapping.
uint64_t token_value(const char* token, const char* end) {
    uint64_t v = 0;
    for (const char* d = token; d < end && *d >= '0' && *d <= '9'; ++d) {
        unsigned digit = static_cast<unsigned>(*d - '0');
        v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
    }
    return v;
}

// The last `c` in text[0, len), or nullptr.
const char* last_of(const char* text, size_t len, char c) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(text, c, len));
#else
    for (const char* p = text + len; p > text; --p)
        if (p[-1] == c) return p - 1;
    return nullptr;
#endif
}

// "<pid>/stat" for a directory entry of the process root, into `path`
// (which holds 300 bytes); without a format, as it runs once per process.
void stat_path_of(const char* entry_name, char* path) {
    size_t n = std::min<size_t>(std::strlen(entry_name), 300 - sizeof "/stat");
    std::memcpy(path, entry_name, n);
    std::memcpy(path + n, "/stat", sizeof "/stat");
}

// Fields after the name, counted from the state (field 3) as token 0.
constexpr int kPpidToken = 1;       // field 4
constexpr int kUtimeToken = 11;     // field 14
constexpr int kStimeToken = 12;     // field 15
constexpr int kCutimeToken = 13;    // field 16
constexpr int kCstimeToken = 14;    // field 17
constexpr int kStartTimeToken = 19; // field 22
constexpr int kPgidToken = 2;       // field 5
constexpr int kFlagsToken = 6;      // field 9
constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

}  // namespace

bool parse_stat_record(const char* text, size_t len, Proc* out) {
    if (len == 0) return false;
    const char* end = text + len;
    // The name runs from the first '(' to the last ')': it may hold spaces,
    // parentheses and newlines, which is why the whole file is one record.
    const char* open = static_cast<const char*>(std::memchr(text, '(', len));
    const char* close = last_of(text, len, ')');
    if (!open || !close || close <= open) return false;

    size_t name_len = std::min<size_t>(static_cast<size_t>(close - open - 1), 63);
    std::memcpy(out->name, open + 1, name_len);
    out->name[name_len] = '\0';

    uint64_t value[kStartTimeToken + 1] = {0};
    const char* p = close + 1;
    for (int index = 0; index <= kStartTimeToken; ++index) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        const char* token = p;
        while (p < end && *p != ' ') ++p;
        value[index] = token_value(token, p);
    }
    out->ticks = value[kUtimeToken] + value[kStimeToken];
    out->child_ticks = value[kCutimeToken] + value[kCstimeToken];
    out->ppid = static_cast<int32_t>(std::min<uint64_t>(value[kPpidToken], INT32_MAX));
    out->start = value[kStartTimeToken];
    out->pgid = static_cast<int32_t>(std::min<uint64_t>(value[kPgidToken], INT32_MAX));
    out->kernel_thread = (value[kFlagsToken] & kKernelThreadFlag) != 0;
    return true;
}

namespace {

// The record of a process whose stat file a shortage kept from being read.
Proc unread_proc(int32_t pid) {
    Proc rec{};
    rec.pid = pid;
    rec.unread = true;
    return rec;
}

}  // namespace

bool parse_stat_line(const char* line, size_t len, char name_out[64], uint64_t* ticks_out) {
    Proc rec{};
    if (!parse_stat_record(line, len, &rec)) return false;
    std::memcpy(name_out, rec.name, sizeof rec.name);
    *ticks_out = rec.ticks;
    return true;
}

int snapshot_procs_at(const char* proc_root, Proc* out, int capacity) {
    DIR* dir = opendir(proc_root);
    if (!dir) return -1;
    int dfd = dirfd(dir);
    int count = 0;
    char path[300];
    char text[kStatFileBytes];
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (count >= capacity) continue;  // full: keep walking, store nothing
        stat_path_of(entry->d_name, path);
        ssize_t n = read_whole_file_at(dfd, path, text, sizeof text);
        if (n < 0 && is_passing_shortage(errno)) {
            out[count++] = unread_proc(std::atoi(entry->d_name));  // still there, as far as is known
            continue;
        }
        if (n <= 0) continue;  // gone in between, or empty
        Proc& rec = out[count];
        if (!parse_stat_record(text, static_cast<size_t>(n), &rec)) continue;
        rec.pid = std::atoi(entry->d_name);
        rec.unread = false;  // the buffer may hold an unread record of an earlier snapshot
        ++count;
    }
    closedir(dir);
    return count;
}

int snapshot_procs(Proc* out, int capacity) {
    return snapshot_procs_at(g_proc_root, out, capacity);
}

// ============================================================================
// A burst's sightings: kept descriptors
// ============================================================================
// Half the cost of reading a process's stat file by path is the path lookup
// and the open and close; most processes of a busy machine sleep through a
// sample, and the process directory changes only when the machine forks.
// So, from a burst's first sighting to its end, each process keeps its
// descriptors in a table keyed like the tracker (on the pid); the directory
// is listed again only after forks; and a process that cannot have changed
// keeps its last record. A descriptor of /proc/PID/... is bound to the
// process it was opened for: once that process is gone, reads fail with
// ESRCH, so it never reads a later process that reused the pid.

// ---- The platform's part: limits, the file system, reading again ----------

namespace {

#ifdef __linux__
// Counts the entries of a directory of descriptors; -1 when unreadable.
int count_open_descriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the listing's own descriptor
}

// Half of the system's free open-file slots (file-nr: allocated, 0, max):
// a burst never takes the last of them from the rest of the machine.
long long system_file_room() {
    char text[128];
    if (read_whole_file_at(AT_FDCWD, "/proc/sys/fs/file-nr", text, sizeof text) <= 0) return LLONG_MAX;
    const char* p = text;
    bool ok1 = false, ok2 = false, ok3 = false;
    uint64_t allocated = scan_u64(p, &ok1);
    scan_u64(p, &ok2);
    uint64_t max = scan_u64(p, &ok3);
    if (!ok1 || !ok3 || max <= allocated) return 0;
    return static_cast<long long>(std::min<uint64_t>((max - allocated) / 2, LLONG_MAX));
}

// Descriptors a burst may keep: what the soft limit leaves above the ones
// open now and the reserve, and no more than half the system's free ones.
int descriptor_budget() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    int open_now = count_open_descriptors();
    if (open_now < 0) return 0;
    long long soft = rl.rlim_cur == RLIM_INFINITY ? LLONG_MAX : static_cast<long long>(rl.rlim_cur);
    long long room = std::min(soft - kDescriptorReserve - open_now, system_file_room());
    return static_cast<int>(std::max(0LL, std::min<long long>(room, INT_MAX)));
}

// Only the process file system binds a descriptor to its process; a tree of
// plain files (the tests' fixtures) is read by path as it always was.
bool binds_descriptors(const char* root) {
    constexpr long kProcSuperMagic = 0x9fa0;
    struct statfs fs;
    return statfs(root, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
}

// Reads a kept descriptor's file again from its start, whole (at most
// cap-1 bytes), NUL-terminated. -1 with errno on failure.
ssize_t reread_whole(int fd, char* buf, size_t cap) {
    size_t used = 0;
    while (used + 1 < cap) {
        size_t wanted = cap - 1 - used;
        ssize_t got = pread(fd, buf + used, wanted, static_cast<off_t>(used));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        used += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < wanted) break;
    }
    buf[used] = '\0';
    return static_cast<ssize_t>(used);
}
#else
// No process file system here: nothing is kept, nothing read again.
int descriptor_budget() { return 0; }
bool binds_descriptors(const char*) { return false; }
ssize_t reread_whole(int, char*, size_t) {
    errno = EBADF;
    return -1;
}
#endif

}  // namespace

void raise_descriptor_limit() {
#ifdef __linux__
    // Room for every process a burst tracks (stat and schedstat) and more.
    constexpr rlim_t kWanted = 2 * static_cast<rlim_t>(kTrackCapacity) + 1024;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= kWanted) return;
    rlim_t target = std::min(rl.rlim_max, kWanted);
    if (target <= rl.rlim_cur) return;
    rl.rlim_cur = target;
    setrlimit(RLIMIT_NOFILE, &rl);  // as it was when refused: processes are then read by path
#endif
}

// ---- The table ------------------------------------------------------------

namespace {

// One process of the burst's table, with its kept descriptors.
struct KeptProc {
    Proc rec;              // its record as last read
    int stat_fd;           // -1: read by path
    int sched_fd;          // -1: no run time to look at
    uint64_t run_ns;       // a run time read before its last stat read; 0 unknown
    uint8_t moved_streak;  // looks at the run time in a row that found it moved
    uint8_t look_wait;     // samples to read stat without looking first
    bool single;           // one thread at the last stat read
    bool runnable;         // state R at the last stat read: its run time may lag
    bool zombie;           // state Z or X at the last stat read
    bool gone;             // ended: kept in the table until the next listing
    bool lost;             // found gone or dead this sample: its children moved
    bool carried;          // a listing took it into the new table
    bool unchanged;        // this sample's record is the last one, unread
    int out;               // its record of this sample, -1 none
};

struct KeptTable {
    KeptProc* procs;
    int32_t* slots;  // pid-hashed index: entry + 1, 0 for empty
    int count;
};

constexpr uint32_t kKeptSlotMask = 2 * kTrackCapacity - 1;

uint32_t kept_slot(int32_t pid) { return (static_cast<uint32_t>(pid) * 2654435761u) & kKeptSlotMask; }

int find_kept(const KeptTable& t, int32_t pid) {
    for (uint32_t s = kept_slot(pid);; s = (s + 1) & kKeptSlotMask) {
        int32_t v = t.slots[s];
        if (v == 0) return -1;
        if (t.procs[v - 1].rec.pid == pid) return v - 1;
    }
}

void index_kept(KeptTable& t, int index) {
    uint32_t s = kept_slot(t.procs[index].rec.pid);
    while (t.slots[s] != 0) s = (s + 1) & kKeptSlotMask;
    t.slots[s] = index + 1;
}

void clear_kept(KeptTable& t) {
    std::memset(t.slots, 0, sizeof(int32_t) * (kKeptSlotMask + 1));
    t.count = 0;
}

// Two tables, static: a listing builds the next one from the current one.
KeptProc g_kept_procs[2][kTrackCapacity];
int32_t g_kept_slots[2][kKeptSlotMask + 1];

struct Sightings {
    KeptTable tables[2] = {{g_kept_procs[0], g_kept_slots[0], 0}, {g_kept_procs[1], g_kept_slots[1], 0}};
    int current = 0;
    bool started = false;     // the burst's first sighting was taken
    bool keep = false;        // the root binds descriptors to processes
    bool overflowed = false;  // the last listing held more processes than the capacity
    bool relist = false;      // a process the last listing found could not be read for a shortage
    uint64_t forks = kForksUnknown;  // at the last sighting
    int budget = 0, descriptors = 0;
    int lost = 0;  // processes found gone or dead this sample
    SightingStats stats;
};

Sightings& sightings() {
    static Sightings s;
    return s;
}

// e was found gone or dead this sample: its children have a new parent.
void mark_lost(KeptProc& e) {
    e.lost = true;
    ++sightings().lost;
}

void close_descriptor(int* fd) {
    if (*fd < 0) return;
    close(*fd);
    *fd = -1;
    --sightings().descriptors;
}

void close_kept(KeptProc& e) {
    close_descriptor(&e.stat_fd);
    close_descriptor(&e.sched_fd);
}

// The run time (ns) at the start of a schedstat text, 0 when unreadable.
uint64_t run_time_of(const char* text) {
    const char* p = text;
    bool ok = false;
    uint64_t v = scan_u64(p, &ok);
    return ok ? v : 0;
}

// What a stat record tells of whether the process can run unseen: its
// state (token 0 after the name) and thread count (token 17, field 20).
void note_activity(KeptProc& e, const char* text, size_t len) {
    constexpr int kThreadsToken = 17;
    const char* close_paren = last_of(text, len, ')');
    const char* end = text + len;
    const char* p = close_paren ? close_paren + 1 : end;
    char state = '?';
    uint64_t threads = 0;
    for (int index = 0; index <= kThreadsToken; ++index) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        const char* token = p;
        while (p < end && *p != ' ') ++p;
        if (index == 0) state = *token;
        if (index == kThreadsToken) threads = token_value(token, p);
    }
    bool was_zombie = e.zombie;
    e.single = threads == 1;
    e.runnable = state == 'R';
    e.zombie = state == 'Z' || state == 'X';
    if (e.zombie && !was_zombie) mark_lost(e);  // its children were handed on as it died
}

// Takes in a stat text just read for e; false when it holds no record.
bool take_stat_text(KeptProc& e, const char* text, ssize_t n) {
    if (n <= 0) return false;
    int32_t pid = e.rec.pid;
    if (!parse_stat_record(text, static_cast<size_t>(n), &e.rec)) return false;
    e.rec.pid = pid;
    note_activity(e, text, static_cast<size_t>(n));
    ++sightings().stats.stat_reads;
    return true;
}

enum class Read { Fresh, Unchanged, Gone, Unread };

// What a stat read (n bytes, or -1 with errno) gives e: a passing shortage
// leaves it unread, still there as far as is known; a record or nothing.
Read take_stat_read(KeptProc& e, const char* text, ssize_t n) {
    if (n < 0 && is_passing_shortage(errno)) return Read::Unread;
    return take_stat_text(e, text, n) ? Read::Fresh : Read::Gone;
}

// "<pid>/<file>" for a pid, into path (300 bytes).
void proc_file_path(int32_t pid, const char* file, char* path) {
    std::snprintf(path, 300, "%d/%s", static_cast<int>(pid), file);
}

// Reads e's stat file by path.
Read read_stat_by_path(KeptProc& e, int dfd) {
    char path[300], text[kStatFileBytes];
    proc_file_path(e.rec.pid, "stat", path);
    Read r = take_stat_read(e, text, read_whole_file_at(dfd, path, text, sizeof text));
    if (r == Read::Fresh) ++sightings().stats.by_path;
    return r;
}

// Looks at e's run time (when it tells anything): Unchanged when the
// process cannot have changed since its last stat read, Gone when it
// ended, else Fresh (a stat read is due; the run time is noted first, as
// it must be read before the stat it vouches for).
Read look_at_run_time(KeptProc& e, bool may_skip) {
    if (!may_skip || e.sched_fd < 0 || !e.single) return Read::Fresh;
    if (e.look_wait > 0) {  // it kept running lately: read stat straight away
        --e.look_wait;
        return Read::Fresh;
    }
    char text[128];
    if (reread_whole(e.sched_fd, text, sizeof text) < 0) {
        if (errno == ESRCH) return Read::Gone;
        if (!is_passing_shortage(errno)) close_descriptor(&e.sched_fd);
        return Read::Fresh;
    }
    uint64_t run = run_time_of(text);
    // A run time of 0 tells nothing (a kernel without the counter shows 0).
    if (run != 0 && run == e.run_ns && !e.runnable) {
        e.moved_streak = 0;
        return Read::Unchanged;
    }
    // Moved: a process that keeps running is read without looking first
    // for a while (1, 3, then 7 samples), so that it costs one read, not two.
    if (run != e.run_ns && e.run_ns != 0) {
        e.moved_streak = static_cast<uint8_t>(std::min(e.moved_streak + 1, 3));
        e.look_wait = static_cast<uint8_t>((1u << e.moved_streak) - 1);
    }
    e.run_ns = run;
    return Read::Fresh;
}

// Reads a process of the table again.
Read reread_kept(KeptProc& e, int dfd, bool may_skip) {
    Read r = look_at_run_time(e, may_skip);
    if (r != Read::Fresh) return r;
    if (e.stat_fd < 0) {
        uint64_t start = e.rec.start;
        r = read_stat_by_path(e, dfd);
        // Read by path, the pid may now name a younger process: its
        // run time descriptor belongs to the old one.
        if (r == Read::Fresh && e.rec.start != start) close_descriptor(&e.sched_fd);
        return r;
    }
    char text[kStatFileBytes];
    return take_stat_read(e, text, reread_whole(e.stat_fd, text, sizeof text));
}

// A process seen for the first time this burst: its descriptors opened as
// far as the budget allows (its run time first, then its stat), its stat
// read. Gone when it cannot be read (ended in between, or no record).
Read open_new_kept(KeptProc& e, int32_t pid, const char* entry_name, int dfd) {
    Sightings& s = sightings();
    e = KeptProc{};
    e.rec.pid = pid;
    e.stat_fd = e.sched_fd = -1;
    e.out = -1;
    char path[300], text[kStatFileBytes];
    if (s.keep && s.descriptors < s.budget) {
        std::snprintf(path, sizeof path, "%s/schedstat", entry_name);
        e.sched_fd = openat(dfd, path, O_RDONLY | O_CLOEXEC);
        if (e.sched_fd >= 0) {
            ++s.descriptors;
            char run[128];
            e.run_ns = reread_whole(e.sched_fd, run, sizeof run) > 0 ? run_time_of(run) : 0;
        }
    }
    stat_path_of(entry_name, path);
    if (s.keep && s.descriptors < s.budget) {
        e.stat_fd = openat(dfd, path, O_RDONLY | O_CLOEXEC);
        if (e.stat_fd < 0 && is_passing_shortage(errno)) {
            close_kept(e);
            return Read::Unread;
        }
        if (e.stat_fd >= 0) {
            ++s.descriptors;
            // Read after the run time's descriptor was opened: when it reads,
            // the process both were opened for is still there.
            Read r = take_stat_read(e, text, reread_whole(e.stat_fd, text, sizeof text));
            if (r != Read::Fresh) close_kept(e);
            return r;
        }
    }
    Read r = take_stat_read(e, text, read_whole_file_at(dfd, path, text, sizeof text));
    if (r == Read::Fresh) ++s.stats.by_path;
    if (r != Read::Fresh) close_kept(e);
    return r;
}

// The record of e for this sample.
void emit(KeptProc& e, Proc* out, int* count) {
    e.out = *count;
    out[(*count)++] = e.rec;
}

// Walks the directory: processes of the table are read again through
// their descriptors, the others are opened. Builds the next table in the
// directory's order; whatever the listing no longer shows has ended.
int list_and_read(DIR* dir, Proc* out, int capacity, bool may_skip) {
    Sightings& s = sightings();
    KeptTable& cur = s.tables[s.current];
    KeptTable& next = s.tables[1 - s.current];
    clear_kept(next);
    int dfd = dirfd(dir);
    int count = 0;
    s.overflowed = false;
    s.relist = false;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (count >= capacity) {  // full: keep walking, store nothing
            s.overflowed = true;
            continue;
        }
        int32_t pid = std::atoi(entry->d_name);
        KeptProc& e = next.procs[next.count];
        int old = find_kept(cur, pid);
        Read r = Read::Gone;
        if (old >= 0 && !cur.procs[old].gone && !cur.procs[old].carried) {
            KeptProc& was = cur.procs[old];
            was.carried = true;
            e = was;
            r = reread_kept(e, dfd, may_skip);
            if (r == Read::Gone) {
                close_kept(e);  // a younger process has the pid now, if any
                mark_lost(e);
            }
            was.lost = e.lost;  // gone, or dead just now: parents are looked up here
        }
        bool in_table = r != Read::Gone;
        if (!in_table) r = open_new_kept(e, pid, entry->d_name, dfd);
        if (r == Read::Gone) continue;
        if (r == Read::Unread) {
            // Still there, as far as is known; not in the table unless it
            // was before, so the next sample lists again to read it.
            out[count++] = unread_proc(pid);
            if (!in_table) {
                s.relist = true;
                continue;
            }
            e.out = -1;
        } else {
            e.unchanged = r == Read::Unchanged;
            emit(e, out, &count);
        }
        index_kept(next, next.count++);
    }
    // Not listed any more: ended.
    for (int i = 0; i < cur.count; ++i) {
        KeptProc& e = cur.procs[i];
        if (e.carried || e.gone) continue;
        mark_lost(e);
        close_kept(e);
    }
    return count;
}

// Reads the processes of the table again, in the table's order, without
// listing the directory: no process can have been born since it was read.
int reread_table(int dfd, Proc* out, int capacity, bool may_skip) {
    KeptTable& cur = sightings().tables[sightings().current];
    int count = 0;
    for (int i = 0; i < cur.count && count < capacity; ++i) {
        KeptProc& e = cur.procs[i];
        if (e.gone) continue;
        Read r = reread_kept(e, dfd, may_skip);
        if (r == Read::Gone) {
            e.gone = true;
            mark_lost(e);
            close_kept(e);
            continue;
        }
        if (r == Read::Unread) {  // a shortage: still there, as far as is known
            out[count++] = unread_proc(e.rec.pid);
            continue;
        }
        e.unchanged = r == Read::Unchanged;
        emit(e, out, &count);
    }
    return count;
}

// A process whose parent was found gone or dead this sample has been handed
// to a new parent without running: it is read again, whether it kept its
// last record or was read before its parent's end was seen, so that later
// samples, which find the parent long gone, start from its new parent.
// `parents` is the table the parents are found in (the one before a
// listing); a process that ends meanwhile loses its record (pid set to 0,
// dropped by the caller).
bool read_orphans_again(KeptTable& table, const KeptTable& parents, int dfd, Proc* out) {
    bool dropped = false;
    for (int i = 0; i < table.count; ++i) {
        KeptProc& e = table.procs[i];
        if (e.out < 0) continue;
        int parent = find_kept(parents, e.rec.ppid);
        if (parent < 0 || !parents.procs[parent].lost) continue;
        e.look_wait = 0;
        e.unchanged = false;
        Read r = reread_kept(e, dfd, false);
        if (r == Read::Gone) {
            e.gone = true;
            close_kept(e);
            out[e.out].pid = 0;
            dropped = true;
        } else if (r == Read::Fresh) {
            out[e.out] = e.rec;
        }
    }
    return dropped;
}

// Drops the records whose pid was set to 0; the new count.
int drop_cleared(Proc* out, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (out[i].pid != 0) out[kept++] = out[i];
    return kept;
}

void close_every_kept() {
    Sightings& s = sightings();
    KeptTable& t = s.tables[s.current];
    for (int i = 0; i < t.count; ++i) close_kept(t.procs[i]);
    clear_kept(t);
}

void start_sightings(const char* root) {
    Sightings& s = sightings();
    close_every_kept();  // nothing of an earlier burst stays open
    s.started = true;
    s.keep = binds_descriptors(root);
    s.budget = s.keep ? descriptor_budget() : 0;
    s.descriptors = 0;
    s.forks = kForksUnknown;
    s.overflowed = false;
    clear_kept(s.tables[s.current]);
}

}  // namespace

int sight_procs(Proc* out, int capacity, uint64_t forks, bool read_all) {
    Sightings& s = sightings();
    bool first = !s.started;
    if (first) start_sightings(g_proc_root);
    s.stats = SightingStats{};
    s.lost = 0;
    capacity = std::min(capacity, kTrackCapacity);
    KeptTable& before = s.tables[s.current];
    for (int i = 0; i < before.count; ++i) {
        KeptProc& e = before.procs[i];
        e.lost = e.carried = e.unchanged = false;
        e.out = -1;
    }
    DIR* dir = opendir(g_proc_root);
    if (!dir) return -1;
    const int dfd = dirfd(dir);
    // Unchanged processes keep their last record, except when the table may
    // have missed processes (a listing over capacity) or all must be read.
    const bool may_skip = !read_all && !s.overflowed;
    const bool list = first || forks == kForksUnknown || forks != s.forks || s.overflowed || s.relist;
    int count = list ? list_and_read(dir, out, capacity, may_skip) : reread_table(dfd, out, capacity, may_skip);
    KeptTable& after = s.tables[list ? 1 - s.current : s.current];
    if (s.lost > 0 && read_orphans_again(after, before, dfd, out)) count = drop_cleared(out, count);
    closedir(dir);
    if (list) s.current = 1 - s.current;
    s.forks = forks;
    s.stats.listed = list;
    s.stats.records = count;
    KeptTable& now = s.tables[s.current];
    for (int i = 0; i < now.count; ++i) s.stats.unchanged += now.procs[i].unchanged && now.procs[i].out >= 0;
    s.stats.descriptors = s.descriptors;
    s.stats.budget = s.budget;
    return count;
}

void end_sightings() {
    Sightings& s = sightings();
    close_every_kept();
    s.started = false;
    s.forks = kForksUnknown;
}

const SightingStats& last_sighting() { return sightings().stats; }


// ============================================================================
// CSV log values
// ============================================================================

std::vector<std::string> log_values_at(const char* stat_path) {
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
    std::FILE* f = std::fopen(stat_path, "r");
    if (!f) return {};
    const int fields = std::fscanf(f, "cpu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait);
    std::fclose(f);
    // Without the idle counter there is no reading: a row of zeros would
    // pass for an idle machine. A missing iowait (very old kernels) stays
    // an empty field.
    if (fields < 4) return {};
    return {std::to_string(user), std::to_string(system), std::to_string(idle),
            fields < 5 ? std::string() : std::to_string(iowait)};
}

std::vector<std::string> tn_log_values() {
    char path[300];
    std::snprintf(path, sizeof path, "%s/stat", g_proc_root);
    return log_values_at(path);
}

// ============================================================================
// Process names as shown
// ============================================================================

namespace {

// The character at p[0, n): its length in bytes and code point, -1 when it
// is no valid UTF-8 (truncated or overlong, a surrogate, past U+10FFFF). A
// broken sequence spans its lead byte and the continuation bytes that follow
// it, up to the length the lead announces, so one broken character is one
// '?', as the window draws it; a stray continuation byte is one byte.
size_t utf8_char(const unsigned char* p, size_t n, long* code) {
    const unsigned char lead = p[0];
    *code = -1;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t len = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (lead > 0xf7) len = 1;
    long value = lead & (0x7f >> len);
    size_t have = 1;
    while (have < len && have < n && (p[have] & 0xc0) == 0x80) {
        value = value << 6 | (p[have] & 0x3f);
        ++have;
    }
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (len == 1 || have < len) return have;
    if (value < kLeast[len] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return have;
    *code = value;
    return len;
}

bool is_control(long code) { return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f); }

}  // namespace

void printable_text(const char* text, size_t len, char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0, o = 0;
    // A character is copied whole or becomes one '?': never longer.
    while (i < len) {
        long code = 0;
        size_t n = utf8_char(in + i, len - i, &code);
        if (code < 0 || is_control(code)) {
            out[o++] = '?';
        } else {
            std::memcpy(out + o, in + i, n);
            o += n;
        }
        i += n;
    }
    out[o] = '\0';
}

void printable_name(const char* name, char out[64]) {
    printable_text(name, strnlen(name, 63), out);
}

// ============================================================================
// Attribution: the processes of a burst
// ============================================================================
// The credit rule lives here: tracker_observe takes in each sighting of a
// burst, tracker_rank credits and ranks. rank_top, the plain two-snapshot
// ranking, is kept for tests and fuzzers; the program does not use it.

namespace {

uint64_t gain(uint64_t now, uint64_t base) { return now >= base ? now - base : 0; }

uint32_t pid_slot(const ProcTracker& t, int32_t pid) {
    return (static_cast<uint32_t>(pid) * 2654435761u) & t.slot_mask;
}

// The entry of (pid, start), or -1. Every entry of one pid sits on the probe
// path of that pid's slot.
int find_tracked(const ProcTracker& t, int32_t pid, uint64_t start) {
    for (uint32_t s = pid_slot(t, pid);; s = (s + 1) & t.slot_mask) {
        int32_t v = t.slots[s];
        if (v == 0) return -1;
        const TrackedProc& e = t.procs[v - 1];
        if (e.pid == pid && e.start == start) return v - 1;
    }
}

int add_tracked(ProcTracker& t, int32_t pid) {
    int index = t.count++;
    uint32_t s = pid_slot(t, pid);
    while (t.slots[s] != 0) s = (s + 1) & t.slot_mask;
    t.slots[s] = index + 1;
    return index;
}

// A new entry, counting from the values seen when it `existed` before the
// burst, from zero when it was born during it.
void start_tracked(TrackedProc& e, const Proc& p, bool existed) {
    e.pid = p.pid;
    e.start = p.start;
    e.own0 = existed ? p.ticks : 0;
    e.child0 = existed ? p.child_ticks : 0;
    e.own = e.own0;
    e.child = e.child0;
    std::memcpy(e.name, p.name, sizeof e.name);
    e.other_name[0] = '\0';
    e.name_gain = 0;
    e.other_gain = 0;
    e.kernel_thread = p.kernel_thread;
    e.credit = 0;
}

// The name changed (exec, prctl): of the two names with the most gain, the
// new one becomes current; gain under a name that comes back is kept.
void rename_tracked(TrackedProc& e, const char* name) {
    if (std::strncmp(e.other_name, name, sizeof e.other_name) == 0) {
        std::swap(e.name_gain, e.other_gain);
        std::swap(e.name, e.other_name);
        return;
    }
    if (e.name_gain >= e.other_gain || e.other_name[0] == '\0') {
        std::memcpy(e.other_name, e.name, sizeof e.other_name);
        e.other_gain = e.name_gain;
    }
    std::memcpy(e.name, name, sizeof e.name);
    e.name_gain = 0;
}

// Takes in a sighting. Reaped children's ticks since the last sighting count
// for the name shown then (reaping comes before a shell's last exec), the
// process's own for the name shown now (a forked child execs, then works).
void update_sighting(TrackedProc& e, const Proc& p, int sighting) {
    e.name_gain += gain(p.child_ticks, e.child);
    if (std::strncmp(e.name, p.name, sizeof e.name) != 0) rename_tracked(e, p.name);
    e.name_gain += gain(p.ticks, e.own);
    e.ppid = p.ppid;
    e.pgid = p.pgid;
    e.own = p.ticks;
    e.child = p.child_ticks;
    e.last_seen = sighting;
}

// A process whose stat file could not be read in this sighting: the newest
// entry of its pid is taken as still there, with the values last seen, so
// that the ranking does not count it among the gone (whose CPU their
// reaper's cutime holds). Unknown before: nothing to keep.
void keep_unread(ProcTracker& t, int32_t pid, int sighting) {
    int newest = -1;
    for (uint32_t s = pid_slot(t, pid);; s = (s + 1) & t.slot_mask) {
        int32_t v = t.slots[s];
        if (v == 0) break;
        const TrackedProc& e = t.procs[v - 1];
        if (e.pid == pid && (newest < 0 || e.start > t.procs[newest].start)) newest = v - 1;
    }
    if (newest >= 0) t.procs[newest].last_seen = sighting;
}

const char* worked_name(const TrackedProc& e) { return e.other_gain > e.name_gain ? e.other_name : e.name; }

// The entry of e's parent: the process with pid e.ppid that started last
// but not after e, or -1 when none was seen.
int find_parent(const ProcTracker& t, int self) {
    const TrackedProc& e = t.procs[self];
    if (e.ppid <= 0) return -1;
    int best = -1;
    for (uint32_t s = pid_slot(t, e.ppid);; s = (s + 1) & t.slot_mask) {
        int32_t v = t.slots[s];
        if (v == 0) return best;
        const TrackedProc& c = t.procs[v - 1];
        if (v - 1 == self || c.pid != e.ppid || c.start > e.start) continue;
        if (best < 0 || c.start > t.procs[best].start) best = v - 1;
    }
}

// Depth of every entry in the tree of parents, without recursion; a loop of
// parents (only possible in made-up data) is cut where it closes.
void assign_depths(ProcTracker& t) {
    constexpr int kUnknown = -1, kOnPath = -2;
    for (int i = 0; i < t.count; ++i) t.procs[i].depth = kUnknown;
    int* path = t.order;  // free until the ranking sorts into it
    for (int i = 0; i < t.count; ++i) {
        int n = 0, j = i;
        while (j >= 0 && t.procs[j].depth == kUnknown) {
            t.procs[j].depth = kOnPath;
            path[n++] = j;
            j = t.procs[j].parent;
        }
        int depth = -1;
        if (j >= 0 && t.procs[j].depth == kOnPath) {
            t.procs[path[n - 1]].parent = -1;  // the loop closes here
        } else if (j >= 0) {
            depth = t.procs[j].depth;
        }
        while (n > 0) t.procs[path[--n]].depth = ++depth;
    }
}

// What is known of a gone process: everything it used and reaped up to its
// last sighting, all of which went into its reaper's cutime + cstime.
uint64_t known_of(const TrackedProc& e) { return e.own + e.child; }

// The part of e's cutime + cstime gain not yet taken off for gone processes.
uint64_t unexplained(const TrackedProc& e) { return gain(gain(e.child, e.child0), e.claimed); }

// A gone process was reaped by its parent when the parent was still seen
// after it: the parent's cutime holds it.
bool reaped_while_parent_seen(const ProcTracker& t, const TrackedProc& e) {
    return e.parent >= 0 && e.last_seen < t.procs[e.parent].last_seen;
}

// Takes a gone process off the nearest ancestor from `from` on that was
// seen after it and whose unexplained cutime gain holds it whole: its
// reaper, or the reaper of a reaper that died meanwhile, or, when its
// parent died first, the subreaper or init that the kernel handed it to. No
// such ancestor: it went to one that was not seen (init outside the table).
void take_off_ancestor(ProcTracker& t, const TrackedProc& gone, int from) {
    uint64_t known = known_of(gone);
    for (int a = from; a >= 0; a = t.procs[a].parent) {
        TrackedProc& up = t.procs[a];
        if (up.last_seen <= gone.last_seen || unexplained(up) < known) continue;
        up.claimed += known;
        return;
    }
}

// Keeps the `max` largest credits offered so far, largest first.
void offer_top(Top* top, int* n, int max, const TrackedProc& e, uint64_t credit) {
    int at = *n;
    while (at > 0 && top[at - 1].delta < credit) --at;
    if (at >= max) return;
    int last = std::min(*n, max - 1);
    for (int k = last; k > at; --k) top[k] = top[k - 1];
    top[at].pid = e.pid;
    std::memcpy(top[at].name, worked_name(e), sizeof top[at].name);
    top[at].delta = credit;
    if (*n < max) ++*n;
}

}  // namespace

ProcTracker& live_tracker() {
    static TrackerStorage<kTrackCapacity> storage;
    return storage.tracker;
}

void tracker_reset(ProcTracker& t, uint64_t born_after) {
    std::memset(t.slots, 0, sizeof(int32_t) * (static_cast<size_t>(t.slot_mask) + 1));
    t.count = 0;
    t.dropped = 0;
    t.sightings = 0;
    t.start_horizon = 0;
    t.born_after = born_after;
    t.born_inside_ticks = 0;
}

void tracker_observe(ProcTracker& t, const Proc* snap, int n) {
    if (n < 1) return;
    int sighting = t.sightings++;
    bool first = sighting == 0;
    if (first) {
        for (int i = 0; i < n; ++i) t.start_horizon = std::max(t.start_horizon, snap[i].start);
    }
    for (int i = 0; i < n; ++i) {
        const Proc& p = snap[i];
        if (p.unread) {
            keep_unread(t, p.pid, sighting);
            continue;
        }
        int index = find_tracked(t, p.pid, p.start);
        if (index < 0) {
            if (t.count >= t.capacity) {
                ++t.dropped;
                continue;
            }
            index = add_tracked(t, p.pid);
            // Present before the burst: only what it gains from now on
            // counts. Born during it: everything it used.
            bool existed = first ? p.start <= t.born_after : p.start < t.start_horizon;
            start_tracked(t.procs[index], p, existed);
            if (first && !existed) t.born_inside_ticks += p.ticks + p.child_ticks;
        }
        update_sighting(t.procs[index], p, sighting);
    }
}

int tracker_rank(ProcTracker& t, Top* top_out, int max_entries) {
    if (t.sightings == 0 || max_entries < 1) return 0;
    const int latest = t.sightings - 1;
    for (int i = 0; i < t.count; ++i) {
        t.procs[i].parent = find_parent(t, i);
        t.procs[i].claimed = 0;
    }
    assign_depths(t);
    for (int i = 0; i < t.count; ++i) t.order[i] = i;
    std::sort(t.order, t.order + t.count, [&](int a, int b) { return t.procs[a].depth > t.procs[b].depth; });

    // A gone process was reaped, and all that is known of it went into its
    // reaper's cutime + cstime: only the rest of the reaper's gain there is
    // the reaper's to claim. First each child reaped while its parent was
    // still seen is taken off that parent; then, deepest first, the others
    // are carried up to the ancestor that holds them.
    for (int k = 0; k < t.count; ++k) {
        TrackedProc& e = t.procs[t.order[k]];
        e.placed = e.last_seen == latest;  // still there: nothing to place
        if (e.placed || !reaped_while_parent_seen(t, e)) continue;
        TrackedProc& parent = t.procs[e.parent];
        if (unexplained(parent) < known_of(e)) continue;
        parent.claimed += known_of(e);
        e.placed = true;
    }
    for (int k = 0; k < t.count; ++k) {
        const TrackedProc& e = t.procs[t.order[k]];
        if (!e.placed) take_off_ancestor(t, e, e.parent);
    }
    int n = 0;
    for (int k = 0; k < t.count; ++k) {
        TrackedProc& e = t.procs[t.order[k]];
        e.credit = gain(e.own, e.own0) + unexplained(e);
        offer_top(top_out, &n, max_entries, e, e.credit);
    }
    return n;
}

int cmp_top(const void* a, const void* b) {
    uint64_t da = static_cast<const Top*>(a)->delta;
    uint64_t db = static_cast<const Top*>(b)->delta;
    if (da < db) return 1;
    if (da > db) return -1;
    return 0;
}

int rank_top(const Proc* before, int nbefore, const Proc* after, int nafter, Top* top_out) {
    if (nafter < 1) return 0;
    // Static: 8192 records are 640 KiB, too much for some thread stacks.
    static Top candidates[kSnapshotCapacity];
    int count = std::min(nafter, kSnapshotCapacity);
    for (int i = 0; i < count; ++i) {
        const Proc& now = after[i];
        Top& t = candidates[i];
        t.delta = now.ticks;  // born during the interval: charged with all of it
        for (int j = 0; j < nbefore; ++j) {
            if (before[j].pid == now.pid) {
                t.delta = now.ticks >= before[j].ticks ? now.ticks - before[j].ticks : 0;
                break;
            }
        }
        t.pid = now.pid;
        std::memcpy(t.name, now.name, sizeof t.name);
    }
    // Only the first five are kept, so a partial sort (in place, no heap)
    // gives what a full sort would.
    int n = std::min(count, kTopCount);
    std::partial_sort(candidates, candidates + n, candidates + count,
                      [](const Top& a, const Top& b) { return cmp_top(&a, &b) < 0; });
    std::copy(candidates, candidates + n, top_out);
    return n;
}

// ============================================================================
// A burst's story: command lines, cgroups, jobs
// ============================================================================
// Read only while a burst is open: each process's cgroup once, when the
// tracker first takes it in, its cmdline once, when it is due (it gained
// CPU, was born during the burst or leads a job that gained), and each
// cgroup's cpu.stat at the burst's first and last sighting. Kept apart from
// the reading of the stat files, which every sighting repeats.

const char* g_cgroup_root = nullptr;

void format_cmdline(const char* raw, size_t len, char* out) {
    char text[kCmdlineBytes];
    len = std::min<size_t>(len, kCmdlineBytes);
    // The arguments end in NULs; the last one's is no separator.
    while (len > 0 && raw[len - 1] == '\0') --len;
    for (size_t i = 0; i < len; ++i) text[i] = raw[i] == '\0' ? ' ' : raw[i];
    printable_text(text, len, out);
}

std::string shown_cmdline(const char* cmdline, bool was_read, bool kernel_thread, const char* name) {
    char shown[64];
    printable_name(name, shown);
    if (kernel_thread) return std::string("[") + shown + "]";
    if (!was_read || cmdline[0] == '\0') return shown;  // gone before it was read, or a zombie
    return cmdline;
}

int read_cmdline(int32_t pid, char* out) {
    char path[300], raw[kCmdlineBytes + 1];
    std::snprintf(path, sizeof path, "%s/%d/cmdline", g_proc_root, static_cast<int>(pid));
    ssize_t n = read_whole_file_at(AT_FDCWD, path, raw, sizeof raw);
    if (n < 0) return -1;
    format_cmdline(raw, static_cast<size_t>(n), out);
    return 0;
}

namespace {

// The line of text[0, len) that starts at `at`, without its newline; `at`
// moves past it. False at the end.
bool next_text_line(const char* text, size_t len, size_t* at, const char** line, size_t* line_len) {
    if (*at >= len) return false;
    const char* start = text + *at;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', len - *at));
    *line = start;
    *line_len = nl ? static_cast<size_t>(nl - start) : len - *at;
    *at += *line_len + (nl ? 1 : 0);
    return true;
}

bool line_starts_with(const char* line, size_t len, const char* prefix) {
    size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(line, prefix, n) == 0;
}

// A mountinfo field with its octal escapes (\040 for a space) decoded.
std::string unescape_mount_field(const char* p, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        if (p[i] == '\\' && i + 3 < len && p[i + 1] >= '0' && p[i + 1] <= '3' && p[i + 2] >= '0' &&
            p[i + 2] <= '7' && p[i + 3] >= '0' && p[i + 3] <= '7') {
            out += static_cast<char>((p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0'));
            i += 3;
        } else {
            out += p[i];
        }
    }
    return out;
}

// The space-separated fields of one line.
std::vector<std::pair<const char*, size_t>> split_fields(const char* line, size_t len) {
    std::vector<std::pair<const char*, size_t>> fields;
    size_t i = 0;
    while (i < len) {
        while (i < len && line[i] == ' ') ++i;
        size_t start = i;
        while (i < len && line[i] != ' ') ++i;
        if (i > start) fields.emplace_back(line + start, i - start);
    }
    return fields;
}

}  // namespace

bool parse_cgroup_file(const char* text, size_t len, std::string* out) {
    size_t at = 0, n = 0;
    const char* line = nullptr;
    while (next_text_line(text, len, &at, &line, &n)) {
        if (!line_starts_with(line, n, "0::/")) continue;
        size_t from = 4;  // after "0::/"
        while (from < n && line[from] == '/') ++from;
        std::string path(line + from, n - from);
        while (!path.empty() && path.back() == '/') path.pop_back();
        // A process outside this cgroup namespace shows "/../..": its cgroup
        // is not under the mount.
        std::string framed = "/" + path + "/";
        if (framed.find("/../") != std::string::npos) return false;
        *out = path.empty() ? "/" : path;
        return true;
    }
    return false;
}

bool parse_cpu_stat_usage(const char* text, size_t len, uint64_t* usec) {
    size_t at = 0, n = 0;
    const char* line = nullptr;
    while (next_text_line(text, len, &at, &line, &n)) {
        if (!line_starts_with(line, n, "usage_usec ")) continue;
        std::string value(line + 11, n - 11);
        const char* p = value.c_str();
        bool ok = false;
        uint64_t v = scan_u64(p, &ok);
        if (!ok) return false;
        *usec = v;
        return true;
    }
    return false;
}

bool parse_cgroup2_mount(const char* text, size_t len, std::string* mount, std::string* root) {
    size_t at = 0, n = 0;
    const char* line = nullptr;
    bool found = false;
    while (next_text_line(text, len, &at, &line, &n)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        auto fields = split_fields(line, n);
        size_t dash = 6;
        while (dash < fields.size() && !(fields[dash].second == 1 && fields[dash].first[0] == '-')) ++dash;
        if (dash + 1 >= fields.size() || fields[dash + 1].second != 7 ||
            std::memcmp(fields[dash + 1].first, "cgroup2", 7) != 0)
            continue;
        std::string point = unescape_mount_field(fields[4].first, fields[4].second);
        if (found && point != "/sys/fs/cgroup") continue;  // the first, unless the usual place comes later
        *mount = point;
        *root = unescape_mount_field(fields[3].first, fields[3].second);
        found = true;
        if (point == "/sys/fs/cgroup") break;
    }
    return found;
}

namespace {

// The mount's root within the hierarchy when it is not the whole of it
// (a container's bind mount): the cgroup files' paths begin with it.
std::string g_cgroup_mount_root;

// A small file read whole into a string; false when it cannot be read.
bool read_text_file(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    out->clear();
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0) break;
        out->append(buf, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Where cgroup v2 is mounted, found once; "" when it is not (said once, when
// the mount table says so: without one, nothing is known to say).
const char* cgroup_root() {
    if (g_cgroup_root) return g_cgroup_root;
    static std::string found;
    std::string text, root;
    bool have_mounts = read_text_file(std::string(g_proc_root) + "/self/mountinfo", &text);
    if (have_mounts && parse_cgroup2_mount(text.data(), text.size(), &found, &root)) {
        g_cgroup_mount_root = root == "/" ? "" : root;
    } else {
        found.clear();
        if (have_mounts) {
            std::printf("spikewatch: cgroup v2 is not mounted; bursts are not broken down by cgroup\n");
            std::fflush(stdout);
        }
    }
    g_cgroup_root = found.c_str();
    return g_cgroup_root;
}

// The file `name` of cgroup `path` ("/" the root).
std::string cgroup_file(const std::string& path, const char* name) {
    std::string dir = cgroup_root();
    if (path != "/") dir += "/" + path;
    return dir + "/" + name;
}

bool read_cgroup_usage(const std::string& path, uint64_t* usec) {
    std::string text;
    return read_text_file(cgroup_file(path, "cpu.stat"), &text) && parse_cpu_stat_usage(text.data(), text.size(), usec);
}

// The index of cgroup `path` in d, added with its ancestors when new; -1
// when the table is full.
int intern_cgroup(BurstDetails& d, const std::string& path) {
    for (size_t i = d.cgroups.size(); i-- > 0;)
        if (d.cgroups[i].path == path) return static_cast<int>(i);
    if (path != "/") {
        size_t slash = path.rfind('/');
        if (intern_cgroup(d, slash == std::string::npos ? "/" : path.substr(0, slash)) < 0) return -1;
    }
    if (static_cast<int>(d.cgroups.size()) >= kBurstCgroups) return -1;
    CgroupUsage c;
    c.path = path;
    d.cgroups.push_back(c);
    return static_cast<int>(d.cgroups.size()) - 1;
}

// The cgroup of process `pid` as the hierarchy names it (the mount's own
// root taken off), or false.
bool cgroup_of_process(int32_t pid, std::string* path) {
    char file[300], text[4096];
    std::snprintf(file, sizeof file, "%s/%d/cgroup", g_proc_root, static_cast<int>(pid));
    ssize_t n = read_whole_file_at(AT_FDCWD, file, text, sizeof text);
    if (n <= 0 || !parse_cgroup_file(text, static_cast<size_t>(n), path)) return false;
    if (g_cgroup_mount_root.empty()) return true;
    const std::string& root = g_cgroup_mount_root;  // "/lxc/c1": the file says "lxc/c1/..."
    const std::string prefix = root.substr(1);
    if (*path == prefix) {
        *path = "/";
        return true;
    }
    if (path->compare(0, prefix.size() + 1, prefix + "/") != 0) return false;
    *path = path->substr(prefix.size() + 1);
    return true;
}

// ---- Cgroups of many processes at once --------------------------------------
// At a burst's first sighting every process of the machine is new, and
// reading each one's /proc/PID/cgroup costs an open and a read under the
// kernel's cgroup lock. A machine has far fewer cgroups than processes: the
// cgroup.procs list of every cgroup gives the same membership for all of
// them. A cgroup whose subtree holds one whose list cannot be read (a
// threaded cgroup, whose processes its domain lists while /proc/PID/cgroup
// names the thread's own cgroup) vouches for none of its processes: those
// are read one by one, as every process the lists do not name.

// Where each listed process is: pid -> index in `paths`.
struct CgroupMembers {
    std::vector<std::string> paths;
    std::unordered_map<int32_t, int> of_pid;
    int dirs_left = 0;  // walk budget: more cgroups than this, and reading one by one is cheaper
};

// Whether a directory entry is a directory (a child cgroup).
bool is_subdirectory(const std::string& dir, const dirent* entry) {
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
#endif
    struct stat st;
    return stat((dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The pids of a cgroup.procs text, one a line, into `members` under path index `at`.
void take_procs_list(const std::string& text, int at, CgroupMembers* members) {
    const char* p = text.c_str();
    for (;;) {
        bool ok = false;
        uint64_t pid = scan_u64(p, &ok);
        if (!ok) return;
        if (pid > 0 && pid <= INT32_MAX) members->of_pid[static_cast<int32_t>(pid)] = at;
    }
}

// Walks cgroup `path` (its directory `dir`) and the cgroups below it; true
// when every list of the subtree was read, so that its own list vouches
// for its processes. False too when the walk ran out of budget.
bool walk_cgroup(const std::string& dir, const std::string& path, CgroupMembers* members) {
    if (--members->dirs_left < 0) return false;
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    std::vector<std::string> children;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.' || !is_subdirectory(dir, entry)) continue;
        children.emplace_back(entry->d_name);
    }
    closedir(d);
    bool whole = true;
    for (const std::string& child : children)
        whole = walk_cgroup(dir + "/" + child, path == "/" ? child : path + "/" + child, members) && whole;
    if (members->dirs_left < 0) return false;
    std::string text;
    if (!whole || !read_text_file(dir + "/cgroup.procs", &text)) return false;
    members->paths.push_back(path);
    take_procs_list(text, static_cast<int>(members->paths.size()) - 1, members);
    return true;
}

// The membership of every process the cgroups list, walked over at most
// `max_dirs` cgroups; empty when the walk gave up.
CgroupMembers list_cgroup_members(int max_dirs) {
    CgroupMembers members;
    members.dirs_left = max_dirs;
    if (!walk_cgroup(cgroup_root(), "/", &members) && members.dirs_left < 0) return CgroupMembers{};
    return members;
}

// New processes per cgroup walked, at least: with fewer, reading their
// files one by one is cheaper than the walk.
constexpr int kProcessesPerWalkedCgroup = 4;

// ---- Command lines when they are due ------------------------------------------

// e, just taken in by t, was born during the burst: all it ever used is
// credited, so its command line is read at its first sighting, before it
// exits.
bool born_during_burst(const ProcTracker& t, const TrackedProc& e) {
    return t.sightings == 1 ? e.start > t.born_after : e.start >= t.start_horizon;
}

bool gained_cpu(const TrackedProc& e) { return e.own != e.own0 || e.child != e.child0; }

void read_due_cmdline(const TrackedProc& e, ProcDetail& detail) {
    detail.cmdline_due = false;
    detail.cmdline_read = read_cmdline(e.pid, detail.cmdline) == 0;
}

// The entry of the leader of process group `pgid` (pid = pgid, in its own
// group), the youngest of that pid; -1 when none was seen.
int find_leader(const ProcTracker& t, int32_t pgid) {
    int best = -1;
    for (uint32_t s = pid_slot(t, pgid);; s = (s + 1) & t.slot_mask) {
        int32_t v = t.slots[s];
        if (v == 0) return best;
        const TrackedProc& c = t.procs[v - 1];
        if (c.pid != pgid || c.pgid != pgid) continue;
        if (best < 0 || c.start > t.procs[best].start) best = v - 1;
    }
}

// e has gained CPU, so the job it is in (as seen now) will be listed: its
// leader's command line is read while the leader is there to read.
void see_to_leader(BurstDetails& d, const ProcTracker& t, const TrackedProc& e, ProcDetail& detail) {
    if (e.pgid <= 0 || detail.leader_known_for == e.pgid) return;
    int leader = find_leader(t, e.pgid);
    if (leader < 0 || leader >= d.described) return;  // not seen yet: tried again next time
    detail.leader_known_for = e.pgid;
    ProcDetail& of_leader = d.procs[leader];
    if (of_leader.cmdline_due && t.procs[leader].last_seen == t.sightings - 1)
        read_due_cmdline(t.procs[leader], of_leader);
}

void describe_process(BurstDetails& d, const ProcTracker& t, const TrackedProc& e, ProcDetail& detail,
                      const CgroupMembers& members) {
    detail.cmdline[0] = '\0';
    detail.cmdline_read = false;
    detail.cmdline_due = false;
    detail.leader_known_for = 0;
    detail.cgroup = -1;
    // A kernel thread has no command line and stays in the root cgroup:
    // nothing to read.
    if (e.kernel_thread) {
        if (d.cgroups_known) detail.cgroup = static_cast<int16_t>(intern_cgroup(d, "/"));
        return;
    }
    detail.cmdline_due = true;
    if (born_during_burst(t, e)) read_due_cmdline(e, detail);
    if (!d.cgroups_known) return;
    auto listed = members.of_pid.find(e.pid);
    if (listed != members.of_pid.end()) {
        detail.cgroup = static_cast<int16_t>(intern_cgroup(d, members.paths[static_cast<size_t>(listed->second)]));
        return;
    }
    std::string path;
    if (cgroup_of_process(e.pid, &path)) detail.cgroup = static_cast<int16_t>(intern_cgroup(d, path));
}

// The command lines that came due in the sighting just taken in: of the
// processes that gained CPU, and of their jobs' leaders.
void read_cmdlines_now_due(BurstDetails& d, const ProcTracker& t) {
    const int latest = t.sightings - 1;
    for (int i = 0; i < d.described; ++i) {
        const TrackedProc& e = t.procs[i];
        ProcDetail& detail = d.procs[i];
        if (e.kernel_thread || e.last_seen != latest || !gained_cpu(e)) continue;
        if (detail.cmdline_due) read_due_cmdline(e, detail);
        see_to_leader(d, t, e, detail);
    }
}

}  // namespace

BurstDetails& live_details() {
    static ProcDetail procs[kTrackCapacity];
    static BurstDetails details{procs, 0, {}, false};
    return details;
}

void details_reset(BurstDetails& d) {
    d.described = 0;
    d.cgroups.clear();
    d.cgroups_known = cgroup_root()[0] != '\0';
}

void describe_new_processes(BurstDetails& d, const ProcTracker& t) {
    // At the first sighting every process is new: the lists place them.
    const int newcomers = t.count - d.described;
    CgroupMembers members;
    if (d.cgroups_known && d.described == 0 && newcomers >= kProcessesPerWalkedCgroup * 2)
        members = list_cgroup_members(newcomers / kProcessesPerWalkedCgroup);
    for (int i = d.described; i < t.count; ++i) describe_process(d, t, t.procs[i], d.procs[i], members);
    d.described = std::max(d.described, t.count);
    read_cmdlines_now_due(d, t);
    for (CgroupUsage& c : d.cgroups)
        if (!c.read0) c.read0 = read_cgroup_usage(c.path, &c.usec0);
}

void read_cgroup_usage_end(BurstDetails& d) {
    for (CgroupUsage& c : d.cgroups)
        if (c.read0) c.read1 = read_cgroup_usage(c.path, &c.usec1);
}

std::string job_label(const BurstJob& job) {
    char tail[96];
    std::snprintf(tail, sizeof tail, " (pgid %d, %d process%s)", static_cast<int>(job.pgid), job.processes,
                  job.processes == 1 ? "" : "es");
    return (job.cmdline.empty() ? job.name : job.cmdline) + tail;
}

namespace {

// A share of the burst's busy ticks in percent, within 0..100.
double share_of(double ticks, uint64_t busy) {
    if (busy == 0) return 0;
    return std::min(100.0, 100.0 * ticks / static_cast<double>(busy));
}

std::string cmdline_of(const TrackedProc& e, const BurstDetails* details, int index) {
    if (!details || index >= details->described) return shown_cmdline("", false, e.kernel_thread, worked_name(e));
    const ProcDetail& d = details->procs[index];
    return shown_cmdline(d.cmdline, d.cmdline_read, e.kernel_thread, worked_name(e));
}

// The tracker's credited entries in the order of the ranking: largest
// credit first, ties as tracker_rank offers them.
std::vector<int> credited_entries(const ProcTracker& t) {
    std::vector<std::pair<uint64_t, int>> ranked;  // credit, place in t.order
    for (int k = 0; k < t.count; ++k)
        if (t.procs[t.order[k]].credit > 0) ranked.emplace_back(t.procs[t.order[k]].credit, k);
    std::sort(ranked.begin(), ranked.end(), [](const std::pair<uint64_t, int>& a, const std::pair<uint64_t, int>& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int> out;
    out.reserve(ranked.size());
    for (const auto& r : ranked) out.push_back(t.order[r.second]);
    return out;
}

void fill_entries(Burst& b, const ProcTracker& t, const BurstDetails* details, const std::vector<int>& credited) {
    b.entries.clear();
    for (int index : credited) {
        if (static_cast<int>(b.entries.size()) >= kBurstEntries) break;
        const TrackedProc& e = t.procs[index];
        BurstEntry entry;
        entry.pid = e.pid;
        char shown[64];
        printable_name(worked_name(e), shown);
        entry.name = shown;
        entry.cmdline = cmdline_of(e, details, index);
        entry.ticks = e.credit;
        entry.pgid = e.pgid;
        if (details && details->cgroups_known && index < details->described && details->procs[index].cgroup >= 0)
            entry.cgroup = details->cgroups[static_cast<size_t>(details->procs[index].cgroup)].path;
        b.entries.push_back(std::move(entry));
    }
    b.entries_left_out = static_cast<int>(credited.size() - b.entries.size());
}

// Process groups: their members' credits summed, each process in its group
// as last seen, gone ones included. Named after the leader when it was
// seen, else after the most-credited member.
void fill_jobs(Burst& b, const ProcTracker& t, const BurstDetails* details, const std::vector<int>& credited) {
    struct Job {
        uint64_t ticks = 0;
        int processes = 0;  // credited members
        int named = -1;     // the entry the job is named after
        int leader = -1;    // its leader (pid = pgid), the youngest of that pid
    };
    std::map<int32_t, Job> jobs;
    for (int index : credited) {  // largest first: the first member is the most credited
        const TrackedProc& e = t.procs[index];
        if (e.pgid <= 0) continue;
        Job& job = jobs[e.pgid];
        job.ticks += e.credit;
        ++job.processes;
        if (job.named < 0) job.named = index;
    }
    for (int i = 0; i < t.count; ++i) {
        const TrackedProc& e = t.procs[i];
        auto it = jobs.find(e.pid);
        if (e.pgid != e.pid || it == jobs.end()) continue;
        Job& job = it->second;
        if (job.leader < 0 || t.procs[job.leader].start < e.start) job.leader = i;
    }
    for (auto& entry : jobs) {
        Job& job = entry.second;
        if (job.leader < 0) continue;
        if (t.procs[job.leader].credit == 0) ++job.processes;  // named after it, so one of them
        job.named = job.leader;
    }
    b.jobs.clear();
    for (const auto& entry : jobs) {
        const TrackedProc& e = t.procs[entry.second.named];
        BurstJob job;
        job.pgid = entry.first;
        char shown[64];
        printable_name(worked_name(e), shown);
        job.name = shown;
        job.cmdline = cmdline_of(e, details, entry.second.named);
        job.processes = entry.second.processes;
        job.ticks = entry.second.ticks;
        job.pct = share_of(static_cast<double>(job.ticks), b.busy);
        b.jobs.push_back(std::move(job));
    }
    std::stable_sort(b.jobs.begin(), b.jobs.end(),
                     [](const BurstJob& x, const BurstJob& y) { return x.ticks > y.ticks; });
}

// Each followed cgroup's CPU between its first and last reading; the ones
// that used none are left out. Ancestors come before their children on a tie.
void fill_cgroups(Burst& b, const BurstDetails* details) {
    b.cgroups.clear();
    if (!details || !details->cgroups_known) return;
    const double hz = static_cast<double>(clock_ticks_per_second());
    for (const CgroupUsage& c : details->cgroups) {
        if (!c.read0 || !c.read1 || c.usec1 <= c.usec0) continue;
        BurstCgroup out;
        out.path = c.path;
        out.cpu_s = static_cast<double>(c.usec1 - c.usec0) / 1e6;
        out.pct = share_of(out.cpu_s * hz, b.busy);
        b.cgroups.push_back(std::move(out));
    }
    std::stable_sort(b.cgroups.begin(), b.cgroups.end(),
                     [](const BurstCgroup& x, const BurstCgroup& y) { return x.cpu_s > y.cpu_s; });
}

}  // namespace

void fill_burst_story(Burst& b, const ProcTracker& t, const BurstDetails* details) {
    std::vector<int> credited = credited_entries(t);
    fill_entries(b, t, details, credited);
    fill_jobs(b, t, details, credited);
    fill_cgroups(b, details);
}

// ============================================================================
// Sampling schedule
// ============================================================================

int64_t monotonic_usec() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The next sample is one period after the one that was due, so the samples
// stay on a fixed grid and the graph's labels (half a second per sample)
// stay true. A loop that fell a whole period behind (a suspended process)
// does not make up the missed samples: the next one is a period from now.
int64_t next_sample_due(int64_t due_usec, int64_t now_usec) {
    const int64_t next = due_usec + kSamplePeriodUsec;
    return next > now_usec ? next : now_usec + kSamplePeriodUsec;
}

// A sample that is due comes before any queued event, so a stream of input
// never postpones it; otherwise events are taken while there are any, and
// then the loop sleeps until input arrives or the sample is due.
LoopStep next_loop_step(int64_t now_usec, int64_t due_usec, bool event_queued) {
    if (now_usec >= due_usec) return LoopStep::Sample;
    return event_queued ? LoopStep::TakeEvent : LoopStep::Wait;
}

void schedule_next_sample_from_now() { g_sample_due = monotonic_usec() + kSamplePeriodUsec; }

bool sampling_paused(int64_t last_usec, int64_t now_usec) {
    return now_usec - last_usec > kPauseSamplePeriods * kSamplePeriodUsec;
}

// ============================================================================
// Burst detection and records
// ============================================================================

std::string clock_text(int32_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

double threshold_from_text(const char* text) {
    double t = std::atof(text);
    if (std::isnan(t)) t = 0;  // "nan" converts, but is no number to compare with
    if (t < 0) t = 0;
    if (t > 100) t = 100;
    return t;
}

std::string format_burst_line(const char* start, double duration, double peak, const Top* top, int n) {
    char buf[1024];
    size_t used = 0;
    auto append = [&](int written) {
        if (written > 0) used = std::min(sizeof buf - 1, used + static_cast<size_t>(written));
    };
    append(std::snprintf(buf, sizeof buf, "BURST start=%s duration=%.1fs peak=%.1f%% top:", start,
                         duration, peak));
    for (int i = 0; i < n; ++i) {
        if (top[i].delta == 0) continue;
        char shown[64];
        printable_name(top[i].name, shown);
        append(std::snprintf(buf + used, sizeof buf - used, " %s(%d)+%lluticks", shown, top[i].pid,
                             static_cast<unsigned long long>(top[i].delta)));
    }
    if (n == 0 || top[0].delta == 0)
        append(std::snprintf(buf + used, sizeof buf - used, " (no process delta captured)"));
    return std::string(buf, used);
}

void log_burst(const char* start, double duration, double peak, const Top* top, int n) {
    std::string line = format_burst_line(start, duration, peak, top, n);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void (*g_burst_sink)(const Burst&) = nullptr;

void publish_burst(const Burst& b) {
    if (g_burst_sink) g_burst_sink(b);
}

Burst make_burst(const char* start, double duration, double peak, const Top* top, int n, uint64_t busy) {
    Burst b{};
    b.busy = busy;
    b.start = start;
    b.duration = duration;
    b.peak = peak;
    b.ntop = std::max(0, std::min(n, kTopCount));
    std::copy(top, top + b.ntop, b.top);
    return b;
}

void record_burst(const Burst& b) {
    g_bursts.push_back(b);
    log_burst(b.start.c_str(), b.duration, b.peak, b.top, b.ntop);
    publish_burst(b);
}

void record_burst(const char* start, double duration, double peak, const Top* top, int n, uint64_t busy) {
    record_burst(make_burst(start, duration, peak, top, n, busy));
}

unsigned burst_step(BurstState& state, double usage, double threshold) {
    bool at_or_above = usage >= threshold;  // false for NaN on either side
    if (!state.open) {
        if (!at_or_above) return kBurstNone;
        state.open = true;
        state.peak = usage;
        return kBurstOpened;
    }
    unsigned events = kBurstNone;
    if (usage > state.peak) {
        state.peak = usage;
        events |= kBurstPeakRaised;
    }
    if (!at_or_above) {
        state.open = false;
        events |= kBurstClosed;
    }
    return events;
}

unsigned burst_end(BurstState& state) {
    if (!state.open) return kBurstNone;
    state.open = false;
    return kBurstClosed;
}

double usage_between(uint64_t idle0, uint64_t total0, uint64_t idle1, uint64_t total1) {
    // Counters may go backwards (iowait can); such a difference counts as 0
    // instead of wrapping around.
    double dtotal = static_cast<double>(gain(total1, total0));
    double didle = static_cast<double>(gain(idle1, idle0));
    if (dtotal == 0) return 0;
    double usage = (1.0 - didle / dtotal) * 100.0;
    return std::max(0.0, std::min(usage, 100.0));
}

namespace {

int64_t wall_clock_seconds() { return static_cast<int64_t>(time(nullptr)); }

int64_t monotonic_clock_seconds() { return monotonic_usec() / 1000000; }

}  // namespace

BurstClock& burst_clock() {
    static BurstClock clock{wall_clock_seconds, monotonic_clock_seconds};
    return clock;
}

namespace {

// The burst in progress as the rule sees it, and the one place that writes
// it back: g_in_burst and g_burst_peak always show the rule's state.
BurstState live_burst() { return {g_in_burst, g_burst_peak}; }

void keep_live_burst(const BurstState& state) {
    g_in_burst = state.open;
    g_burst_peak = state.peak;
}

// Usage in percent between the previous reading and this one; 0 without a
// baseline.
double usage_since_previous(uint64_t idle, uint64_t total) {
    if (!g_baseline_ok) return 0;
    return usage_between(g_prev_idle, g_prev_tot, idle, total);
}

// When the latest sample and the one before it were taken, in ticks after
// boot (UINT64_MAX: not known): a process of a burst's first sighting that
// started after the sample before it was born inside the burst.
uint64_t g_boot_latest = UINT64_MAX, g_boot_before = UINT64_MAX;
// The machine's busy ticks (total - idle) at the reading of the sample that
// opened the burst in progress, right before its first sighting.
uint64_t g_burst_busy0 = 0;
bool g_burst_busy_known = false;
// The open burst's wall-clock start and the threshold it opened against.
int64_t g_burst_epoch = 0;
double g_burst_threshold = 0;
// The open burst's first and latest sample in g_hist_usage.
long g_burst_first_sample = -1, g_burst_last_sample = -1;

// Index in g_hist_usage of the sample just taken.
long newest_sample() { return static_cast<long>(g_hist_usage.size()) - 1; }

// Notes the time of a sample, read once per sample.
void note_sample_time() {
    g_boot_before = g_boot_latest;
    if (read_boot_ticks(&g_boot_latest) != 0) g_boot_latest = UINT64_MAX;
}

// Before the readings of a new sample replace those of the last one.
void note_sample_reading() { note_sample_time(); }

// Live watching (re)starts from its first reading: nothing before it counts.
void note_baseline_reading() {
    g_boot_latest = UINT64_MAX;
    note_sample_time();
}

// The buffer every sighting of a burst is read into: as many processes as
// the tracker holds.
Proc g_sighting[kTrackCapacity];

// The forks since boot as this sample's /proc/stat gave them; a sample that
// did not read them (kForksUnknown) makes its sighting list the directory.
uint64_t g_sample_forks = kForksUnknown;

// A sighting of the processes now, taken into the live tracker. The last
// one of a burst reads every process. The newcomers' cgroups are read
// once, now, and the command lines that came due.
void sight_processes(uint64_t forks, bool last = false) {
    ProcTracker& t = live_tracker();
    tracker_observe(t, g_sighting, sight_procs(g_sighting, kTrackCapacity, forks, last));
    describe_new_processes(live_details(), t);
}

// What the credits can cover, the share's denominator, up to the reading
// (idle, total): the machine's busy ticks from the burst's first sighting,
// plus what the processes born inside the opening sample used before the
// first sighting (credited whole). The opening sample's other ticks are left
// out: they belong to processes that were running before and cannot be
// credited. 0 when a reading is missing.
uint64_t busy_ticks_since_burst(uint64_t idle, uint64_t total) {
    if (!g_burst_busy_known || total < idle) return 0;
    return gain(total - idle, g_burst_busy0) + live_tracker().born_inside_ticks;
}

// The same up to now.
uint64_t burst_busy_ticks() {
    uint64_t idle = 0, total = 0;
    if (read_cpu_total(&idle, &total) != 0) return 0;
    return busy_ticks_since_burst(idle, total);
}

// When the last sample was taken, on the burst clock (whole seconds).
int64_t g_last_sample_s = 0;

// The wall clock now as seconds after local midnight: a sample's time, and
// the start of the burst it opens.
int32_t seconds_after_midnight() {
    time_t now = static_cast<time_t>(burst_clock().wall_seconds());
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// A burst the rule has just opened: its start text (its first sample's
// wall-clock time) and start (monotonic clock), the first sighting of the
// processes, the start line.
void begin_burst(double usage, uint64_t forks) {
    time_t now = static_cast<time_t>(burst_clock().wall_seconds());
    std::snprintf(g_burst_start, sizeof g_burst_start, "%s", clock_text(g_hist_time.back()).c_str());
    g_burst_t0 = burst_clock().monotonic_seconds();
    g_burst_epoch = static_cast<int64_t>(now);
    g_burst_busy_known = g_baseline_ok && g_prev_tot >= g_prev_idle;
    g_burst_busy0 = g_burst_busy_known ? g_prev_tot - g_prev_idle : 0;
    g_burst_first_sample = newest_sample();
    tracker_reset(live_tracker(), g_boot_before);  // the first sighting follows
    details_reset(live_details());
    end_sightings();
    sight_processes(forks);
    std::printf("burst started at %s (usage %.1f%%)\n", g_burst_start, usage);
    std::fflush(stdout);
}

// A burst that has just closed: the last sighting of the processes, then
// its record and report line. Its length is measured on the monotonic
// clock, in whole seconds as the start text counts them. A burst closed
// `at_last_sample` ends at the last sample taken: sampling paused since, so
// neither the processes nor the clock now tell anything of the burst.
// `forks`: this sample's, when it read them.
void finish_burst(double peak, bool at_last_sample = false, uint64_t forks = kForksUnknown) {
    // The cgroups' counters now would hold the pause too: such a burst
    // names no cgroup.
    if (!at_last_sample) {
        sight_processes(forks, true);
        read_cgroup_usage_end(live_details());
    }
    end_sightings();  // every kept descriptor closes with the burst
    uint64_t busy = at_last_sample ? busy_ticks_since_burst(g_prev_idle, g_prev_tot) : burst_busy_ticks();
    Top ranking[kTopCount];
    int count = tracker_rank(live_tracker(), ranking);
    int64_t end = at_last_sample ? g_last_sample_s : burst_clock().monotonic_seconds();
    double duration = static_cast<double>(end - g_burst_t0);
    Burst b = make_burst(g_burst_start, duration, peak, ranking, count, busy);
    b.start_epoch = g_burst_epoch;
    b.threshold = g_burst_threshold;
    b.source = "live";
    b.first_sample = g_burst_first_sample;
    b.last_sample = g_burst_last_sample;
    fill_burst_story(b, live_tracker(), &live_details());
    record_burst(b);
}

}  // namespace

void close_burst_now() {
    BurstState burst = live_burst();
    if (!burst_end(burst)) return;
    keep_live_burst(burst);
    finish_burst(burst.peak);
}

unsigned take_sample(double usage, double threshold) {
    g_last_sample_s = burst_clock().monotonic_seconds();
    g_last_usage = usage;
    if (usage > g_run_peak) g_run_peak = usage;
    g_hist_usage.push_back(usage);
    g_hist_time.push_back(seconds_after_midnight());
    ++g_sample_count;
    const uint64_t forks = g_sample_forks;  // this sample's, if sample_live read them
    g_sample_forks = kForksUnknown;

    BurstState burst = live_burst();
    unsigned events = burst_step(burst, usage, threshold);
    keep_live_burst(burst);
    if (burst.open) g_burst_last_sample = newest_sample();
    if (events & kBurstOpened) {
        g_burst_threshold = threshold;
        begin_burst(usage, forks);  // the burst's first sighting
    }
    if (events & kBurstClosed)
        finish_burst(burst.peak, false, forks);  // its last sighting
    else if (burst.open && !(events & kBurstOpened))
        sight_processes(forks);
    return events;
}

namespace {

// Whether the shortage of the current run of skipped samples was reported.
bool g_shortage_said = false;

// A sample skipped for a passing shortage: said once, until a sample is
// taken again, so that a lasting shortage does not flood standard error.
void report_shortage(int error) {
    if (g_shortage_said) return;
    g_shortage_said = true;
    std::fprintf(stderr, "spikewatch: skipping samples: cannot read /proc/stat now, %s\n", shortage_text(error));
    std::fflush(stderr);
}

// The first reading after a pause in sampling: an open burst ends at the
// last sample taken before it (what came between is unknown), and this
// reading starts the detector afresh as the baseline of the next sample.
unsigned resume_after_pause(uint64_t idle, uint64_t total, int64_t paused_usec) {
    unsigned events = kBurstNone;
    BurstState burst = live_burst();
    if (burst_end(burst)) {
        keep_live_burst(burst);
        finish_burst(burst.peak, true);
        events = kBurstClosed;
    }
    std::fprintf(stderr, "spikewatch: sampling paused for %.0f s\n", static_cast<double>(paused_usec) / 1e6);
    std::fflush(stderr);
    g_prev_idle = idle;
    g_prev_tot = total;
    g_baseline_ok = true;
    note_baseline_reading();
    return events;
}

}  // namespace

SampleOutcome sample_live(double threshold) { return sample_live_at(threshold, monotonic_usec()); }

SampleOutcome sample_live_at(double threshold, int64_t now_usec) {
    SampleOutcome outcome;
    if (!g_tracking) return outcome;
    uint64_t idle, total, forks;
    int error = 0;
    if (read_cpu_stat(&idle, &total, &forks, &error) != 0) {
        if (is_passing_shortage(error)) {
            report_shortage(error);
            outcome.skipped = true;
            return outcome;
        }
        std::printf("spikewatch: lost /proc/stat; stopping\n");
        std::fflush(stdout);
        g_tracking = false;
        close_burst_now();
        outcome.stat_lost = true;
        return outcome;
    }
    g_shortage_said = false;
    const int64_t since_last = now_usec - g_last_sample_usec;
    const bool paused = sampling_paused(g_last_sample_usec, now_usec);
    g_last_sample_usec = now_usec;
    if (paused) {
        outcome.paused = true;
        outcome.events = resume_after_pause(idle, total, since_last);
        return outcome;
    }
    double usage = usage_since_previous(idle, total);
    note_sample_reading();
    g_prev_idle = idle;
    g_prev_tot = total;
    g_baseline_ok = true;
    g_sample_forks = forks;
    outcome.events = take_sample(usage, threshold);
    return outcome;
}

// ============================================================================
// Run modes
// ============================================================================

namespace {

void reset_run() {
    g_hist_usage.clear();
    g_hist_time.clear();
    g_bursts.clear();
    g_sample_count = 0;
    g_last_usage = 0;
    g_run_peak = 0;
    keep_live_burst(BurstState{});  // a burst in progress is dropped unrecorded
    g_burst_start[0] = '\0';
}

}  // namespace

bool start_live_run(double threshold) {
    close_burst_now();  // a restart reports the burst in progress first
    reset_run();
    if (read_cpu_total(&g_prev_idle, &g_prev_tot) != 0) {
        std::printf("spikewatch: /proc/stat unreadable; nothing to graph\n");
        std::fflush(stdout);
        g_tracking = false;
        g_baseline_ok = false;
        return false;
    }
    g_baseline_ok = true;
    note_baseline_reading();
    g_last_sample_usec = monotonic_usec();
    g_shortage_said = false;
    std::printf("spikewatch: watching for usage >= %.0f%%, sampling every %.1fs (Ctrl-C to stop)\n",
                threshold, static_cast<double>(kSamplePeriodUsec) / 1e6);
    std::fflush(stdout);
    g_live = true;
    g_tracking = true;
    schedule_next_sample_from_now();
    return true;
}

std::string stop_live_run() {
    if (!g_tracking) return {};
    g_tracking = false;
    close_burst_now();
    char message[1024];
    std::snprintf(message, sizeof message, "spikewatch: stopped after %ld samples; %ld bursts detected, peak %.1f%%",
                  static_cast<long>(g_sample_count), static_cast<long>(g_bursts.size()), g_run_peak);
    std::printf("%s\n", message);
    std::fflush(stdout);
    return message;
}

namespace {

// The built-in example: its samples and, per burst, the processes at its
// start and end.
constexpr int kExampleSamples = 12;
const double kExampleUsage[kExampleSamples] = {10, 95, 96, 20, 30, 85, 90, 88, 15, 92, 97, 25};
const Proc kExampleStart[3][3] = {
    {{100, "mockproc", 1000}, {200, "otherproc", 500}, {300, "idleproc", 100}},
    {{100, "mockproc", 2000}, {200, "otherproc", 300}, {300, "idleproc", 50}},
    {{100, "mockproc", 500}, {200, "otherproc", 100}, {300, "idleproc", 20}},
};
const Proc kExampleEnd[3][3] = {
    {{100, "mockproc", 5000}, {200, "otherproc", 600}, {300, "idleproc", 110}},
    {{100, "mockproc", 4500}, {200, "otherproc", 1100}, {300, "idleproc", 100}},
    {{100, "mockproc", 6500}, {200, "otherproc", 400}, {300, "idleproc", 40}},
};

// The built-in data's own tracker.
ProcTracker& example_tracker() {
    static TrackerStorage<16> storage;
    return storage.tracker;
}

// Ranks one burst of the built-in data: its start and end snapshots taken
// into a tracker of their own, as live sightings are.
int rank_example(int index, Top* ranking) {
    ProcTracker& t = example_tracker();
    tracker_reset(t);
    tracker_observe(t, kExampleStart[index], 3);
    tracker_observe(t, kExampleEnd[index], 3);
    return tracker_rank(t, ranking);
}

// A burst of the built-in data with its story: the ranked processes under
// their names (the data has no command lines, groups or cgroups), dated
// `epoch`.
Burst example_burst(const char* start, double duration, double peak, int index, double threshold, int64_t epoch,
                    const char* source) {
    Top ranking[kTopCount];
    int count = rank_example(index, ranking);
    Burst b = make_burst(start, duration, peak, ranking, count, 0);
    b.start_epoch = epoch;
    b.threshold = threshold;
    b.source = source;
    fill_burst_story(b, example_tracker(), nullptr);
    return b;
}

}  // namespace

double play_example(const double* usage, int n, double threshold) {
    BurstState burst;
    char start[32] = "";
    double start_time = 0, max_usage = 0;
    int index = 0;  // which kExampleStart / kExampleEnd pair ranks the next burst
    long first_sample = -1, last_sample = -1;  // the open burst's samples in g_hist_usage
    auto close = [&](double now, double peak) {
        // The example's clock starts at the epoch.
        Burst b = example_burst(start, now - start_time, peak, index, threshold, static_cast<int64_t>(start_time),
                                "example");
        b.first_sample = first_sample;
        b.last_sample = last_sample;
        record_burst(b);
        index = std::min(index + 1, 2);
    };
    for (int i = 1; i <= n; ++i) {
        double u = usage[i - 1];
        double t = 0.5 * i;
        g_hist_usage.push_back(u);
        g_hist_time.push_back(static_cast<int32_t>(t));
        ++g_sample_count;
        max_usage = std::max(max_usage, u);
        unsigned events = burst_step(burst, u, threshold);
        if (burst.open) last_sample = static_cast<long>(g_hist_usage.size()) - 1;
        if (events & kBurstOpened) {
            first_sample = last_sample;
            std::snprintf(start, sizeof start, "%s", clock_text(static_cast<int32_t>(t)).c_str());
            std::printf("burst started at %s (usage %.1f%%)\n", start, u);
            std::fflush(stdout);
            start_time = t;
        }
        if (events & kBurstClosed) close(t, burst.peak);
    }
    if (burst.open) close(0.5 * n, burst.peak);
    return max_usage;
}

void load_example() {
    close_burst_now();  // the example replaces the run: its open burst is reported first
    g_tracking = false;
    g_live = false;
    reset_run();
    std::printf("example: starting synthetic burst sequence (%d samples, threshold %d%%)\n", kExampleSamples,
                kDefaultThreshold);
    std::fflush(stdout);
    double max_usage = play_example(kExampleUsage, kExampleSamples, kDefaultThreshold);
    g_run_peak = max_usage;
    std::printf("example: ok (%d samples, %d bursts, peak %.1f%%)\n", kExampleSamples,
                static_cast<int>(g_bursts.size()), max_usage);
    std::fflush(stdout);
}

int selftest_walk(const double* usage, int n, double threshold, double* last_peak, bool* open_at_end) {
    BurstState burst;
    int bursts = 0;
    *last_peak = 0;
    for (int i = 0; i < n; ++i) {
        if (!(burst_step(burst, usage[i], threshold) & kBurstClosed)) continue;
        ++bursts;
        *last_peak = burst.peak;
        Burst b = example_burst("00:00:00", 1.0, burst.peak, 0, threshold, 0, "selftest");
        log_burst(b.start.c_str(), b.duration, b.peak, b.top, b.ntop);
        publish_burst(b);
        if (b.ntop < 1 || std::strcmp(b.top[0].name, "mockproc") != 0 || b.top[0].delta != 4000) {
            std::printf("selftest: FAIL (top proc should be mockproc +4000 ticks, got %s +%llu)\n",
                        b.ntop < 1 ? "(none)" : b.top[0].name,
                        b.ntop < 1 ? 0ULL : static_cast<unsigned long long>(b.top[0].delta));
            return -1;
        }
    }
    *open_at_end = burst.open;
    return bursts;
}

namespace {

// The synthetic half of the self-test: the burst rule over 10, 95, 96, 20
// with threshold 80 must find one burst with peak 96.0 whose ranking puts
// mockproc first with 4000 ticks. Prints the failure and returns 1.
int selftest_synthetic() {
    const double samples[4] = {10, 95, 96, 20};
    double last_peak = 0;
    bool open = false;
    int bursts = selftest_walk(samples, 4, kDefaultThreshold, &last_peak, &open);
    if (bursts < 0) return 1;
    if (bursts != 1 || last_peak != 96.0) {
        std::printf("selftest: FAIL (expected 1 burst, peak 96.0; got %d bursts, peak %.1f)\n", bursts, last_peak);
        return 1;
    }
    return 0;
}

}  // namespace

int selftest() {
    if (selftest_synthetic() != 0) return 1;
    uint64_t idle0, total0, idle1, total1;
    if (read_cpu_total(&idle0, &total0) != 0) {
        std::printf("selftest: FAIL (cannot read /proc/stat)\n");
        return 1;
    }
    usleep(200000);
    if (read_cpu_total(&idle1, &total1) != 0) {
        std::printf("selftest: FAIL (cannot read /proc/stat)\n");
        return 1;
    }
    static Proc snapshot[kTrackCapacity];  // as many as live watching reads
    int n = snapshot_procs(snapshot, kTrackCapacity);
    if (n <= 0) {
        std::printf("selftest: FAIL (no processes snapshotted)\n");
        return 1;
    }
    double usage = usage_between(idle0, total0, idle1, total1);
    std::printf("selftest: live sample usage=%.1f%%, %d processes snapshotted\n", usage, n);
    std::printf("selftest: ok (synthetic burst detected: 1 burst, peak 96.0%%, top mockproc +4000 ticks; live "
                "sampling works)\n");
    return 0;
}

// ============================================================================
// The program's icon
// ============================================================================

namespace {

// The icon in unit coordinates: a usage trace that spikes through a dashed
// threshold line, on a dark tile. The part of the trace above the line is
// red, the rest green, as a burst stands out in the graph.
struct IconPoint {
    double x, y;
};
constexpr IconPoint kIconTrace[] = {{0.08, 0.80}, {0.26, 0.73}, {0.38, 0.79}, {0.50, 0.14},
                                    {0.62, 0.79}, {0.75, 0.69}, {0.92, 0.75}};
constexpr double kIconThresholdY = 0.38;
constexpr double kIconTraceHalfWidth = 0.045;
constexpr uint32_t kIconTop = 0x2e3650, kIconBottom = 0x1a1e2c;
constexpr uint32_t kIconCalm = 0x56d364, kIconBurst = 0xff5b5b, kIconLine = 0xf0b429;

double distance_to_segment(double px, double py, IconPoint a, IconPoint b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    double ex = px - (a.x + t * dx), ey = py - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

uint32_t blend(uint32_t from, uint32_t to, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double a = (from >> shift) & 0xff, b = (to >> shift) & 0xff;
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

// The colour at one point of the unit square.
uint32_t icon_colour_at(double x, double y, double threshold_half_height) {
    double nearest = 1e9;
    for (size_t i = 0; i + 1 < sizeof kIconTrace / sizeof kIconTrace[0]; ++i)
        nearest = std::min(nearest, distance_to_segment(x, y, kIconTrace[i], kIconTrace[i + 1]));
    if (nearest <= kIconTraceHalfWidth) return y < kIconThresholdY ? kIconBurst : kIconCalm;
    bool dash = static_cast<int>(x * 10) % 2 == 0;
    if (dash && x > 0.05 && x < 0.95 && std::fabs(y - kIconThresholdY) <= threshold_half_height) return kIconLine;
    return blend(kIconTop, kIconBottom, y);
}

}  // namespace

void paint_spikewatch_icon(int size, uint32_t* argb) {
    constexpr int kSub = 4;  // 4 x 4 samples per pixel smooth the edges
    // The threshold line stays at least one pixel high at 16 pixels.
    const double line_half = std::max(0.5 / size, 0.025);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    uint32_t c = icon_colour_at((px + (sx + 0.5) / kSub) / size, (py + (sy + 0.5) / kSub) / size,
                                                line_half);
                    r += (c >> 16) & 0xff;
                    g += (c >> 8) & 0xff;
                    b += c & 0xff;
                }
            }
            const double n = kSub * kSub;
            argb[py * size + px] = 0xff000000u | static_cast<uint32_t>(std::lround(r / n)) << 16 |
                                   static_cast<uint32_t>(std::lround(g / n)) << 8 |
                                   static_cast<uint32_t>(std::lround(b / n));
        }
    }
}

#ifndef SPIKEWATCH_CORE_ONLY
// ############################################################################
// The window half: the widgets, the view, input and the main loop. It calls
// the core above and shows what it did.
// ############################################################################

// ============================================================================
// Window constants and the main window's state
// ============================================================================

namespace {

const char* const kWindowTitle = "spikewatch - fernkit";
// WM_CLASS; the desktop entry's StartupWMClass names the class.
const char* const kWindowResName = "spikewatch";
const char* const kWindowResClass = "Spikewatch";
constexpr int kDefaultX = 20, kDefaultY = 20;
constexpr int kDefaultWidth = 960, kDefaultHeight = 680;
constexpr int kBorderWidth = 1;
constexpr size_t kPlottedSamples = 120;  // newest samples shown in the graph
const char* const kStyleFont = "-misc-fixed-medium-r-normal--13-*";

MainWindow g_main;

}  // namespace

MainWindow& main_window() { return g_main; }

// The names the window half reaches its state by, each a member of g_main.
Display*& g_display = g_main.display;
Window& g_window = g_main.window;
GC& g_gc = g_main.gc;
const TnTheme*& g_theme = g_main.theme;
SStyle_Manager*& g_styles = g_main.styles;
int& g_window_width = g_main.width;
int& g_window_height = g_main.height;
GtkLabel*& g_title_label = g_main.title_label;
GtkLabel*& g_status_label = g_main.status_label;
GtkLabel*& g_info_label = g_main.info_label;
XGraph*& g_graph = g_main.graph;
TListView*& g_table = g_main.table;
GtkLabel*& g_threshold_label = g_main.threshold_label;
GtkEntry*& g_threshold_entry = g_main.threshold_entry;
GtkLabel*& g_top_label = g_main.top_label;
GtkEntry*& g_top_entry = g_main.top_entry;
GtkButton*& g_refresh_button = g_main.refresh_button;
GtkButton*& g_stop_button = g_main.stop_button;
GtkButton*& g_example_button = g_main.example_button;
GtkButton*& g_selftest_button = g_main.selftest_button;
GtkLabel*& g_summary_label = g_main.summary_label;
TDetailView*& g_burst_detail = g_main.burst_detail;
GtkEntry*& g_focused_entry = g_main.focused_entry;
double& g_threshold = g_main.threshold;

namespace {

std::string& g_stop_message = g_main.stop_message;
Window& g_pointer_area = g_main.pointer_area;  // 0: the main window takes every motion
TablePosition& g_table_position = g_main.table_position;
size_t& g_table_limit = g_main.table_limit;
int& g_table_placed_top = g_main.table_placed_top;
size_t& g_plotted_first = g_main.plotted_first;
bool*& g_focus_owner = g_main.focus.owner;
bool& g_focus_window_is_ours = g_main.focus.window_is_ours;
bool& g_keys_to_focus_window = g_main.focus.keys_to_focus_window;
bool& g_pointer_focus = g_main.focus.pointer_focus;
bool& g_pointer_inside = g_main.focus.pointer_inside;

}  // namespace

// ============================================================================
// Main window: widgets and layout
// ============================================================================

namespace {

constexpr int kTableTop = 300;
constexpr int kTableX = 20, kTableWidth = 920, kTableHeight = 230;
// The graph's box; the main loop's pointer area lies over the same place.
constexpr int kGraphX = 20, kGraphY = 100, kGraphWidth = 920, kGraphHeight = 190;

template <class Widget>
Widget* make_widget(int x, int y, int w, int h) {
    return new Widget(g_display, DefaultScreen(g_display), g_window, g_gc, g_styles, x, y, w, h);
}

GtkLabel* make_label(int x, int y, int w, int h, const char* text) {
    GtkLabel* label = make_widget<GtkLabel>(x, y, w, h);
    if (g_theme) label->highlight = tn_srgb(g_theme->surface);
    set_label_text(label, text);
    return label;
}

GtkEntry* make_entry(int x, const char* text) {
    GtkEntry* entry = make_widget<GtkEntry>(x, 545, 60, 34);
    if (g_theme) entry->bg = tn_srgb(g_theme->surface);
    entry->set_text(text);
    entry->placeholder = "";
    return entry;
}

GtkButton* make_button(int x, int w, const char* caption, std::function<void()> action) {
    GtkButton* button = make_widget<GtkButton>(x, 545, w, 34);
    button->text = caption;
    button->on_click = std::move(action);
    return button;
}

void add_table_columns(TListView* table) {
    table->columns.clear();
    table->add_column("START", 110);
    table->add_column("DUR(s)", 80);
    table->add_column("PEAK%", 90);
    table->add_column("TOP", 640);
}

XGraph* make_graph() {
    XGraph* graph = make_widget<XGraph>(kGraphX, kGraphY, kGraphWidth, kGraphHeight);
    graph->shadow_room = kTableTop - graph->y2;  // the table's frame would cut the shadow off
    if (g_theme) {
        graph->bg = tn_srgb(g_theme->bg);
        graph->grid = tn_srgb(g_theme->border);
        graph->axis = tn_srgb(g_theme->muted);
    }
    graph->series.clear();
    graph->view_start = 0;
    graph->view_span = 0;
    return graph;
}

void remember_table_position();
void remember_table_scroll();
void commit_top_rows();
void restore_threshold_text();
void table_selection_changed();

TListView* make_table() {
    TListView* table = make_widget<TListView>(kTableX, kTableTop, kTableWidth, kTableHeight);
    if (g_theme) {
        table->bg = tn_srgb(g_theme->surface);
        table->selection = tn_srgb(g_theme->selection);
        table->grid = tn_srgb(g_theme->border);
        table->insensitive_fg = tn_srgb(g_theme->fg);
    }
    add_table_columns(table);
    table->on_select = table_selection_changed;
    table->on_scroll = remember_table_scroll;
    return table;
}

// The burst detail view lies over the table, hidden until a burst is opened.
TDetailView* make_burst_detail() {
    TDetailView* view = make_widget<TDetailView>(kTableX, kTableTop, kTableWidth, kTableHeight);
    view->visible = false;
    return view;
}

// Every widget of the main window, painted in this order.
template <class Fn>
void for_each_widget(Fn fn) {
    fn(g_title_label);
    fn(g_status_label);
    fn(g_info_label);
    fn(g_graph);
    fn(g_table);
    fn(g_burst_detail);  // over the table
    fn(g_threshold_label);
    fn(g_threshold_entry);
    fn(g_top_label);
    fn(g_top_entry);
    fn(g_refresh_button);
    fn(g_stop_button);
    fn(g_example_button);
    fn(g_selftest_button);
    fn(g_summary_label);
}

// The buttons in the order they are offered input.
GtkButton* const* buttons() {
    static GtkButton* order[4];
    order[0] = g_refresh_button;
    order[1] = g_stop_button;
    order[2] = g_example_button;
    order[3] = g_selftest_button;
    return order;
}

// The fourteen widgets, their texts and colours, and the focus's start on
// the threshold entry.
void build_widgets() {
    g_title_label = make_label(20, 12, 920, 26, "spikewatch -- CPU burst detector with process attribution");
    g_status_label = make_label(20, 40, 920, 26, "starting live watch...");
    g_info_label = make_label(20, 68, 920, 26, "");
    g_graph = make_graph();
    g_table = make_table();
    g_burst_detail = make_burst_detail();
    g_threshold_label = make_label(20, 545, 85, 34, "Threshold%:");
    g_threshold_entry = make_entry(105, std::to_string(kDefaultThreshold).c_str());
    g_threshold_entry->on_activate = commit_threshold;
    g_threshold_entry->on_cancel = restore_threshold_text;
    commit_threshold();
    g_focused_entry = g_threshold_entry;
    g_top_label = make_label(175, 545, 45, 34, "Top:");
    g_top_entry = make_entry(220, std::to_string(kDefaultTableRows).c_str());
    g_top_entry->on_activate = commit_top_rows;
    g_refresh_button = make_button(300, 100, "Refresh", do_track);
    g_stop_button = make_button(410, 80, "Stop", do_stop);
    g_example_button = make_button(500, 180, "Show example data", do_example);
    g_selftest_button = make_button(690, 165, "Run selftest", run_selftest_action);
    g_summary_label = make_label(20, 600, 920, 28, "");
}

}  // namespace

// ============================================================================
// Samples and run modes on screen
// ============================================================================
// The core's results shown: the status texts, the view and the frame after
// a sample (tick) and after each button's run mode.

double threshold_from_entry() {
    return g_threshold_entry ? threshold_from_text(g_threshold_entry->text.c_str()) : kDefaultThreshold;
}

std::string threshold_text(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", t);
    return buf;
}

void commit_threshold() {
    g_threshold = threshold_from_entry();
    if (!g_threshold_entry) return;
    g_threshold_entry->set_text(threshold_text(g_threshold));
    g_threshold_entry->pending = false;
}

namespace {

void set_status_peak(double peak) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "BURST in progress (peak %.1f%%)", peak);
    set_status_text(buf);
}

}  // namespace

void show_sample(const SampleOutcome& outcome) {
    if (outcome.stat_lost) {
        set_status_text("/proc/stat went away");
        set_info_label();  // counts the burst the loss closed
        refresh_view();
        want_frame(FrameNeed::kWhole);
        return;
    }
    if (outcome.events & kBurstClosed) set_status_text("watching live...");
    if (g_in_burst) set_status_peak(g_burst_peak);  // whatever an action wrote there meanwhile
    // After detection, so that a burst closed by this sample is counted.
    set_info_label();
    refresh_view();
    // A sample changes the graph and the texts; the controls stay as shown.
    want_frame(FrameNeed::kChanges);
}

void tick() {
    if (!g_tracking) return;
    show_sample(sample_live(g_threshold));
}

void do_track() {
    follow_newest_bursts();
    show_whole_history();
    g_stop_message.clear();
    bool watching = start_live_run(g_threshold);
    set_status_text(watching ? "watching live..." : "/proc/stat not available");
    set_info_label();  // also when the start failed: the run before this one is gone
    refresh_view();
    want_frame(FrameNeed::kWhole);
}

void do_stop() {
    std::string message = stop_live_run();
    if (message.empty()) return;
    g_stop_message = message;
    refresh_view();
    set_info_label();
    set_status_text("stopped");
    want_frame(FrameNeed::kWhole);
}

void do_example() {
    follow_newest_bursts();
    show_whole_history();
    g_stop_message.clear();
    load_example();
    set_status_text("mock data (12 samples, 3 bursts)");
    set_info_label();
    refresh_view();
    want_frame(FrameNeed::kWhole);
}

void run_selftest_action() {
    int result = selftest();
    std::fflush(stdout);
    set_status_text(result == 0 ? "selftest: PASS" : "selftest: FAIL (see stdout)");
    want_frame(FrameNeed::kWhole);
}

// ============================================================================
// View refresh and status texts
// ============================================================================

void set_label_text(GtkLabel* label, const std::string& text) {
    if (!label) return;
    label->text = text;
    label->sel_start = -1;
    label->sel_end = -1;
}

void set_status_text(const std::string& text) { set_label_text(g_status_label, text); }

void set_summary_text(const std::string& text) { set_label_text(g_summary_label, text); }

namespace {

// The example data is detected with the default threshold, so that is what
// it shows.
double shown_threshold() { return g_live ? g_threshold : kDefaultThreshold; }

// Time label of the sample with history index k: its nominal time,
// (k + 1) x 0.5 s.
std::string sample_label(size_t k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0fs", static_cast<double>(k + 1) * 0.5);
    return buf;
}

// Labels the kept samples first .. first + m - 1 whose time is a multiple of
// the label interval: every 2nd sample (1 s) while they are far apart, then
// every 10th (5 s), 20th, 100th, ...: the densest of these, each a multiple
// of the one before, at which the widest label still fits. A label is tied
// to its sample's number, so it moves with its sample as the history
// scrolls, and the graph draws every one of them. Every sample's time names
// it in the hover read-out, labelled or not.
void label_samples(XGraph& graph, size_t first, size_t m) {
    static const size_t kIntervals[] = {2, 10, 20, 100, 200, 1000, 2000, 10000, 20000};
    graph.labels.assign(m, std::string());
    graph.item_names.resize(m);
    for (size_t i = 0; i < m; ++i) graph.item_names[i] = sample_label(first + i);
    if (m == 0) return;
    XFontStruct* font = g_styles ? g_styles->resolve(graph.style_name).font : nullptr;
    int widest = xf::text_width_cached(font, sample_label(first + m - 1));
    size_t every = kIntervals[0];
    for (size_t interval : kIntervals) {
        every = interval;
        if (graph.labels_fit(static_cast<double>(every), widest)) break;
    }
    for (size_t i = 0; i < m; ++i)
        if ((first + i + 1) % every == 0) graph.labels[i] = sample_label(first + i);
}


// The read-out of plotted item i: its sample's wall-clock time and usage,
// "12:51:58  96.4 %".
std::string describe_sample(int i) {
    size_t k = g_plotted_first + static_cast<size_t>(std::max(i, 0));
    if (i < 0 || k >= g_hist_usage.size()) return std::string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s  %.1f %%", k < g_hist_time.size() ? clock_text(g_hist_time[k]).c_str() : "",
                  g_hist_usage[k]);
    return buf;
}

// The graph's two lines: the theme's error and warning colours (red and
// orange without a theme), each moved the least way to stand out from the
// plot's background where it falls short.
Srgb usage_colour(const XGraph& graph) { return graph.line_colour(g_theme ? tn_srgb(g_theme->error) : Srgb{200, 30, 30}); }
Srgb threshold_colour(const XGraph& graph) {
    return graph.line_colour(g_theme ? tn_srgb(g_theme->warning) : Srgb{200, 140, 20});
}

bool burst_chosen_by_user();

// The selected burst's samples [first, last] in the history, when it has
// samples that the history still holds.
bool selected_burst_samples(size_t total, size_t& first, size_t& last) {
    long index = selected_burst();
    if (index < 0 || index >= static_cast<long>(g_bursts.size())) return false;
    const Burst& b = g_bursts[static_cast<size_t>(index)];
    if (b.first_sample < 0 || b.last_sample < b.first_sample || static_cast<size_t>(b.last_sample) >= total)
        return false;
    first = static_cast<size_t>(b.first_sample);
    last = static_cast<size_t>(b.last_sample);
    return true;
}

// The first of the m samples plotted out of `total`: the newest m, unless
// the user selected a burst whose samples lie before them. Then the m that
// hold them in the middle, or, when the burst is longer, that begin with it.
// While the table follows the newest bursts the graph follows the newest
// samples, however old the newest burst is.
size_t plotted_first(size_t total, size_t m) {
    size_t newest = total - m, first = 0, last = 0;
    if (!burst_chosen_by_user() || !selected_burst_samples(total, first, last) || first >= newest) return newest;
    size_t length = last - first + 1;
    if (length >= m) return first;
    return std::min(first - std::min(first, (m - length) / 2), newest);
}

// Each burst with samples among the plotted ones (first .. first + m - 1)
// as a band over them; the selected burst's band is the selected one.
void band_bursts(XGraph& graph, size_t first, size_t m) {
    graph.bands.clear();
    graph.selected_band = -1;
    long selected = selected_burst();
    long from = static_cast<long>(first), to = static_cast<long>(first + m) - 1;
    for (size_t i = 0; i < g_bursts.size(); ++i) {
        const Burst& b = g_bursts[i];
        if (b.first_sample < 0 || b.last_sample < b.first_sample || b.last_sample < from || b.first_sample > to)
            continue;
        if (static_cast<long>(i) == selected) graph.selected_band = static_cast<int>(graph.bands.size());
        graph.bands.push_back({static_cast<int>(b.first_sample - from), static_cast<int>(b.last_sample - from)});
    }
}

// The graph: the newest samples (or those of the selected burst) with the
// threshold line, fixed 0..100, and each burst's band. The user's zoom and
// pan stay on the same samples as new ones come and old ones leave the plot
// (or the plot moves to another burst's samples); a view at the newest
// sample follows it.
void refresh_graph() {
    XGraph& graph = *g_graph;
    bool followed = graph.view_at_end();
    graph.series.clear();
    graph.describe_item = describe_sample;
    graph.auto_range = false;
    graph.y_min = 0;
    graph.y_max = 100;
    size_t total = g_hist_usage.size();
    size_t m = std::min(total, kPlottedSamples);
    size_t first = plotted_first(total, m);
    // Items that left at the front since the last refresh; negative when the
    // plot moved back to older samples.
    double dropped = static_cast<double>(first) - static_cast<double>(g_plotted_first);
    g_plotted_first = first;
    XGraph::Series usage;
    usage.name = "cpu usage %";
    usage.color = usage_colour(graph);
    usage.kind = 0;
    usage.values.assign(g_hist_usage.begin() + static_cast<std::ptrdiff_t>(first),
                        g_hist_usage.begin() + static_cast<std::ptrdiff_t>(first + m));
    XGraph::Series threshold;
    threshold.name = "threshold";
    threshold.color = threshold_colour(graph);
    threshold.kind = 0;
    threshold.values.assign(m, shown_threshold());
    graph.series.push_back(std::move(usage));
    graph.series.push_back(std::move(threshold));
    label_samples(graph, first, m);
    band_bursts(graph, first, m);
    graph.keep_view(followed, dropped);
}

// Rows shown: the Top entry as atol reads it, limited to 1..100.
size_t table_row_limit() {
    long n = g_top_entry ? std::atol(g_top_entry->text.c_str()) : kDefaultTableRows;
    return static_cast<size_t>(std::max(1L, std::min(n, 100L)));
}

// The burst's entries as its BURST line lists them, as many as fit the TOP
// column (the rest cut with "..."), then the share of the burst's busy ticks
// that the entries shown explain and, with jobs known, the top job's share.
std::string top_cell(const Burst& b) {
    if (b.ntop <= 0 || b.top[0].delta == 0) return "(no process delta captured)";
    std::string entries[kTopCount];
    uint64_t ticks[kTopCount];
    int n = 0;
    for (int i = 0; i < b.ntop; ++i) {
        if (b.top[i].delta == 0) continue;
        char shown[64], entry[128];
        printable_name(b.top[i].name, shown);
        std::snprintf(entry, sizeof entry, "%s(%d)+%lluticks", shown, b.top[i].pid,
                      static_cast<unsigned long long>(b.top[i].delta));
        ticks[n] = b.top[i].delta;
        entries[n++] = entry;
    }
    std::string job;
    if (!b.jobs.empty()) job = "; " + b.jobs[0].name + ": " + std::to_string(std::lround(b.jobs[0].pct)) + "%";
    auto share = [&](uint64_t credited) {
        if (b.busy == 0) return std::string();
        double pct = std::min(100.0, 100.0 * static_cast<double>(credited) / static_cast<double>(b.busy));
        char buf[64];
        std::snprintf(buf, sizeof buf, " (%.0f%% of %llu", pct, static_cast<unsigned long long>(b.busy));
        return buf + job + ")";
    };
    XFontStruct* font = g_styles && g_table ? g_styles->resolve(g_table->style_name).font : nullptr;
    int room = (g_table ? g_table->shown_width(3) : 640) - 8;  // as the table fits a cell
    auto width = [&](const std::string& text) { return xf::text_width_cached(font, text); };
    std::string cell = entries[0];
    uint64_t credited = ticks[0];
    int k = 1;
    for (; k < n; ++k) {
        bool last = k + 1 == n;
        std::string longer = cell + " " + entries[k];
        if (width(longer + (last ? "" : " ...") + share(credited + ticks[k])) > room) break;
        cell = longer;
        credited += ticks[k];
    }
    if (k < n) cell += " ...";
    return cell + share(credited);
}

// True when the selected burst is the user's choice, not the followed newest.
bool burst_chosen_by_user() { return g_table_position.pinned; }

// Index in g_bursts of the burst in the table's first row.
long first_row_burst(const TListView& table) {
    return static_cast<long>(g_bursts.size()) - static_cast<long>(table.rows.size());
}

// The scroll position that shows the newest row as the last visible one.
int newest_row_top(const TListView& table) {
    return std::max(0, static_cast<int>(table.rows.size()) - std::max(1, table.visible_rows()));
}

// on_select of the table: a key or click of the user moved the selection
// (and perhaps the scroll position). Selecting the newest row, or scrolling
// until it is the last visible one, asks to follow the newest burst again;
// any other place is kept from now on.
void remember_table_position() {
    const TListView& table = *g_table;
    bool newest_selected = !table.rows.empty() && table.selected == static_cast<int>(table.rows.size()) - 1;
    bool scrolled_to_newest = table.top != g_table_placed_top && table.top == newest_row_top(table);
    g_table_placed_top = table.top;
    if (newest_selected || scrolled_to_newest) {
        follow_newest_bursts();
        return;
    }
    long base = first_row_burst(table);
    g_table_position.pinned = true;
    g_table_position.first = base + table.top;
    g_table_position.selected = base + table.selected;
}

// on_scroll of the table: the wheel moved the rows in view, not the
// selection. Scrolled so that the newest row is the last one shown, the
// table follows the newest burst again; anywhere else it stays on these
// rows, the selection kept with its burst.
void remember_table_scroll() {
    const TListView& table = *g_table;
    g_table_placed_top = table.top;
    if (table.top == newest_row_top(table)) {
        follow_newest_bursts();
        return;
    }
    long base = first_row_burst(table);
    g_table_position.pinned = true;
    g_table_position.first = base + table.top;
    g_table_position.selected = table.selected >= 0 ? base + table.selected : -1;
}

// on_select of the table: the position is remembered, and the graph shows
// the newly selected burst's samples.
void table_selection_changed() {
    remember_table_position();
    if (g_graph) refresh_graph();
}

// ---- The burst detail view --------------------------------------------------

// The view's column layouts: the burst's facts, the jobs and cgroups, the
// processes.
enum DetailLayout { kFactLayout = 0, kShareLayout = 1, kProcessLayout = 2 };

std::string printf_text(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string cpu_seconds_text(uint64_t ticks) { return printf_text("%.2f", cpu_seconds(ticks)); }

// A share of the burst's busy ticks; "-" while they are unknown.
std::string share_text(uint64_t ticks, uint64_t busy) {
    return busy > 0 ? printf_text("%.0f%%", 100.0 * static_cast<double>(ticks) / static_cast<double>(busy)) : "-";
}

// The start as the burst names it, with the day when a live burst's
// wall-clock start is known (the example's clock starts at the epoch).
std::string start_text(const Burst& b) {
    if (b.start_epoch <= 0 || b.source != "live") return b.start;
    time_t t = static_cast<time_t>(b.start_epoch);
    struct tm local;
    char day[32] = "";
    if (!localtime_r(&t, &local) || !std::strftime(day, sizeof day, "%Y-%m-%d", &local)) return b.start;
    return b.start + " on " + day;
}

// Every credited process: the burst's entries, or, where it has none (a
// burst recorded from the report line's ranking alone), its ranking, each
// shown under its name in place of the unknown command line.
std::vector<BurstEntry> detail_entries(const Burst& b) {
    if (!b.entries.empty()) return b.entries;
    std::vector<BurstEntry> out;
    for (int i = 0; i < b.ntop && i < kTopCount; ++i) {
        if (b.top[i].delta == 0) continue;
        char shown[64];
        printable_name(b.top[i].name, shown);
        BurstEntry e;
        e.pid = b.top[i].pid;
        e.name = shown;
        e.cmdline = shown;
        e.ticks = b.top[i].delta;
        out.push_back(e);
    }
    return out;
}

using DetailLine = TDetailView::Line;

void add_facts(std::vector<DetailLine>& lines, const Burst& b) {
    lines.push_back({{"Start", start_text(b)}, kFactLayout});
    lines.push_back({{"Duration", printf_text("%.1f s", b.duration)}, kFactLayout});
    lines.push_back({{"Peak", printf_text("%.1f%%", b.peak)}, kFactLayout});
    std::string busy = b.busy > 0 ? cpu_seconds_text(b.busy) + " CPU-s (" + std::to_string(b.busy) + " ticks)"
                                  : "not measured";
    lines.push_back({{"Busy", busy}, kFactLayout});
    if (b.threshold > 0) lines.push_back({{"Threshold", printf_text("%.0f%%", b.threshold)}, kFactLayout});
}

void add_jobs(std::vector<DetailLine>& lines, const Burst& b) {
    lines.push_back({{"Jobs (" + std::to_string(b.jobs.size()) + ")"}, -1, true});
    if (b.jobs.empty()) lines.push_back({{"none recorded"}});
    for (const BurstJob& j : b.jobs) {
        std::string name = j.name + " (pgid " + std::to_string(j.pgid) + ", " + std::to_string(j.processes) +
                           (j.processes == 1 ? " process)" : " processes)");
        if (!j.cmdline.empty() && j.cmdline != j.name) name += "  " + j.cmdline;
        lines.push_back({{name, cpu_seconds_text(j.ticks), printf_text("%.0f%%", j.pct)}, kShareLayout});
    }
}

void add_cgroups(std::vector<DetailLine>& lines, const Burst& b) {
    lines.push_back({{"Cgroups (" + std::to_string(b.cgroups.size()) + ")"}, -1, true});
    if (b.cgroups.empty()) lines.push_back({{"none recorded"}});
    for (const BurstCgroup& c : b.cgroups)
        lines.push_back({{c.path, printf_text("%.2f", c.cpu_s), printf_text("%.0f%%", c.pct)}, kShareLayout});
}

void add_processes(std::vector<DetailLine>& lines, const Burst& b) {
    std::vector<BurstEntry> entries = detail_entries(b);
    lines.push_back({{"Processes (" + std::to_string(entries.size()) + ")"}, -1, true});
    lines.push_back({{"PID", "NAME", "CPU-s", "SHARE", "COMMAND"}, kProcessLayout, true});
    if (entries.empty()) lines.push_back({{"(no process delta captured)"}});
    for (const BurstEntry& e : entries)
        lines.push_back({{std::to_string(e.pid), e.name, cpu_seconds_text(e.ticks), share_text(e.ticks, b.busy),
                          e.cmdline.empty() ? e.name : e.cmdline},
                         kProcessLayout});
}

// The view's content for burst `b`: its facts, then its jobs, cgroups and
// every credited process with their shares.
void fill_burst_detail(TDetailView& view, const Burst& b) {
    view.title = "Burst at " + b.start;
    view.hint = "Esc, Return or a click outside closes";
    view.layouts = {{110}, {640, 110, 70}, {80, 150, 90, 70}};
    view.lines.clear();
    add_facts(view.lines, b);
    add_jobs(view.lines, b);
    add_cgroups(view.lines, b);
    add_processes(view.lines, b);
}

// Scroll position and selection after the rows were rebuilt: following the
// newest burst (its row selected and in view at the bottom), or where the
// user left them.
void place_table_view(TListView& table) {
    int n = static_cast<int>(table.rows.size());
    int last_top = newest_row_top(table);
    if (!g_table_position.pinned) {
        table.top = last_top;
        table.selected = std::max(0, n - 1);
        return;
    }
    long base = first_row_burst(table);
    table.top = static_cast<int>(std::clamp(g_table_position.first - base, 0L, static_cast<long>(last_top)));
    long selected = g_table_position.selected - base;
    table.selected = selected >= 0 && selected < n ? static_cast<int>(selected) : -1;
}

void refresh_table() {
    TListView& table = *g_table;
    size_t limit = table_row_limit();
    if (limit != g_table_limit) follow_newest_bursts();
    g_table_limit = limit;
    table.rows.clear();
    add_table_columns(&table);
    size_t n = std::min(limit, g_bursts.size());
    for (size_t i = g_bursts.size() - n; i < g_bursts.size(); ++i) {
        const Burst& b = g_bursts[i];
        char duration[32], peak[32];
        std::snprintf(duration, sizeof duration, "%.1f", b.duration);
        std::snprintf(peak, sizeof peak, "%.1f", b.peak);
        table.rows.push_back({b.start, duration, peak, top_cell(b)});
    }
    place_table_view(table);
    g_table_placed_top = table.top;
}

void refresh_summary() {
    // A stopped run keeps its stop message, whatever is redrawn later.
    if (!g_stop_message.empty()) {
        set_summary_text(g_stop_message);
        return;
    }
    if (g_bursts.empty() && g_sample_count == 0) {
        set_summary_text("(no samples yet)");
        return;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %ld samples; %ld bursts; peak %.1f%%", g_live ? "live" : "mock",
                  static_cast<long>(g_sample_count), static_cast<long>(g_bursts.size()), g_run_peak);
    set_summary_text(buf);
}

}  // namespace

void follow_newest_bursts() { g_table_position = TablePosition{}; }

void show_whole_history() {
    g_plotted_first = 0;
    if (!g_graph) return;
    g_graph->view_start = 0;
    g_graph->view_span = 0;
}

long selected_burst() {
    long n = static_cast<long>(g_bursts.size());
    long index = g_table_position.pinned ? g_table_position.selected : n - 1;
    return index >= 0 && index < n ? index : -1;
}

void open_burst_detail(long index) {
    if (!g_burst_detail || index < 0 || index >= static_cast<long>(g_bursts.size())) return;
    fill_burst_detail(*g_burst_detail, g_bursts[static_cast<size_t>(index)]);
    g_burst_detail->open();
}

void set_info_label() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "usage %.1f%% | threshold %.0f%% | bursts %ld | samples %ld", g_last_usage,
                  shown_threshold(), static_cast<long>(g_bursts.size()), static_cast<long>(g_sample_count));
    set_label_text(g_info_label, buf);
}

void refresh_view() {
    if (g_graph) refresh_graph();
    if (g_table) refresh_table();
    refresh_summary();
}

// ============================================================================
// Frames
// ============================================================================
// What the window shows is composed in frames (draw/frame.h): a whole one,
// or one of only the parts that changed since the last. Input and samples
// mark what they changed (want_frame); the main loop composes the marked
// frame once at the end of each of its turns (loop_turn).

namespace {

// What a frame is cleared to: the window's background.
unsigned long frame_background() { return g_main.background; }

// ---- What the last frame shows ----------------------------------------------

// A widget's drawn state as bytes, so that a change of it can be told from
// the state the last frame showed.
class DrawnState {
public:
    DrawnState& add(const std::string& s) {
        add(s.size());
        bytes_ += s;
        return *this;
    }
    template <class T>
    DrawnState& add(T v) {
        static_assert(std::is_arithmetic<T>::value, "numbers and flags only");
        bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    DrawnState& add(Srgb c) { return add(c.r).add(c.g).add(c.b); }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// A widget's drawn state: what its draw() reads, as its header lists it.
// The graph's hover is not part of it: hover_marks() describes that.
template <class W>
std::string look_of(const W& w) {
    DrawnState k;
    w.add_look(k);
    return k.take();
}

// The looks as they are now; what the widgets painted is the caller's.
ShownFrame current_looks() {
    ShownFrame looks;
    looks.known = true;
    for_each_widget([&](const auto* w) { looks.widgets.push_back(w ? look_of(*w) : std::string()); });
    if (g_graph) looks.hover = g_graph->hover_marks();
    return looks;
}

// What the last frame of the main window shows.
ShownFrame& shown_looks() { return g_main.shown; }

bool same_rects(const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const XRectangle& p, const XRectangle& q) {
        return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
    });
}

bool within(const xf::Corners& inner, const xf::Corners& outer) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Where widget `w` may paint in a frame that draws it again: where it
// painted last time, or, not known, its box with all the room it may take.
template <class W>
xf::Corners room_of(const W& w, const xf::Corners& painted) {
    return painted.empty() ? xf::padded_box(w.x1, w.y1, w.x2, w.y2) : painted;
}

// Composes the frame (see compose_frame) without noting what it shows. A
// widget is drawn when what it painted last time (`painted`, in
// for_each_widget order; not known: its padded box) meets the parts, and
// `painted` then receives what it paints now. A widget with a bound in
// `may_paint` (empty: none) that paints beyond it was not covered by the
// parts: the frame is dropped unseen and false returned.
bool compose_parts(const std::vector<XRectangle>& parts, std::vector<xf::Corners>& painted,
                   const std::vector<xf::Corners>& may_paint = {}) {
    if (!g_display || !g_window) return true;
    // Composed under the display lock (frame_begin takes it), so the
    // screenshot worker, which takes the same lock, always finds whole frames.
    if (!xf::frame_begin(g_display, g_window, g_gc, g_window_width, g_window_height, frame_background(), parts))
        return true;
    bool covered = true;
    size_t i = 0;
    for_each_widget([&](auto* widget) {
        size_t at = i++;
        if (painted.size() <= at) painted.resize(at + 1);
        if (!widget || !xf::frame_meets(room_of(*widget, painted[at]))) return;
        xf::frame_reset_gc(g_display, g_gc);
        xf::frame_widget_begin(g_display, widget->x1, widget->y1, widget->x2, widget->y2);
        widget->draw();
        painted[at] = xf::frame_widget_end();
        if (at < may_paint.size() && !may_paint[at].empty() && !within(painted[at], may_paint[at])) covered = false;
    });
    if (!covered) {
        xf::frame_cancel(g_display);
        return false;
    }
    xf::frame_end(g_display);
    ++g_main.frames_shown;
    return true;
}

}  // namespace

void show_changes() {
    const ShownFrame& shown = shown_looks();
    if (!shown.known) {
        draw_all();
        return;
    }
    ShownFrame now = current_looks();
    now.painted = shown.painted;
    now.painted.resize(now.widgets.size());
    // A changed widget composes again where it painted: what lies only
    // near it (a neighbour's shadow room) is not drawn again.
    std::vector<XRectangle> parts;
    std::vector<xf::Corners> may_paint(now.widgets.size());
    size_t i = 0;
    for_each_widget([&](const auto* w) {
        if (w && now.widgets[i] != shown.widgets[i]) {
            may_paint[i] = room_of(*w, now.painted[i]);
            parts.push_back(may_paint[i].to_rectangle());
        }
        ++i;
    });
    if (!same_rects(now.hover, shown.hover)) {
        parts.insert(parts.end(), shown.hover.begin(), shown.hover.end());
        parts.insert(parts.end(), now.hover.begin(), now.hover.end());
    }
    if (parts.empty()) return;
    if (!compose_parts(parts, now.painted, may_paint)) {
        draw_all();  // a widget now paints where it did not: compose everything
        return;
    }
    // Drawing leaves the widgets' looks as they were, so the ones taken above
    // are what the frame now shows. The graph measures its axis as it draws,
    // which may move its hover marks: those are taken again.
    now.hover = g_graph ? g_graph->hover_marks() : std::vector<XRectangle>();
    shown_looks() = std::move(now);
}

void show_hover_change() {
    ShownFrame& shown = shown_looks();
    if (!shown.known || !g_graph) {
        show_changes();
        return;
    }
    std::vector<XRectangle> now = g_graph->hover_marks();
    if (same_rects(now, shown.hover)) return;
    std::vector<XRectangle> parts = shown.hover;
    parts.insert(parts.end(), now.begin(), now.end());
    compose_parts(parts, shown.painted);
    shown.hover = std::move(now);  // nothing else changed
}

void compose_frame(const std::vector<XRectangle>& parts) {
    std::vector<xf::Corners> painted = shown_looks().painted;
    compose_parts(parts, painted);
    ShownFrame now = current_looks();
    now.painted = std::move(painted);
    shown_looks() = std::move(now);
}

void draw_all() { compose_frame({}); }

// ---- When a frame is composed ------------------------------------------------

namespace {

// The frame the marks ask for, composed once; the marks are then gone.
void show_marked_frame() {
    FrameNeed need = g_main.frame_need;
    g_main.frame_need = FrameNeed::kNothing;
    switch (need) {
        case FrameNeed::kWhole:
            draw_all();
            break;
        case FrameNeed::kChanges:
            show_changes();
            break;
        case FrameNeed::kHover:
            show_hover_change();
            break;
        case FrameNeed::kNothing:
            break;
    }
}

}  // namespace

void want_frame(FrameNeed need) {
    g_main.frame_need = std::max(g_main.frame_need, need);
    if (!g_main.in_turn) show_marked_frame();
}

// ============================================================================
// Keyboard focus
// ============================================================================
// At most one widget holds the keyboard focus: the last one that took a
// click or was reached with Tab. It shows the focus, and takes keys, only
// while the window itself gets the keyboard. Every widget's `focused` flag,
// which both draws the focus mark and lets the widget take keys, follows
// from these facts after each change (sync_focus_flags).
//
// Whether the window gets the keyboard follows the server's focus events
// and the crossing events' focus flag:
// - the focus window is this window (or one inside it): FocusIn / FocusOut
//   with detail NotifyAncestor, NotifyVirtual, NotifyNonlinear or
//   NotifyNonlinearVirtual. A keyboard grab by another client moves the keys
//   away (FocusOut, NotifyGrab) and back (FocusIn, NotifyUngrab) without
//   moving the focus window; a focus change during a grab
//   (NotifyWhileGrabbed) moves the focus window but not the keys.
// - the focus window is an ancestor (PointerRoot, say) and the pointer is
//   inside: NotifyPointer focus events, crossing events whose focus flag is
//   set while the focus window is not this window, and the focus moving
//   from this window to an ancestor (NotifyAncestor) while the pointer is
//   inside, which sends no NotifyPointer event to it.
// Changes inside the window (NotifyInferior) and the pseudo-crossings that
// begin a pointer grab (the pointer stays where it is) change neither.

namespace {

bool window_has_keyboard() { return g_keys_to_focus_window || g_pointer_focus; }

void sync_focus_flags() {
    bool shown = window_has_keyboard();
    for_each_widget([shown](auto* w) {
        if (w) w->focused = shown && &w->focused == g_focus_owner;
    });
}

// An entry took a key or its text was committed: the table's row count
// follows the Top entry at once; the graph's threshold line and the info
// line show the threshold in force, and the threshold entry's border says
// whether its text is that value or one typed but not yet committed.
void apply_entry_values() {
    if (g_threshold_entry) g_threshold_entry->pending = g_threshold_entry->text != threshold_text(g_threshold);
    refresh_view();
    set_info_label();
}

// Return in the Top entry, or the focus leaving it: the entry shows the row
// count it stands for (its text read as atol does, kept within 1..100).
void commit_top_rows() {
    if (g_top_entry) g_top_entry->set_text(std::to_string(table_row_limit()));
}

// Escape in the threshold entry: the text goes back to the value in force.
void restore_threshold_text() {
    if (!g_threshold_entry) return;
    g_threshold_entry->set_text(threshold_text(g_threshold));
    g_threshold_entry->pending = false;
}

// The focus leaves the widget whose flag is `flag`: the threshold entry's
// text is committed then, as Return commits it, and a new value shows.
void focus_leaves(bool* flag) {
    if (g_top_entry && flag == &g_top_entry->focused) {
        commit_top_rows();
        return;
    }
    if (!g_threshold_entry || flag != &g_threshold_entry->focused) return;
    commit_threshold();
    apply_entry_values();
}

void set_focus_owner(bool* flag) {
    if (flag != g_focus_owner) focus_leaves(g_focus_owner);
    g_focus_owner = flag;
    for (GtkEntry* entry : {g_threshold_entry, g_top_entry})
        if (entry && flag == &entry->focused) g_focused_entry = entry;
    sync_focus_flags();
}

// After the window's keyboard state changed: losing the keyboard is the
// focus leaving the widget that holds it.
void keyboard_changed(bool had_keyboard) {
    if (had_keyboard && !window_has_keyboard()) focus_leaves(g_focus_owner);
    sync_focus_flags();
}

// The widgets Tab moves between: the entries and the buttons left to right
// as they are laid out, then the table and the graph.
std::vector<bool*> tab_order() {
    std::vector<bool*> order;
    auto add = [&order](auto* w) {
        if (w && w->visible && w->sensitive) order.push_back(&w->focused);
    };
    add(g_threshold_entry);
    add(g_top_entry);
    for (int i = 0; i < 4; ++i) add(buttons()[i]);
    add(g_table);
    add(g_graph);
    return order;
}

// Tab (step 1) and Shift+Tab (step -1); from a widget outside the order, or
// from none, to its first or last widget.
void move_focus(int step) {
    std::vector<bool*> order = tab_order();
    if (order.empty()) return;
    long n = static_cast<long>(order.size());
    auto at = std::find(order.begin(), order.end(), g_focus_owner);
    long next = at == order.end() ? (step > 0 ? 0 : n - 1) : ((at - order.begin()) + step + n) % n;
    set_focus_owner(order[static_cast<size_t>(next)]);
    // An entry reached by keyboard has its whole text selected, so typing
    // replaces it, as in every desktop's text fields.
    for (GtkEntry* entry : {g_threshold_entry, g_top_entry})
        if (entry && g_focus_owner == &entry->focused) entry->select_all();
}

bool is_tab(KeySym keysym) { return keysym == XK_Tab || keysym == XK_ISO_Left_Tab; }

bool is_grab_mode(int mode) { return mode == NotifyGrab || mode == NotifyUngrab; }

}  // namespace

// ============================================================================
// Input routing
// ============================================================================

namespace {

bool offer_to_buttons(const std::function<bool(GtkButton*)>& offer) {
    GtkButton* const* order = buttons();
    for (int i = 0; i < 4; ++i) {
        if (order[i] && offer(order[i])) return true;
    }
    return false;
}

}  // namespace

void route_focus_change(const XFocusChangeEvent& ev) {
    bool had_keyboard = window_has_keyboard();
    bool in = ev.type == FocusIn;
    switch (ev.detail) {
        case NotifyAncestor:
        case NotifyVirtual:
        case NotifyNonlinear:
        case NotifyNonlinearVirtual:
            if (ev.mode != NotifyWhileGrabbed) g_keys_to_focus_window = in;
            if (is_grab_mode(ev.mode)) break;
            g_focus_window_is_ours = in;
            // Gaining the focus window, the pointer no longer decides; losing
            // it to an ancestor, the pointer inside still gets the keys.
            g_pointer_focus =
                !in && g_pointer_inside && (ev.detail == NotifyAncestor || ev.detail == NotifyVirtual);
            break;
        case NotifyPointer:
            if (!is_grab_mode(ev.mode)) g_pointer_focus = in;
            break;
        default:  // NotifyInferior, NotifyPointerRoot, NotifyDetailNone
            return;
    }
    keyboard_changed(had_keyboard);
    want_frame(FrameNeed::kChanges);
}

void route_crossing(const XCrossingEvent& ev) {
    if (ev.type == LeaveNotify && g_graph) g_graph->on_leave();
    // With an ancestor as the focus window, the keys come here exactly while
    // the pointer is inside. With this window as the focus window the flag
    // is set too, and the pointer's coming and going changes nothing.
    if (ev.detail != NotifyInferior && ev.mode != NotifyGrab) {
        bool had_keyboard = window_has_keyboard();
        g_pointer_inside = ev.type == EnterNotify;
        if (!g_focus_window_is_ours) g_pointer_focus = g_pointer_inside && ev.focus;
        keyboard_changed(had_keyboard);
    }
    want_frame(FrameNeed::kChanges);
}

namespace {

bool is_activate(KeySym keysym) { return keysym == XK_Return || keysym == XK_KP_Enter; }

// Return on the focused table opens the selected row's burst.
bool open_selected_row(KeySym keysym) {
    if (!g_table || !g_table->focused || !is_activate(keysym) || g_table->selected < 0 ||
        g_table->selected >= static_cast<int>(g_table->rows.size()))
        return false;
    open_burst_detail(first_row_burst(*g_table) + g_table->selected);
    return true;
}

// Offers a key to the widget holding the focus (the only one whose flag is
// set); true when the window needs a redraw. An open detail view takes
// every key.
bool offer_key(KeySym keysym, unsigned state, const std::string& typed) {
    if (g_burst_detail && g_burst_detail->visible) return g_burst_detail->on_key(keysym);
    if (is_tab(keysym)) {
        move_focus((keysym == XK_ISO_Left_Tab || (state & ShiftMask)) ? -1 : 1);
        return true;
    }
    // A key the focused entry takes is its own: Return there commits the
    // entry's value and must not also activate a button.
    if (g_focused_entry && g_focused_entry->on_key(keysym, typed, state)) {
        apply_entry_values();
        return true;
    }
    return offer_to_buttons([&](GtkButton* b) { return b->on_key(keysym, typed); }) ||
           (g_graph && g_graph->on_key(keysym)) || (g_table && g_table->on_key(keysym)) || open_selected_row(keysym);
}

// A double click on a table row opens its burst: two clicks (each a release
// of button 1 over the row its press went to) on the same row within
// kDoubleClickMs, with no other key or press between. They are counted at
// the releases: the Windows layer gives the second press of a quick double
// click no event, only its release.
constexpr Time kDoubleClickMs = 400;

void forget_table_clicks() { g_main.table_clicks = TableClicks{}; }

// The burst of the table row under a point; -1 none.
long burst_under(int x, int y) {
    int row = g_table && g_table->contains(x, y) ? g_table->row_at(x, y) : -1;
    return row >= 0 ? first_row_burst(*g_table) + row : -1;
}

// A press the table took.
void note_table_press(long burst, unsigned button) {
    if (button != 1 || burst < 0) {
        forget_table_clicks();
        return;
    }
    TableClicks& clicks = g_main.table_clicks;
    if (burst != clicks.clicked) clicks.clicked = -1;  // another row: the clicks start over
    clicks.pressed = burst;
}

// A release of button 1: true when it ends a double click, which opened
// the burst.
bool note_table_release(int x, int y, Time at) {
    long burst = burst_under(x, y);
    TableClicks& clicks = g_main.table_clicks;
    if (burst < 0 || burst != clicks.pressed) {
        forget_table_clicks();
        return false;
    }
    if (burst == clicks.clicked && at - clicks.clicked_at <= kDoubleClickMs) {
        forget_table_clicks();
        open_burst_detail(burst);
        return true;
    }
    clicks.clicked = burst;
    clicks.clicked_at = at;
    return false;
}

}  // namespace

void route_key(XKeyEvent& ev) {
    char text[32] = "";
    KeySym keysym = 0;
    int n = XLookupString(&ev, text, 31, &keysym, nullptr);
    text[std::max(0, std::min(n, 31))] = '\0';
    forget_table_clicks();
    // The key reached this window, so it is for the widget holding the
    // focus, even when no focus change told the window it has the keyboard
    // (a key sent straight to the window). Whether the focus shows still
    // follows the reported focus alone.
    if (g_focus_owner) *g_focus_owner = true;
    bool redraw = offer_key(keysym, ev.state, text);
    sync_focus_flags();
    if (redraw) want_frame(FrameNeed::kWhole);
}

void route_button_press(const XButtonEvent& ev) {
    int x = ev.x, y = ev.y;
    unsigned button = ev.button;
    // An open detail view takes every press: outside it, to close it.
    if (g_burst_detail && g_burst_detail->visible) {
        if (g_burst_detail->on_button_press(x, y, button)) want_frame(FrameNeed::kChanges);
        return;
    }
    if (!g_table || !g_table->contains(x, y)) forget_table_clicks();  // a press elsewhere ends a double click
    // The wheel over the table scrolls it; the focus stays where it is.
    if ((button == 4 || button == 5) && g_table && g_table->on_button_press(x, y, button)) {
        want_frame(FrameNeed::kChanges);
        return;
    }
    // The widget that takes the press takes the focus.
    auto offer = [&](auto* w) {
        if (!w || !w->on_button_press(x, y, button)) return false;
        set_focus_owner(&w->focused);
        want_frame(FrameNeed::kChanges);
        return true;
    };
    for (int i = 0; i < 4; ++i)
        if (offer(buttons()[i])) return;
    if (offer(g_threshold_entry) || offer(g_top_entry)) return;
    // The graph takes the focus on any press inside, even one it has no
    // use for.
    if (g_graph) {
        bool had_focus = g_graph->focused;
        // The press's time pairs two clicks into a double-click.
        if (g_graph->on_button_press(x, y, button, ev.time)) {
            set_focus_owner(&g_graph->focused);
            want_frame(FrameNeed::kChanges);
            return;
        }
        if (!had_focus && g_graph->focused) {
            set_focus_owner(&g_graph->focused);
            want_frame(FrameNeed::kChanges);
            return;
        }
    }
    long burst = burst_under(x, y);
    if (offer(g_table))
        note_table_press(burst, button);
    else
        forget_table_clicks();
}

void route_button_release(const XButtonEvent& ev) {
    int x = ev.x, y = ev.y;
    unsigned button = ev.button;
    if (offer_to_buttons([&](GtkButton* b) { return b->on_button_release(x, y, button); })) {
        want_frame(FrameNeed::kChanges);
        return;
    }
    if (button != 1) return;
    bool drag_ended = (g_threshold_entry && g_threshold_entry->on_button_release(x, y, button)) ||
                      (g_top_entry && g_top_entry->on_button_release(x, y, button)) ||
                      (g_graph && g_graph->on_button_release(x, y, button));
    bool opened = !(g_burst_detail && g_burst_detail->visible) && note_table_release(x, y, ev.time);
    if (drag_ended || opened) want_frame(FrameNeed::kChanges);
}

void route_motion(const XMotionEvent& ev) {
    if (g_threshold_entry && g_threshold_entry->dragging)
        g_threshold_entry->on_motion(ev.x, ev.y);
    else if (g_top_entry && g_top_entry->dragging)
        g_top_entry->on_motion(ev.x, ev.y);
    else if (g_graph) {
        // Without a drag the graph only follows the pointer with its hover.
        bool panning = g_graph->dragging;
        g_graph->on_motion(ev.x, ev.y);
        if (!panning) {
            want_frame(FrameNeed::kHover);
            return;
        }
    }
    want_frame(FrameNeed::kChanges);
}

// ============================================================================
// Opening and building the main window
// ============================================================================

namespace {

// Where the window goes: the fullscreen rule, --geometry or the defaults.
TnWindowPlacement main_window_placement(Display* dpy, int screen) {
    TnPlacementDefaults d;
    d.screen_width = DisplayWidth(dpy, screen);
    d.screen_height = DisplayHeight(dpy, screen);
    d.x = kDefaultX;
    d.y = kDefaultY;
    d.width = kDefaultWidth;
    d.height = kDefaultHeight;
    d.border = kBorderWidth;
    return tn_window_placement(g_opts, d);
}

// Everything the window manager reads when the window maps.
void set_window_properties(Display* dpy, Window w, const TnWindowPlacement& place) {
    TnWindowIdentity id;
    id.title = kWindowTitle;
    id.res_name = kWindowResName;
    id.res_class = kWindowResClass;
    id.icon = paint_spikewatch_icon;
    id.min_width = kDefaultWidth;  // the fixed layout needs the whole default window
    id.min_height = kDefaultHeight;
    tn_set_window_properties(dpy, w, id, place, g_opts.fullscreen);
}

// The window's background: the theme's, else white (also when it cannot be
// allocated).
unsigned long window_background(Display* dpy, int screen) {
    if (!g_theme) return WhitePixel(dpy, screen);
    XColor c{};
    c.red = static_cast<unsigned short>(g_theme->bg.r * 257);
    c.green = static_cast<unsigned short>(g_theme->bg.g * 257);
    c.blue = static_cast<unsigned short>(g_theme->bg.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(dpy, DefaultColormap(dpy, screen), &c)) return WhitePixel(dpy, screen);
    return c.pixel;
}

// Opens the main window, unmapped, the way the program does: placed by the
// options, the theme's background, the names and the icon the window
// manager reads. Notes its size and background. 0 on failure.
Window open_main_window(Display* dpy) {
    int screen = DefaultScreen(dpy);
    TnWindowPlacement place = main_window_placement(dpy, screen);
    g_window_width = place.width;
    g_window_height = place.height;
    g_main.background = window_background(dpy, screen);
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), place.x, place.y, static_cast<unsigned>(place.width),
                                   static_cast<unsigned>(place.height), kBorderWidth, BlackPixel(dpy, screen),
                                   g_main.background);
    if (!w) return w;
    xf::set_main_window(w);
    set_window_properties(dpy, w, place);
    return w;
}

// ---- Pointer motion -----------------------------------------------------------
// Motion is asked for only where the window uses it: over the graph, whose
// hover read-out follows the pointer, and while a button is held (a drag in
// an entry or across the graph). An input-only child window over the graph,
// the pointer area, takes the motion there; the main window asks only for
// motion with a button down, which the press's implicit grab sends to it
// wherever the pointer goes. Everywhere else a moving pointer sends the
// program nothing. Presses, releases and keys over the area are not asked
// for by it, so they reach the main window as before.

// The window events the main window asks for, motion as the pointer area
// allows.
long main_window_events() {
    long motion = g_pointer_area ? ButtonMotionMask : PointerMotionMask;
    return KeyPressMask | ButtonPressMask | ButtonReleaseMask | motion | EnterWindowMask | LeaveWindowMask |
           FocusChangeMask | ExposureMask | StructureNotifyMask;
}

// The pointer area over the graph, or 0 where no child window can be made
// (the Windows layer has none): then the main window takes every motion.
Window open_pointer_area(Display* dpy, Window parent) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    Window area = XCreateWindow(dpy, parent, kGraphX, kGraphY, kGraphWidth, kGraphHeight, 0, 0, InputOnly,
                                CopyFromParent, CWEventMask, &attributes);
    if (area) XMapWindow(dpy, area);
    return area;
}

// The window the program routes every event of: the events it asks for,
// the pointer area, the close protocol.
void take_program_input(Display* dpy, Window w) {
    g_pointer_area = open_pointer_area(dpy, w);
    XSelectInput(dpy, w, main_window_events());
    g_main.wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, w, &g_main.wm_delete, 1);
}

// Maps the window as `show` asks; with kExposed its first Expose goes to the
// retained scene as the event loop hands it there.
void show_main_window(Display* dpy, Window w, MainWindowVariant::Show show, bool takes_input) {
    if (show == MainWindowVariant::kUnmapped) return;
    if (show == MainWindowVariant::kExposed && !takes_input) XSelectInput(dpy, w, ExposureMask);
    XMapWindow(dpy, w);
    if (show == MainWindowVariant::kMapped) {
        XSync(dpy, True);
        return;
    }
    XEvent ev;
    do XNextEvent(dpy, &ev);
    while (ev.type != Expose || ev.xexpose.window != w);
    xf::scene_repair(dpy, ev);
}

// The window built before is let go of: its widgets, and the window itself
// when it was built on `dpy` too.
void let_go_of_main_window(Display* dpy) {
    for_each_widget([](auto*& widget) {
        delete widget;
        widget = nullptr;
    });
    if (g_display != dpy) return;
    if (g_pointer_area) XDestroyWindow(dpy, g_pointer_area);
    if (g_window) XDestroyWindow(dpy, g_window);
}

}  // namespace

// "default" (the theme's colours, or the plain ones) and "dark"; "default"
// becomes the active style.
void register_styles(SStyle_Manager& styles) {
    if (g_theme)
        styles.add_style_ex("default", tn_srgb(g_theme->surface), tn_srgb(g_theme->border), tn_srgb(g_theme->fg),
                            tn_srgb(g_theme->fg), 6, 1, kStyleFont);
    else
        styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1,
                            kStyleFont);
    styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1, kStyleFont);
    styles.set_active("default");
}

MainWindow& build_main_window(Display* dpy, const MainWindowVariant& variant) {
    let_go_of_main_window(dpy);
    g_main = MainWindow{};
    g_display = dpy;
    g_theme = variant.theme;
    g_window = open_main_window(dpy);
    if (!g_window) return g_main;
    // WM_NAME: the program's title names only the program's window, so that
    // a test's window is never taken for the program's.
    const char* name = variant.title ? variant.title : variant.takes_input ? kWindowTitle : nullptr;
    if (name) XStoreName(dpy, g_window, name);
    if (variant.takes_input) take_program_input(dpy, g_window);
    show_main_window(dpy, g_window, variant.show, variant.takes_input);
    int screen = DefaultScreen(dpy);
    g_gc = DefaultGC(dpy, screen);
    g_main.style_registry = SStyle_Manager{{}, dpy, g_window, screen, g_gc, 0};
    g_styles = &g_main.style_registry;
    register_styles(*g_styles);
    build_widgets();
    return g_main;
}

// ============================================================================
// Entry and main loop
// ============================================================================

namespace {

const char* const kAppName = "spikewatch";
const char* const kVersion = "1.0.0";
const char* const kAppHelp =
    "app options:\n"
    "  --burst-log FILE       JSON Lines log: one line per finished burst (append)\n"
    "  --no-window            no window, no X server: console lines and logs only";
const char* const kNoWindowOption = "--no-window";

// A motion as the main window sees it: the pointer area's coordinates are
// the graph's box's.
XMotionEvent in_main_window(XMotionEvent ev) {
    if (g_pointer_area && ev.window == g_pointer_area) {
        ev.window = g_window;
        ev.x += kGraphX;
        ev.y += kGraphY;
    }
    return ev;
}

// The pointer crossing into or out of the pointer area moved it as a motion
// would (the hover follows it in, and off the plot). A crossing made by a
// grab's start or end did not move the pointer.
void route_pointer_area_crossing(const XCrossingEvent& ev) {
    if (ev.mode != NotifyNormal) return;
    XMotionEvent motion{};
    motion.type = MotionNotify;
    motion.display = ev.display;
    motion.window = ev.window;
    motion.root = ev.root;
    motion.time = ev.time;
    motion.x = ev.x;
    motion.y = ev.y;
    motion.x_root = ev.x_root;
    motion.y_root = ev.y_root;
    motion.state = ev.state;
    motion.same_screen = ev.same_screen;
    route_motion(in_main_window(motion));
}

// The newest of a run of queued pointer motions over the same window, the
// older ones taken off the queue: only where the pointer is now matters.
XEvent newest_motion(const XEvent& ev) {
    XEvent newest = ev;
    while (XPending(g_display) > 0) {
        XEvent next;
        XPeekEvent(g_display, &next);
        if (next.type != MotionNotify || next.xmotion.window != newest.xmotion.window) break;
        XNextEvent(g_display, &newest);
    }
    return newest;
}

// Hands one event to its routing; false when the window was asked to close.
bool dispatch_event(const XEvent& ev) {
    XEvent e = ev;
    switch (ev.type) {
        case KeyPress:
            route_key(e.xkey);
            return true;
        case ButtonPress:
            route_button_press(ev.xbutton);
            return true;
        case ButtonRelease:
            route_button_release(ev.xbutton);
            return true;
        case MotionNotify:
            route_motion(in_main_window(newest_motion(ev).xmotion));
            return true;
        case FocusIn:
        case FocusOut:
            route_focus_change(ev.xfocus);
            return true;
        case EnterNotify:
        case LeaveNotify:
            if (g_pointer_area && ev.xcrossing.window == g_pointer_area)
                route_pointer_area_crossing(ev.xcrossing);
            else if (ev.xcrossing.detail != NotifyInferior)  // not just into or out of the pointer area
                route_crossing(ev.xcrossing);
            return true;
        case ConfigureNotify:
            // The layout stays fixed; a new size makes a new back buffer, and
            // its first frame at once (a move changes nothing).
            if (ev.xconfigure.width == g_window_width && ev.xconfigure.height == g_window_height) return true;
            g_window_width = ev.xconfigure.width;
            g_window_height = ev.xconfigure.height;
            want_frame(FrameNeed::kWhole);
            return true;
        case Expose:
            if (!xf::scene_repair(g_display, ev)) want_frame(FrameNeed::kWhole);
            return true;
        case ClientMessage:
            return static_cast<Atom>(ev.xclient.data.l[0]) != g_main.wm_delete;
        case DestroyNotify:
            // Another client destroyed the window: the same end as a close.
            return ev.xdestroywindow.window != g_window;
        default:
            return true;
    }
}

std::thread::id g_main_thread;  // the thread that owns the application's state

// A stop signal: the open burst is reported, then the process ends as the
// common runtime ends it after a stop.
[[noreturn]] void end_after_stop_signal() {
    close_burst_now();
    tn_end_after_stop();
}

// The X connection is lost: the open burst is reported before the process
// ends. Only on the main thread, which owns the burst state; the display is
// gone, so nothing may draw or close it any more.
void report_before_display_lost() {
    if (std::this_thread::get_id() != g_main_thread) return;
    g_display = nullptr;
    close_burst_now();
}

}  // namespace

// Samples on a fixed schedule and handles the events in between; waits in
// the display's idle wait until input arrives or the next sample is due,
// which is at most half a second, and then also sees a stop signal.
bool loop_step() {
    if (tn_stop_requested()) end_after_stop_signal();
    const int64_t now = monotonic_usec();
    switch (next_loop_step(now, g_sample_due, XPending(g_display) > 0)) {
        case LoopStep::Sample:
            tick();
            g_sample_due = next_sample_due(g_sample_due, now);
            return true;
        case LoopStep::Wait:
            tn_wait_display_input(g_display, static_cast<long>(g_sample_due - now));
            return true;
        case LoopStep::TakeEvent: {
            XEvent ev;
            XNextEvent(g_display, &ev);
            return dispatch_event(ev);
        }
    }
    return true;
}

// The step's changes are marked while it runs and shown once when it is
// done; a close request leaves them unshown.
bool loop_turn() {
    g_main.in_turn = true;
    bool open = loop_step();
    g_main.in_turn = false;
    if (!open) {
        g_main.frame_need = FrameNeed::kNothing;
        return false;
    }
    show_marked_frame();
    return true;
}

namespace {

// --burst-log: every finished burst as a line of JSON.
void write_burst_log_line(const Burst& burst) {
    static const BurstJsonHost host{tn_host_name(), clock_ticks_per_second()};
    tn_burst_log_write(burst_json_line(burst, host));
}

}  // namespace

int end_program() {
    close_burst_now();
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
    return 0;
}

namespace {

// The common runtime behind the logs and the stop signals, for the window
// or, without a display, for the loop that watches without one, which then
// sleeps on the wake-up pipe that a stop signal writes into.
void start_runtime(Display* dpy, Window window) {
    g_opts.log_values = tn_log_values;
    g_opts.log_source = "/proc/stat";
    tn_start_common(dpy, window);
    if (!g_opts.burst_log.empty()) g_burst_sink = write_burst_log_line;
    if (!dpy) tn_open_wake_pipe();
    tn_watch_stop_signals();
}

// ============================================================================
// Watching without a window
// ============================================================================
// --no-window: the main loop's sampling schedule, detection and logs, with
// no display at all.

// Whether --no-window is among the application's arguments; those after
// --logic are handed through unread and do not count.
bool no_window_requested(const std::vector<std::string>& rest) {
    for (const std::string& arg : rest) {
        if (arg == "--logic") return false;
        if (arg == kNoWindowOption) return true;
    }
    return false;
}

// Samples on the main loop's schedule until a stop signal ends the process
// (the open burst reported first). Returns the exit status when it cannot
// watch: 2 for a screenshot, which needs the window; 1 when /proc/stat
// cannot be read, at start or later (the line saying so is printed, a burst
// it ended reported), since there is nothing else to do.
int watch_without_window() {
    if (!g_opts.screenshot.empty()) {
        std::fprintf(stderr, "error: --screenshot needs the window; it cannot be used with --no-window\n");
        return 2;
    }
    start_runtime(nullptr, 0);
    if (!start_live_run(kDefaultThreshold)) return 1;
    for (;;) {
        if (tn_stop_requested()) end_after_stop_signal();
        const int64_t now = monotonic_usec();
        if (next_loop_step(now, g_sample_due, false) == LoopStep::Wait) {
            tn_wait_seconds(static_cast<double>(g_sample_due - now) / 1e6);
            continue;
        }
        if (sample_live_at(kDefaultThreshold, now).stat_lost) return 1;
        g_sample_due = next_sample_due(g_sample_due, now);
    }
}

}  // namespace

int spikewatch_main(int argc, char** argv) {
    g_main_thread = std::this_thread::get_id();
    XInitThreads();
    tn_open_standard_descriptors();  // before the display can take 0, 1 or 2
    raise_descriptor_limit();        // room for a burst's kept descriptors
    int parsed = tn_options_parse(argc, argv, kAppName, kVersion, kAppHelp, {"--burst-log", kNoWindowOption},
                                  app_log_columns(), g_opts);
    if (parsed == kTnOptionsExitOk) return 0;
    if (parsed == kTnOptionsExitError) return 2;
    if (no_window_requested(g_opts.rest)) return watch_without_window();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "spikewatch: cannot open display\n");
        return 1;
    }
    xf::install_x_error_handler();
    xf::install_x_io_error_handler(report_before_display_lost);
    MainWindowVariant program;
    program.theme = g_opts.theme;
    program.takes_input = true;
    build_main_window(dpy, program);
    start_runtime(g_display, g_window);
    XMapWindow(g_display, g_window);
    do_track();
    while (loop_turn()) {
    }
    return end_program();
}

#endif  // SPIKEWATCH_CORE_ONLY

#ifndef SPIKEWATCH_NO_MAIN
int main(int argc, char** argv) {
    return spikewatch_main(argc, argv);
}
#endif
