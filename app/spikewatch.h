// spikewatch's inner interface: sampling, burst detection and the run state.
// The program itself is app/spikewatch.cpp; this header exists so that tests,
// benchmarks and fuzzers can link the same code without its main().
//
// Two halves, as in the program. The core (reading /proc, the tracker, the
// burst rule, the run modes' data) knows no window: its operations say what
// happened (a burst opened, closed, its peak rose) and change no text on
// screen, and it compiles without any X header. The window half (the
// widgets, the view, input and the main loop) calls the core and shows what
// it did. Defining SPIKEWATCH_CORE_ONLY leaves the window half out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One process in a snapshot.
struct Proc {
    int32_t pid;
    char name[64];             // command name, NUL-terminated, at most 63 bytes
    uint64_t ticks;            // utime + stime in clock ticks (proc(5) fields 14, 15)
    int32_t ppid = 0;          // parent's pid (field 4)
    uint64_t start = 0;        // start time after boot in ticks (field 22); with pid, the identity
    uint64_t child_ticks = 0;  // cutime + cstime of reaped children (fields 16, 17)
    int32_t pgid = 0;          // process group (field 5): the job a shell started it in
    bool kernel_thread = false;  // PF_KTHREAD in the flags (field 9): it has no command line
    // Its stat file could not be opened or read for a passing shortage
    // (is_passing_shortage): only the pid is known. Not seen this time, not gone.
    bool unread = false;
};

// One process in a ranking: ticks gained between two snapshots.
struct Top {
    int32_t pid;
    char name[64];
    uint64_t delta;
};

// One credited process of a burst, with what is known of where it belongs.
struct BurstEntry {
    int32_t pid = 0;
    std::string name;     // as shown (printable), the name it gained most under
    std::string cmdline;  // its command line as shown; "[name]" for kernel threads, name when unread
    uint64_t ticks = 0;   // credited ticks
    int32_t pgid = 0;     // process group as last seen (0 unknown)
    std::string cgroup;   // cgroup v2 path as the system names it, "" unknown
};

// A process group's credit over a burst: the job a user would blame.
struct BurstJob {
    int32_t pgid = 0;
    std::string name;     // the leader's name when seen, else the most-credited member's
    std::string cmdline;  // the same process's command line
    int processes = 0;    // credited members
    uint64_t ticks = 0;
    double pct = 0;       // share of the burst's busy ticks
};

// A cgroup's CPU over a burst, from its cpu.stat usage_usec.
struct BurstCgroup {
    std::string path;     // e.g. "system.slice/packagekit.service"; "/" the root
    double cpu_s = 0;
    double pct = 0;       // share of the machine's busy CPU time over the burst
};

// A finished burst.
struct Burst {
    std::string start;  // "%H:%M:%S" live, "00:00:%02d" in example mode
    double duration;    // seconds
    double peak;        // percent
    Top top[5];
    int ntop;           // valid entries in top, 0..5
    uint64_t busy = 0;  // the machine's busy ticks over the burst's sightings; 0 unknown
    // The whole story of the burst, beyond the report line's five entries.
    int64_t start_epoch = 0;            // wall-clock start, seconds since the epoch (0 unknown)
    double threshold = 0;               // the threshold it was detected against
    std::string source = "live";        // "live", "example" or "selftest"
    std::vector<BurstEntry> entries;    // every credited process, largest first
    std::vector<BurstJob> jobs;         // process groups, largest first
    std::vector<BurstCgroup> cgroups;   // cgroups, largest first; empty without cgroup v2
    int entries_left_out = 0;           // credited processes beyond those in `entries`
    // Its samples in g_hist_usage: the first and the last at or above the
    // threshold (-1 unknown).
    long first_sample = -1, last_sample = -1;
};

// A job as a person reads it: "make -j6 (pgid 4242, 49 processes)", from
// its command line (its name when unknown).
std::string job_label(const BurstJob& job);

// Records of a snapshot buffer outside live watching (the two-snapshot
// ranking, the self-test); the live watch's sightings read up to
// kTrackCapacity processes.
constexpr int kSnapshotCapacity = 8192;
constexpr int kTopCount = 5;

// ---- Sampling -------------------------------------------------------------
// Root of the process file system the named readers use. Only tests point it
// elsewhere; the program always reads "/proc".
extern const char* g_proc_root;

// Machine totals from <root>/stat: idle = idle + iowait, total = all ten
// counters. 0 on success, -1 on any failure (outputs untouched). On failure
// *error_out (when given) is the errno of the open or read that failed, or 0
// when the file was read but is empty or holds no usable aggregate line.
int read_cpu_total(uint64_t* idle_out, uint64_t* total_out, int* error_out = nullptr);
int read_cpu_total_at(const char* stat_path, uint64_t* idle_out, uint64_t* total_out, int* error_out = nullptr);
// An errno that says the system is short of something for now (descriptors,
// memory): the same read may work a moment later, so it is no loss of the file.
bool is_passing_shortage(int error);
// What is short, for the message: "this process has as many open files as it may".
const char* shortage_text(int error);

// The time since boot from <root>/uptime in clock ticks (the unit of a
// process's start time, field 22): 0 on success, -1 when it cannot be read.
int read_boot_ticks(uint64_t* ticks_out);

// The same reading of <root>/stat, and the forks since boot from its
// "processes" line into *forks_out (kForksUnknown when the file has none).
constexpr uint64_t kForksUnknown = UINT64_MAX;
int read_cpu_stat(uint64_t* idle_out, uint64_t* total_out, uint64_t* forks_out, int* error_out = nullptr);
int read_cpu_stat_at(const char* stat_path, uint64_t* idle_out, uint64_t* total_out, uint64_t* forks_out,
                     int* error_out = nullptr);
// Process and machine ticks (USER_HZ) as CPU-seconds.
double cpu_seconds(uint64_t ticks);

// Snapshot of every process directory: number of records written (at most
// capacity), or -1 when the directory cannot be opened. A process whose stat
// file cannot be read for a passing shortage is recorded as `unread`; one
// that is gone, or cannot be read for another reason, is skipped. No heap
// use beyond the C library's directory stream.
int snapshot_procs(Proc* out, int capacity);
int snapshot_procs_at(const char* proc_root, Proc* out, int capacity);

// ---- A burst's sightings ------------------------------------------------------
// An open burst reads every process at every sample. sight_procs gives the
// records snapshot_procs would give at that moment, in the same order, at a
// fraction of the cost: from its first sighting to the burst's end, each
// process's stat (and schedstat) descriptor stays open and is read again
// with pread; the process directory is listed again only when `forks` (the
// "processes" line of this sample's /proc/stat) moved; a single-threaded
// process whose run time in schedstat did not move has not run, so its last
// record stands, unless its parent was found gone this sample (it has a new
// parent now). `read_all` reads every process whatever its run time (a
// burst's last sighting). Descriptors are kept only on the real process
// file system, up to a budget that leaves the program's other files their
// room (see kDescriptorReserve); beyond it processes are read by path.
// Returns the records written, or -1 when the directory cannot be opened.
int sight_procs(Proc* out, int capacity, uint64_t forks, bool read_all = false);
// The burst is over: every kept descriptor is closed and the next sighting
// is a burst's first.
void end_sightings();
// Descriptors always left to the rest of the program during a burst (logs,
// screenshot, the X connection, the worker's reads).
constexpr int kDescriptorReserve = 64;
// What the last sighting did.
struct SightingStats {
    bool listed = false;    // the directory was read
    int records = 0;
    int stat_reads = 0;     // stat files read (kept or by path)
    int by_path = 0;        // of those, opened and closed again
    int unchanged = 0;      // processes whose last record stood
    int descriptors = 0;    // descriptors kept open after it
    int budget = 0;         // descriptors the burst may keep
};
const SightingStats& last_sighting();
// Raises the soft limit of open descriptors towards the hard limit, to room
// for a burst's kept descriptors; no privilege needed. Called once at start.
void raise_descriptor_limit();

// Parsers behind the readers, exposed for tests and fuzzing.
// One aggregate "cpu " line: 0 and the two totals, or -1 with fewer than four
// counters. `line` is NUL-terminated.
int parse_cpu_line(const char* line, uint64_t* idle_out, uint64_t* total_out);
// One <pid>/stat line of `len` bytes (no NUL needed): true and name + ticks
// filled when the line has a parenthesised name.
bool parse_stat_line(const char* line, size_t len, char name_out[64], uint64_t* ticks_out);
// The same record with everything a Proc holds except the pid: name, ticks,
// ppid, start time and the reaped children's ticks. Missing fields are 0.
bool parse_stat_record(const char* text, size_t len, Proc* out);

// The CSV log's values from a /proc/stat file: user, system, idle and iowait
// jiffies as decimal text (iowait empty when the line has no such field);
// none at all when the file cannot be read or its cpu line has no idle
// counter, so that no row is logged for a failed reading.
std::vector<std::string> log_values_at(const char* stat_path);
// The same from the process file system's /proc/stat; the common runtime gets
// it through g_opts.log_values.
std::vector<std::string> tn_log_values();

// Copies a process name for display, as printable_text shows it: every
// control byte, C1 control and broken or cut UTF-8 sequence (the kernel cuts
// names at 15 bytes, often inside a character) becomes '?', as ps and top
// show them; whole characters stay. `out` holds at least 64 bytes.
void printable_name(const char* name, char out[64]);

// ---- Attribution ---------------------------------------------------------
// Where the credit rule is: the program ranks a burst's processes with the
// tracker below (tracker_observe at every sighting, tracker_rank at the
// burst's end). Its rule, in short: a process is credited its own utime +
// stime gain, plus the part of its cutime + cstime gain that the gone
// processes it (or, for orphans, a process below it) reaped do not already
// account for; every process is shown under the name it gained most under.
//
// The processes seen during one burst, each keyed on (pid, start time), so a
// pid reused meanwhile is another process. Every sighting updates the entry's
// name, parent and counters; a process that is gone later keeps its last
// sighting. Storage is fixed: when the table is full, a process not yet in it
// is not tracked for the rest of the burst (counted in `dropped`); the CPU
// it used still reaches a tracked ancestor through the reaper's cutime.
struct TrackedProc {
    int32_t pid, ppid;
    uint64_t start;
    char name[64];             // as last seen
    char other_name[64];       // the name it had before, "" when none
    uint64_t name_gain;        // ticks gained under `name` (see tracker_observe)
    uint64_t other_gain;       // ticks gained under `other_name`
    uint64_t own0, own;        // utime + stime: base and last sighting
    uint64_t child0, child;    // cutime + cstime: base and last sighting
    int last_seen;             // number of the last sighting
    int32_t pgid;              // process group as last seen
    bool kernel_thread;
    // Ranking scratch: the tree of the burst's processes, the CPU known of
    // gone processes taken off this one's cutime + cstime gain, and whether
    // this one, when gone, is taken off its reaper yet.
    int parent, depth;
    uint64_t claimed;
    bool placed;
    uint64_t credit;           // what tracker_rank credited it
};

struct ProcTracker {
    TrackedProc* procs;
    int capacity;
    int32_t* slots;            // pid-hashed index: entry + 1, 0 for empty
    uint32_t slot_mask;        // slot count - 1 (a power of two, >= 2 * capacity)
    int* order;                // ranking scratch, capacity entries
    int count = 0;
    int dropped = 0;           // processes not tracked because the table was full
    int sightings = 0;         // snapshots taken in since the reset
    uint64_t start_horizon = 0;  // newest start time of the first sighting
    // Start time (ticks after boot) of the sample before the first sighting:
    // a process of the first sighting that started later was born inside it.
    uint64_t born_after = UINT64_MAX;
    // utime + stime + cutime + cstime, at the first sighting, of the
    // processes born inside the sample that opened the burst: credited whole,
    // they used it before the first sighting.
    uint64_t born_inside_ticks = 0;
};

// A tracker with its own fixed-size storage; N a power of two. The tracker
// points into the object, so it is never copied.
template <int N>
struct TrackerStorage {
    static_assert((N & (N - 1)) == 0, "capacity must be a power of two");
    TrackerStorage() = default;
    TrackerStorage(const TrackerStorage&) = delete;
    TrackerStorage& operator=(const TrackerStorage&) = delete;
    TrackedProc procs[N];
    int32_t slots[2 * N];
    int order[N];
    ProcTracker tracker{procs, N, slots, 2 * N - 1, order};
};

constexpr int kTrackCapacity = 16384;
// The live watch's tracker (kTrackCapacity processes per burst).
ProcTracker& live_tracker();

// Forgets everything: the next sighting is a burst's first. `born_after` is
// the time of the sample before that sighting, in ticks after boot
// (UINT64_MAX when unknown: every process of the first sighting is older).
void tracker_reset(ProcTracker& t, uint64_t born_after = UINT64_MAX);
// Takes in one snapshot. Processes of the first sighting count from the
// values seen, unless they started after `born_after` (born inside the
// sample that opened the burst: all their ticks count). Later newcomers that
// started before the newest of the first sighting count from the values
// seen too (they were missed); other newcomers count from zero (born during
// the burst). Between two sightings a process's own gain counts for the
// name it shows now, its cutime + cstime gain for the name it showed before
// (a shell reaps its children, then execs its last command). An `unread`
// record keeps the newest process of its pid as seen in this sighting, with
// its values of the last one (a shortage does not end it). A failed or
// empty snapshot (n < 1) is not a sighting.
void tracker_observe(ProcTracker& t, const Proc* snap, int n);
// Up to max_entries processes ranked by the CPU credited to them (largest
// first): their own utime + stime gain, plus the part of their cutime +
// cstime gain that the gone processes they reaped do not already account
// for. A gone process is taken off the nearest ancestor seen after it whose
// otherwise unexplained cutime gain holds all that is known of it (its
// parent, or for an orphan the subreaper or init that reaped it); the
// children a process reaped while it was seen come first. Each entry bears
// the name the process gained most under. Returns the entries written.
int tracker_rank(ProcTracker& t, Top* top_out, int max_entries = kTopCount);

// ---- A burst's story: jobs, cgroups, command lines --------------------------
// Beyond the five entries of the report line: every credited process with
// its command line and cgroup, its process group (the job a shell started,
// a make -j, a pool) and the cgroups' exact CPU. What is read for it is read
// only while a burst is open: a process's cgroup once, at its first
// sighting (at the burst's first sighting, for most processes, from the
// cgroups' cgroup.procs lists), its cmdline once, at the first sighting in
// which it has gained CPU (or leads a job that has), and each cgroup's
// cpu.stat at the burst's first and last sighting.

// Bytes of a command line kept: the rest is cut.
constexpr int kCmdlineBytes = 256;
// Credited processes a burst keeps in Burst::entries; the rest are counted.
constexpr int kBurstEntries = 512;
// Cgroups one burst follows; processes in further ones count for none.
constexpr int kBurstCgroups = 256;

// `len` bytes of text as shown on a terminal or in the window: controls
// (below 0x20, 0x7f, U+0080..U+009F) and every broken or cut UTF-8 sequence
// become one '?' each; whole characters stay. `out` holds len + 1 bytes.
void printable_text(const char* text, size_t len, char* out);

// A command line as /proc/PID/cmdline gives it (`len` bytes, its arguments
// NUL-terminated) as shown: NULs as spaces, cut at kCmdlineBytes, then
// printable_text. Empty when the file was empty. `out` holds
// kCmdlineBytes + 1 bytes.
void format_cmdline(const char* raw, size_t len, char* out);
// What a credited process shows as its command line: `cmdline` as read, or
// for a kernel thread "[name]", or the name when it was never read (it
// exited first) or was empty.
std::string shown_cmdline(const char* cmdline, bool was_read, bool kernel_thread, const char* name);
// Reads <proc root>/<pid>/cmdline into `out` as format_cmdline shows it:
// 0, or -1 when it cannot be read (the process is gone).
int read_cmdline(int32_t pid, char* out);

// The cgroup v2 path in a /proc/PID/cgroup text (the "0::" line), without
// its leading '/' ("/" for the root): true and `out` set, false when the
// text has none or it lies outside this cgroup namespace ("/../x").
bool parse_cgroup_file(const char* text, size_t len, std::string* out);
// The usage_usec of a cpu.stat text: true and `usec` set, false without it.
bool parse_cpu_stat_usage(const char* text, size_t len, uint64_t* usec);
// The cgroup v2 mount of a /proc/self/mountinfo text: /sys/fs/cgroup when it
// is one, else the first cgroup2 line (hybrid systems mount it at
// /sys/fs/cgroup/unified). True and `mount` set (octal escapes decoded),
// `root` the mount's root within the hierarchy; false without cgroup v2.
bool parse_cgroup2_mount(const char* text, size_t len, std::string* mount, std::string* root);

// Where cgroup v2 is mounted. Null: found from <proc root>/self/mountinfo
// when the first burst opens; "" when there is none (said once on standard
// output). Tests point it at a directory of their own.
extern const char* g_cgroup_root;

// A cgroup a burst follows, with its usage_usec at its first and last
// reading.
struct CgroupUsage {
    std::string path;  // as the system names it, "/" the root
    uint64_t usec0 = 0, usec1 = 0;
    bool read0 = false, read1 = false;
};

// What is read of a burst's processes beyond their stat files, indexed like
// the tracker's entries, and the cgroups they are in with their ancestors.
struct ProcDetail {
    char cmdline[kCmdlineBytes + 1];
    bool cmdline_read;
    // Not read yet: a process that has gained no CPU is never shown, so its
    // command line is read once it gains, or once a job it leads does.
    bool cmdline_due;
    int32_t leader_known_for;  // the process group whose leader's command line it saw to, 0 none
    int16_t cgroup;  // index in BurstDetails::cgroups, -1 unknown
};
struct BurstDetails {
    ProcDetail* procs;  // as many as the tracker holds
    int described = 0;  // tracker entries read so far
    std::vector<CgroupUsage> cgroups;
    bool cgroups_known = false;  // cgroup v2 is there to read
};
// The live watch's details (kTrackCapacity processes).
BurstDetails& live_details();

// A burst opens: nothing read yet; cgroups are read when cgroup v2 is found.
void details_reset(BurstDetails& d);
// Reads the cgroup of the tracker's entries not read yet (the newcomers of
// the sighting just taken in), the first usage of each cgroup not read yet,
// and the command lines now due: of a newcomer born during the burst, of a
// process that has gained CPU since its base, and of the leader of its
// process group.
void describe_new_processes(BurstDetails& d, const ProcTracker& t);
// The burst's last sighting: every followed cgroup's usage again.
void read_cgroup_usage_end(BurstDetails& d);

// Fills b's entries, jobs and cgroups from a tracker that tracker_rank has
// just ranked and its details (null: names only, no cgroups). Shares are of
// `busy` ticks (b.busy): every pct lies within 0..100.
void fill_burst_story(Burst& b, const ProcTracker& t, const BurstDetails* details);

// The ranking of two snapshots by ticks gained from before to after (at most
// kSnapshotCapacity candidates of `after`). Kept for tests and fuzzers; the
// program ranks with the tracker above. Counts of -1 (failed snapshots) are
// accepted. Returns entries written.
int rank_top(const Proc* before, int nbefore, const Proc* after, int nafter, Top* top_out);
// qsort-style: 1 when a gained less than b, -1 when more, 0 when equal.
int cmp_top(const void* a, const void* b);

// ---- Burst detection -----------------------------------------------------
// The one burst rule shared by live watching, the example data and the
// self-test: a burst opens at a sample at or above the threshold, its peak
// rises with every greater sample, and it closes at the first sample that is
// not at or above the threshold (a NaN sample closes it; a NaN threshold
// opens nothing).
struct BurstState {
    bool open = false;
    double peak = 0;
};
enum BurstEvent : unsigned { kBurstNone = 0, kBurstOpened = 1, kBurstPeakRaised = 2, kBurstClosed = 4 };
// Advances the state by one sample; returns the BurstEvent bits that apply.
unsigned burst_step(BurstState& state, double usage, double threshold);
// Closes an open burst whatever the sample (Stop, the end of the program):
// kBurstClosed, or kBurstNone when none is open.
unsigned burst_end(BurstState& state);

// Usage in percent between two readings, always within 0..100: differences
// that would be negative count as 0, and no elapsed ticks give 0.
double usage_between(uint64_t idle0, uint64_t total0, uint64_t idle1, uint64_t total1);

// The threshold the program starts with, in percent, and the one the
// example data is detected with.
constexpr int kDefaultThreshold = 80;

// The live watch's handling of one usage value: history and counters, the
// burst rule against `threshold`, a sighting of the processes while a burst
// is open, the start and report lines. Returns the BurstEvent bits.
unsigned take_sample(double usage, double threshold);
// What one live sample did: the burst rule's events, or that /proc/stat
// is gone (tracking then stops and an open burst is reported), or that the
// sample was skipped for a passing shortage (nothing changed; said once on
// standard error), or that it came after a pause in sampling (an open burst
// was closed at the last sample before the pause, kBurstClosed; said on
// standard error; this reading is only the next sample's baseline).
struct SampleOutcome {
    bool stat_lost = false;
    bool skipped = false;
    bool paused = false;
    unsigned events = kBurstNone;
};
// One live sample at `now_usec` (monotonic_usec): reads /proc/stat and
// passes the usage since the previous reading to take_sample. Does nothing
// while not tracking.
SampleOutcome sample_live_at(double threshold, int64_t now_usec);
// The same now.
SampleOutcome sample_live(double threshold);
// Closes the burst in progress now, with a last sighting of the processes,
// and records and prints it. Nothing happens without an open burst.
void close_burst_now();
// atof-like conversion clamped to 0..100.
double threshold_from_text(const char* text);
// Seconds after midnight as "HH:MM:SS".
std::string clock_text(int32_t seconds);

// The clocks a burst is timed by: the wall clock gives the start text, the
// monotonic clock its duration, so that a step of the wall clock during a
// burst changes nothing but the text. Both in whole seconds.
struct BurstClock {
    int64_t (*wall_seconds)();       // since the epoch
    int64_t (*monotonic_seconds)();  // since an arbitrary fixed point
};
// The program's clocks (time() and the steady clock); tests put their own.
BurstClock& burst_clock();

// `busy`: the machine's busy ticks over the burst's sightings, 0 unknown.
void record_burst(const char* start, double duration, double peak, const Top* top, int n, uint64_t busy = 0);
// The same for a burst built by the caller: appended to g_bursts, its
// report line printed, handed to g_burst_sink.
void record_burst(const Burst& burst);
// A live burst of these values, its ranking's first n (at most five) entries.
Burst make_burst(const char* start, double duration, double peak, const Top* top, int n, uint64_t busy);
// Where every finished burst goes besides the console: each one recorded
// (live and example data) and each one the self-test checks. Null:
// nowhere; the program points it at the burst log of --burst-log.
extern void (*g_burst_sink)(const Burst&);
// Hands `burst` to g_burst_sink, when there is one.
void publish_burst(const Burst& burst);
void log_burst(const char* start, double duration, double peak, const Top* top, int n);
// The report line without its newline, as log_burst prints it.
std::string format_burst_line(const char* start, double duration, double peak, const Top* top, int n);

// ---- Sampling schedule --------------------------------------------------------
// The main loop takes a sample every half second on a monotonic clock,
// whatever input arrives in between.
constexpr int64_t kSamplePeriodUsec = 500000;
extern int64_t g_sample_due;  // monotonic time of the next sample, microseconds
int64_t monotonic_usec();
// When the sample after the one due at `due_usec`, taken at `now_usec`, is due.
int64_t next_sample_due(int64_t due_usec, int64_t now_usec);
enum class LoopStep { Sample, TakeEvent, Wait };
// What the main loop does next at `now_usec`.
LoopStep next_loop_step(int64_t now_usec, int64_t due_usec, bool event_queued);
// Live watching (re)starts: the first sample is a period from now.
void schedule_next_sample_from_now();
// More than this many periods since the last sample taken: the samples in
// between were not (the process was stopped, or could not read /proc/stat).
constexpr int kPauseSamplePeriods = 4;
// Whether a sample at `now_usec` follows such a pause after the last one,
// taken at `last_usec`.
bool sampling_paused(int64_t last_usec, int64_t now_usec);
// When the last reading of live watching was taken (its baseline or a
// sample), monotonic microseconds.
extern int64_t g_last_sample_usec;

// ---- Run modes: the data -------------------------------------------------
// Live watching starts over: the run is reset and the baseline reading
// taken, and the start line (or the failure) printed. True when watching.
bool start_live_run(double threshold);
// Live watching stops: an open burst is closed and reported, the stop
// message printed. Returns that message; empty (nothing happens) when not
// watching.
std::string stop_live_run();
// The run is replaced by the built-in example data, its lines printed.
void load_example();
// 0 when every check passed, 1 at the first failure (printed).
int selftest();
// The example data's walk over any samples (sample i at 0.5 * i seconds):
// prints and records its bursts as load_example does; a burst open after the
// last sample is closed there. Returns the largest sample.
double play_example(const double* usage, int n, double threshold);
// The self-test's walk over any samples: prints the report line of every
// closed burst and checks its ranking. Returns the number of bursts closed,
// or -1 when a ranking is wrong (printed); *last_peak is the last closed
// burst's peak (0 without one), *open_at_end whether one is still open.
int selftest_walk(const double* usage, int n, double threshold, double* last_peak, bool* open_at_end);

// ---- State (main thread only) ------------------------------------------------
extern bool g_tracking;
extern bool g_live;
extern bool g_baseline_ok;
extern uint64_t g_prev_idle, g_prev_tot;
extern double g_last_usage;
extern double g_run_peak;
extern int g_sample_count;  // samples taken since the run was (re)started
extern std::vector<double> g_hist_usage;
// The wall-clock time of each sample of g_hist_usage, as seconds after
// local midnight (the example data's nominal times from 0): what clock_text
// writes as a burst's start is written.
extern std::vector<int32_t> g_hist_time;
extern std::vector<Burst> g_bursts;
// The burst in progress, as the burst rule's state has it.
extern bool g_in_burst;
extern double g_burst_peak;
extern char g_burst_start[32];
extern int64_t g_burst_t0;  // its start on the monotonic clock (BurstClock), seconds

// ---- The program's icon -----------------------------------------------------
// The program's icon, size x size pixels 0xAARRGGBB (opaque), rows top to
// bottom: the window's _NET_WM_ICON and the desktop entry's icon files. Pure
// pixels, so that the icon tools link the core alone.
void paint_spikewatch_icon(int size, uint32_t* argb);

#ifndef SPIKEWATCH_CORE_ONLY
// ============================================================================
// The window half
// ============================================================================
#include <X11/Xlib.h>

#include "draw/frame.h"
#include "draw/style_manager.h"

class GtkLabel;
class GtkButton;
class GtkEntry;
class TListView;
class XGraph;
class TDetailView;
struct TnTheme;

// ---- The main window's state --------------------------------------------------
// Everything the window half keeps lives in the one MainWindow object,
// main_window(): the connection and the window, what they are drawn with,
// the widgets, the keyboard focus, the pointer area, the burst
// table's place, what the last frame shows and what the next one must show.
// build_main_window fills it, and nothing else makes a main window.
//
// The names the program's design gives this state (g_display, g_graph,
// g_threshold_entry, ...) are references to its members, declared below:
// `g_graph->...` and `main_window().graph->...` are one and the same widget.

// Where the user left the burst table, as bursts (indices into g_bursts)
// rather than rows: the rows shift by one whenever a new burst pushes the
// oldest shown one out, and the user's view should stay on the same bursts.
struct TablePosition {
    bool pinned = false;  // the user has selected or scrolled since the last reset
    long first = 0;       // burst in the first visible row
    long selected = -1;   // selected burst; -1 none
};

// The last clicks on the burst table's rows, by which a double click is
// told (see "Input routing" in spikewatch.cpp).
struct TableClicks {
    long pressed = -1;    // the burst of the row the last press of button 1 went to
    long clicked = -1;    // the burst of the last click (-1 none) ...
    Time clicked_at = 0;  // ... and when it was
};

// Who holds the keyboard focus, and whether the window gets the keyboard
// (see "Keyboard focus" in spikewatch.cpp).
struct KeyboardFocus {
    bool* owner = nullptr;              // the `focused` flag of the widget holding the focus
    bool window_is_ours = false;        // the server's focus window is this window
    bool keys_to_focus_window = false;  // ... and no other client's grab takes the keys
    bool pointer_focus = false;         // the focus is an ancestor and the pointer is inside
    bool pointer_inside = false;        // the pointer is in this window
};

// What the last frame of the main window shows.
struct ShownFrame {
    bool known = false;
    std::vector<std::string> widgets;  // each widget's drawn state, painting order; empty for a missing one
    std::vector<xf::Corners> painted;  // what each widget painted when last drawn; empty: not known
    std::vector<XRectangle> hover;     // the graph's hover marks
};

// What the next frame must show, each need holding the ones before it:
// nothing, the graph's hover marks, the widgets whose drawn state changed
// (with the hover), everything.
enum class FrameNeed { kNothing, kHover, kChanges, kWhole };

struct MainWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;                    // the screen's default GC, shared by every widget
    const TnTheme* theme = nullptr;     // the look's theme; null: none
    SStyle_Manager style_registry;      // "default" and "dark"
    SStyle_Manager* styles = nullptr;   // &style_registry once built
    unsigned long background = 0;       // the window's background pixel, what frames are cleared to
    int width = 960, height = 680;      // the size frames are composed at (the default window's until built)
    Window pointer_area = 0;            // input-only window over the graph; 0: none
    Atom wm_delete = 0;                 // WM_DELETE_WINDOW, when the window takes the program's input

    // The widgets at their fixed places, in painting order.
    GtkLabel* title_label = nullptr;
    GtkLabel* status_label = nullptr;
    GtkLabel* info_label = nullptr;
    XGraph* graph = nullptr;
    TListView* table = nullptr;
    GtkLabel* threshold_label = nullptr;
    GtkEntry* threshold_entry = nullptr;
    GtkLabel* top_label = nullptr;
    GtkEntry* top_entry = nullptr;
    GtkButton* refresh_button = nullptr;
    GtkButton* stop_button = nullptr;
    GtkButton* example_button = nullptr;
    GtkButton* selftest_button = nullptr;
    GtkLabel* summary_label = nullptr;
    TDetailView* burst_detail = nullptr;  // over the table, hidden until a burst is opened

    GtkEntry* focused_entry = nullptr;  // the entry last given the focus (click or Tab)
    KeyboardFocus focus;
    double threshold = kDefaultThreshold;  // the threshold in force (see g_threshold)
    std::string stop_message;           // the summary of a stopped run; empty otherwise

    TablePosition table_position;
    TableClicks table_clicks;
    size_t table_limit = 0;             // the row limit the table's rows were last built with
    int table_placed_top = 0;           // the scroll position the table was last left at
    size_t plotted_first = 0;           // history index of the graph's first item

    ShownFrame shown;
    FrameNeed frame_need = FrameNeed::kNothing;  // marked during the loop's turn
    bool in_turn = false;               // a turn of the main loop is under way
    unsigned long frames_shown = 0;     // frames composed and shown so far
};

// The one main window.
MainWindow& main_window();

// How the main window is wanted. The program's asks for every event the
// loop routes; tests and benchmarks take the plainer ones.
struct MainWindowVariant {
    const TnTheme* theme = nullptr;  // the look: its background and widget colours; null: none
    // The program's input: the events the loop routes, the pointer area over
    // the graph and the close protocol. Without it the window asks for no
    // input but what `show` needs.
    bool takes_input = false;
    enum Show {
        kUnmapped,  // left unmapped (the program maps it when it starts)
        kMapped,    // mapped, the queue emptied after the server has it
        kExposed,   // mapped and its first Expose taken, as the loop takes it
    } show = kUnmapped;
    // WM_NAME: the program's title with takes_input, else none; `title` names
    // the window instead.
    const char* title = nullptr;
};

// Builds the main window on `dpy` completely: opened (placed by the
// options, 960 x 680 at (20, 20) by default, with the theme's background and
// the names and icon the window manager reads), shown as the variant asks,
// its GC and styles, the fourteen widgets and the burst detail view over the
// table, the focus on the threshold entry.
// Asked again (another look), it first lets go of the window it built
// before. Returns main_window(), whose window is 0 when it could not be
// opened.
MainWindow& build_main_window(Display* dpy, const MainWindowVariant& variant);

// The names of the main window's state (references into main_window()).
extern Display*& g_display;
extern Window& g_window;
extern GC& g_gc;
extern const TnTheme*& g_theme;
extern SStyle_Manager*& g_styles;
extern int& g_window_width;
extern int& g_window_height;
extern GtkLabel*& g_title_label;
extern GtkLabel*& g_status_label;
extern GtkLabel*& g_info_label;
extern XGraph*& g_graph;
extern TListView*& g_table;
extern GtkLabel*& g_threshold_label;
extern GtkEntry*& g_threshold_entry;
extern GtkLabel*& g_top_label;
extern GtkEntry*& g_top_entry;
extern GtkButton*& g_refresh_button;
extern GtkButton*& g_stop_button;
extern GtkButton*& g_example_button;
extern GtkButton*& g_selftest_button;
extern GtkLabel*& g_summary_label;
extern TDetailView*& g_burst_detail;
extern GtkEntry*& g_focused_entry;
// The threshold in force: the threshold entry's text as last committed, by
// Return in the entry or by the focus leaving it (another widget, Tab, the
// window losing the keyboard). The detector, the graph's threshold line and
// the info line use it; text being typed changes nothing until committed.
extern double& g_threshold;

// Registers the "default" and "dark" styles for g_theme; "default" becomes
// active.
void register_styles(SStyle_Manager& styles);
// Assigns a label's text and clears its highlighted range.
void set_label_text(GtkLabel* label, const std::string& text);

// The rows the burst table shows at first (the Top entry's first text).
constexpr int kDefaultTableRows = 20;

// ---- Samples and run modes on screen -----------------------------------------
// The four buttons' actions: the run modes, then what the window shows.
void do_track();
void do_stop();
void do_example();
// The Run selftest button: selftest(), then the status text.
void run_selftest_action();
// One sample from the main loop: sample_live with the threshold in force,
// then the status texts and the frame. Does nothing while not tracking.
void tick();
// The threshold entry's text as threshold_from_text reads it.
double threshold_from_entry();
// Commits the threshold entry's text: threshold_from_entry() is in force,
// and the entry shows that value (threshold_text), the text that did not
// parse or lay outside 0..100 replaced.
void commit_threshold();
// How the threshold entry shows the value `t`: "80", "50.5".
std::string threshold_text(double t);
// The texts and the frame after one sample that did `outcome`.
void show_sample(const SampleOutcome& outcome);
void set_status_text(const std::string& text);
void set_summary_text(const std::string& text);

// ---- View refresh and status texts ----------------------------------------------
void refresh_view();
// The burst table drops the user's scroll position and selection and keeps
// the newest burst in view again (Refresh, example data, a new Top value).
void follow_newest_bursts();
// The graph drops the user's zoom and pan and shows the whole history
// (Refresh, example data).
void show_whole_history();
void set_info_label();
// The burst whose row is selected (the newest while the table follows the
// newest bursts), as an index in g_bursts; -1 none. The graph shades its
// samples stronger, and shows them when the user selected it.
long selected_burst();
// Fills the detail view with burst `index` of g_bursts and shows it over
// the table; nothing for an index out of range.
void open_burst_detail(long index);

// ---- Frames -------------------------------------------------------------------
// Input and samples only mark what they changed (want_frame). Within a turn
// of the main loop (loop_turn: one sample or one event) the marks wait, and
// the turn ends with the one frame that shows them all; a mark made outside
// a turn (a test or a benchmark calling route_key or tick on its own) is
// shown at once.
void want_frame(FrameNeed need);
// A whole frame of the main window, composed off-screen and shown at once.
void draw_all();
// A frame that composes again only `parts` of the last one (a whole frame
// when `parts` is empty or there is no last frame yet).
void compose_frame(const std::vector<XRectangle>& parts);
// A frame of only what changed since the last frame: the widgets whose drawn
// state differs (with what overlaps them) and the graph's hover marks; no
// frame when nothing drawn changed.
void show_changes();
// The same after an event that can only have moved the graph's hover: the
// crosshair's and read-out's old and new places, or nothing.
void show_hover_change();

// ---- Input routing ---------------------------------------------------------------
// Each hands one event to the widgets and marks what it changed.
void route_key(XKeyEvent& ev);
void route_button_press(const XButtonEvent& ev);
void route_button_release(const XButtonEvent& ev);
void route_motion(const XMotionEvent& ev);
// The window gaining or losing the keyboard: only while it has it does the
// focused widget show (and take) the focus.
void route_focus_change(const XFocusChangeEvent& ev);
// The pointer entering or leaving the window: the graph drops its hover
// read-out on leaving; with the focus on PointerRoot the keyboard follows.
void route_crossing(const XCrossingEvent& ev);

// ---- Main loop ---------------------------------------------------------------------
// One step of the main loop: a sample when one is due, else one queued
// event, else the wait until input arrives or a sample is due. False when
// the window was asked to close.
bool loop_step();
// One turn of the main loop: a step, then the frame of what it changed.
bool loop_turn();
// Ends the program the way a close request does: the open burst reported
// (close_burst_now), the display closed. Returns the exit status for main to return (0).
int end_program();

// Entry point; main() calls it. Returns the process exit status.
int spikewatch_main(int argc, char** argv);
#endif  // SPIKEWATCH_CORE_ONLY
