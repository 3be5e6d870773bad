// A burst's sightings on the real /proc, over processes of the test's own:
// what sight_procs gives must be what a snapshot gives, however it got it
// (kept descriptors, no listing, a process's last record standing), when
// pids are reused, parents die, names change and descriptors run short; and
// every way a burst ends closes what it kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "fd_shortage.h"
#include "proc_fixture.h"
#include "spikewatch.h"

using namespace std::chrono_literals;

namespace {

// A forks count no sample reads: passed twice, it tells the sighting that
// nothing forked in between, so it does not list the directory.
constexpr uint64_t kSameForks = 12345;

Proc g_out[kTrackCapacity];
Proc g_snap[kTrackCapacity];

int open_descriptors() {
    DIR* d = opendir("/proc/self/fd");
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

// State (field 3) and parent (field 4) of a live process, from its stat.
char state_of(pid_t pid, int* ppid = nullptr) {
    std::string s = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size()) return '?';
    if (ppid) *ppid = std::atoi(s.c_str() + close + 4);
    return s[close + 2];
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Kernels without the run time counter: every process is read every sample.
bool has_schedstat() { return access("/proc/self/schedstat", R_OK) == 0; }

// Whether this process holds a descriptor on `pid`'s stat file.
bool keeps_stat_of(pid_t pid) {
    const std::string want = "/proc/" + std::to_string(pid) + "/stat";
    DIR* d = opendir("/proc/self/fd");
    bool found = false;
    while (dirent* e = d && !found ? readdir(d) : nullptr) {
        char link[300];
        ssize_t n = readlinkat(dirfd(d), e->d_name, link, sizeof link - 1);
        found = n > 0 && want.compare(0, std::string::npos, link, static_cast<size_t>(n)) == 0;
    }
    if (d) closedir(d);
    return found;
}

// A limit with room to keep every process of the machine (stat and
// schedstat each) and those it starts meanwhile, so that the test's own are
// kept wherever the listing meets them; the machine may run thousands.
rlim_t room_for_every_process() {
    DIR* d = opendir("/proc");
    rlim_t processes = 0;
    while (dirent* e = d ? readdir(d) : nullptr) processes += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    if (d) closedir(d);
    return 2 * processes + 2048;
}

// Raises the descriptor limit to room_for_every_process() while it lives,
// past the hard limit where the process may (root), else up to it.
class RoomForEveryProcess {
public:
    RoomForEveryProcess() {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit want = saved_;
        want.rlim_cur = std::max(saved_.rlim_cur, room_for_every_process());
        want.rlim_max = std::max(saved_.rlim_max, want.rlim_cur);
        if (setrlimit(RLIMIT_NOFILE, &want) != 0) {
            want.rlim_cur = std::min(want.rlim_cur, saved_.rlim_max);
            want.rlim_max = saved_.rlim_max;
            setrlimit(RLIMIT_NOFILE, &want);
        }
        raised_ = true;
    }
    ~RoomForEveryProcess() {
        if (raised_) setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    bool raised_ = false;
};

constexpr char kNoRoom[] = "the machine runs more processes than the limit leaves descriptors for";

// A sleeping process is asleep in pause() and has been for a moment.
bool asleep(pid_t pid) { return state_of(pid) == 'S'; }

void on_usr1(int) {
    // The renamer's new name: set by the process itself, as a program does.
    prctl(PR_SET_NAME, "renamed-now", 0, 0, 0);
}

// Children of the test that sleep until killed (and die with the test);
// `renamer` ones rename themselves on SIGUSR1.
class Children {
public:
    ~Children() { end_all(); }
    pid_t start(bool renamer = false) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (renamer) {
                struct sigaction sa = {};
                sa.sa_handler = on_usr1;
                sigaction(SIGUSR1, &sa, nullptr);
            }
            for (;;) pause();
        }
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }
    void start_many(int n) {
        for (int i = 0; i < n; ++i) start();
    }
    bool all_asleep() const {
        for (pid_t p : pids_)
            if (!asleep(p)) return false;
        return true;
    }
    void end(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    }
    void end_all() {
        for (pid_t p : pids_) kill(p, SIGKILL);
        for (pid_t p : pids_) waitpid(p, nullptr, 0);
        pids_.clear();
    }
    const std::vector<pid_t>& pids() const { return pids_; }

private:
    std::vector<pid_t> pids_;
};

const Proc* record_of(const Proc* recs, int n, pid_t pid) {
    for (int i = 0; i < n; ++i)
        if (recs[i].pid == pid) return &recs[i];
    return nullptr;
}

void expect_same_record(const Proc* a, const Proc* b, pid_t pid) {
    ASSERT_NE(a, nullptr) << "pid " << pid << " not sighted";
    ASSERT_NE(b, nullptr) << "pid " << pid << " not in the snapshot";
    EXPECT_STREQ(a->name, b->name) << pid;
    EXPECT_EQ(a->ticks, b->ticks) << pid;
    EXPECT_EQ(a->ppid, b->ppid) << pid;
    EXPECT_EQ(a->start, b->start) << pid;
    EXPECT_EQ(a->child_ticks, b->child_ticks) << pid;
}

// Each test is a burst of its own: nothing kept before or after.
class Sightings : public ::testing::Test {
protected:
    void SetUp() override {
        end_sightings();
        baseline_ = open_descriptors();
    }
    void TearDown() override {
        end_sightings();
        EXPECT_EQ(open_descriptors(), baseline_) << "descriptors left open";
    }
    int sight(uint64_t forks, bool read_all = false) { return sight_procs(g_out, kTrackCapacity, forks, read_all); }
    int baseline_ = 0;
};

// ---- The same records as a snapshot ------------------------------------

struct LimitCase {
    const char* name;
    int kept_room;  // descriptors the limit leaves above the reserve; -1 as it is
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class SameRecords : public Sightings, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SameRecords, AsASnapshotTakenBesideIt) {
    const LimitCase& c = GetParam();
    Children kids;
    kids.start_many(40);
    ASSERT_TRUE(wait_until([&] { return kids.all_asleep(); }));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (c.kept_room >= 0) {
        struct rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(open_descriptors() + kDescriptorReserve + c.kept_room);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    }

    for (int round = 0; round < 3; ++round) {
        // The first lists and opens, the others read again without listing.
        int n = sight(kSameForks);
        int m = snapshot_procs(g_snap, kTrackCapacity);
        ASSERT_GT(n, 40);
        for (pid_t p : kids.pids()) expect_same_record(record_of(g_out, n, p), record_of(g_snap, m, p), p);
        const SightingStats& st = last_sighting();
        EXPECT_EQ(st.listed, round == 0) << c.name << " round " << round;
        if (c.kept_room >= 0) {
            EXPECT_LE(st.descriptors, c.kept_room) << c.name;
            EXPECT_GT(st.by_path, 0) << c.name << ": beyond the budget, processes are read by path";
        } else {
            EXPECT_GE(st.descriptors, 2 * 40) << c.name << ": stat and schedstat kept for each";
        }
        // Sleepers that kept their descriptors keep their last record.
        if (round > 0 && c.kept_room < 0 && has_schedstat()) {
            EXPECT_GE(st.unchanged, 40) << c.name;
        }
    }
    if (c.kept_room >= 0) {
        // The reserve is left whole to every other open of the program.
        std::vector<int> others;
        for (int i = 0; i < kDescriptorReserve - 8; ++i) others.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        for (int fd : others) EXPECT_GE(fd, 0) << "an open failed for want of a descriptor";
        for (int fd : others)
            if (fd >= 0) close(fd);
    }
    end_sightings();
    setrlimit(RLIMIT_NOFILE, &saved);
}

INSTANTIATE_TEST_SUITE_P(Limits, SameRecords,
                         ::testing::Values(LimitCase{"room_for_all", -1}, LimitCase{"room_for_24", 24},
                                           LimitCase{"no_room", 0}),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

// The whole table, in the directory's order, when it lists.
TEST_F(Sightings, ListingGivesTheSnapshotsOrder) {
    Children kids;
    kids.start_many(10);
    sight(kForksUnknown);
    int n = sight(kForksUnknown);
    int m = snapshot_procs(g_snap, kTrackCapacity);
    std::vector<pid_t> ours_sighted, ours_snapped;
    for (int i = 0; i < n; ++i)
        if (std::count(kids.pids().begin(), kids.pids().end(), g_out[i].pid)) ours_sighted.push_back(g_out[i].pid);
    for (int i = 0; i < m; ++i)
        if (std::count(kids.pids().begin(), kids.pids().end(), g_snap[i].pid)) ours_snapped.push_back(g_snap[i].pid);
    EXPECT_EQ(ours_sighted, ours_snapped);
    EXPECT_EQ(ours_sighted.size(), 10u);
}

// A process that ends is not sighted again, listed or not; a renamer is
// seen under its new name at the first sighting after, while the rest sleep
// and keep their last record.
TEST_F(Sightings, RenamedWhileTheRestSleepIsSeenUnderItsNewName) {
    Children kids;
    kids.start_many(20);
    pid_t renamer = kids.start(true);
    ASSERT_TRUE(wait_until([&] { return kids.all_asleep(); }));
    if (!has_schedstat()) GTEST_SKIP() << "no run time to tell sleepers by";
    sight(kSameForks);
    sight(kSameForks);
    ASSERT_GE(last_sighting().unchanged, 21);

    kill(renamer, SIGUSR1);
    std::string comm = "/proc/" + std::to_string(renamer) + "/comm";
    ASSERT_TRUE(wait_until([&] { return read_text(comm) == "renamed-now\n" && asleep(renamer); }));
    int n = sight(kSameForks);
    const Proc* r = record_of(g_out, n, renamer);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "renamed-now");
    EXPECT_GE(last_sighting().unchanged, 20) << "the sleepers should keep their last record";
    EXPECT_FALSE(last_sighting().listed);

    pid_t ended = kids.pids().front();
    kids.end(ended);
    n = sight(kSameForks);
    EXPECT_EQ(record_of(g_out, n, ended), nullptr) << "an ended process read through its descriptor";
}

// A tree of plain files (no process file system) keeps no descriptor: what
// changes in its files is read at every sighting, listed or not.
TEST_F(Sightings, PlainFilesAreReadByPathEverySample) {
    harness::ProcFixture fx;
    for (int pid = 1; pid <= 8; ++pid) fx.set_proc(pid, "p" + std::to_string(pid), harness::stat_of(0, 100, 10));
    const char* saved = g_proc_root;
    g_proc_root = fx.root().c_str();
    int n1 = sight(kSameForks);
    fx.set_proc(3, "renamed", harness::stat_of(0, 100, 55));
    fx.remove_proc(5);
    int n2 = sight(kSameForks);
    SightingStats st = last_sighting();
    bool gone_seen = record_of(g_out, n2, 5) != nullptr;
    Proc third = *record_of(g_out, n2, 3);
    // A burst over more processes than its capacity lists the directory
    // at every sample.
    end_sightings();
    int small1 = sight_procs(g_out, 4, kSameForks);
    bool listed1 = last_sighting().listed;
    int small2 = sight_procs(g_out, 4, kSameForks);
    bool listed2 = last_sighting().listed;
    g_proc_root = saved;
    EXPECT_EQ(n1, 8);
    ASSERT_EQ(n2, 7);
    EXPECT_FALSE(st.listed);
    EXPECT_EQ(st.descriptors, 0);
    EXPECT_EQ(st.by_path, 7);
    EXPECT_EQ(st.unchanged, 0);
    EXPECT_FALSE(gone_seen);
    EXPECT_STREQ(third.name, "renamed");
    EXPECT_EQ(third.ticks, 55u);
    EXPECT_EQ(small1, 4);
    EXPECT_EQ(small2, 4);
    EXPECT_TRUE(listed1);
    EXPECT_TRUE(listed2);
}

pid_t start_with_pid(Children& kids, pid_t pid);

// Leaves the burst one descriptor, for the directory, and no room to open
// anything after it however the machine churns: every descriptor is taken
// but `low`, and the limit is lowered to just above it. `low` was opened
// before the burst kept any, so a descriptor the walk gives back (of a kept
// process found ended) lies above the limit and opens nothing. False when
// that could not be made.
bool short_but_for(harness::DescriptorHog& hog, int low, rlimit* saved) {
    if (getrlimit(RLIMIT_NOFILE, saved) != 0 || !hog.take_all()) return false;
    close(low);
    rlimit just_above = *saved;
    just_above.rlim_cur = static_cast<rlim_t>(low) + 1;
    return setrlimit(RLIMIT_NOFILE, &just_above) == 0;
}

// How the newcomer of a burst comes: forked, or on the pid of a kept process
// that ended since (whose descriptors the walk then gives back).
struct NewcomerCase {
    const char* name;
    bool on_an_ended_pid;
    friend void PrintTo(const NewcomerCase& c, std::ostream* os) { *os << c.name; }
};

class AShortage : public Sightings, public ::testing::WithParamInterface<NewcomerCase> {};

constexpr char kNoReuse[] = "the machine kept taking the pid first";

// Short of descriptors in the middle of a burst: the processes read through
// kept descriptors are read as ever; a newcomer that cannot be opened is
// recorded unread (there, as far as is known), and read once descriptors
// are back, though nothing forked since. So is one that took the pid of a
// kept process ended since: that pid is opened afresh, not dropped.
TEST_P(AShortage, LeavesNewcomersUnreadAndKeptOnesRead) {
    const NewcomerCase& c = GetParam();
    if (c.on_an_ended_pid && geteuid() != 0) GTEST_SKIP() << "needs root to choose a pid (ns_last_pid)";
    RoomForEveryProcess room;  // the child's limit may then be above the hard limit it had
    auto r = harness::run_short_of_descriptors(
        [&c](harness::DescriptorHog& hog) {
            std::string f;
            auto check = [&](bool ok, const std::string& what) { f += ok ? "" : what + "\n"; };
            Children kids;
            kids.start_many(5);
            pid_t ended = c.on_an_ended_pid ? kids.start() : -1;
            int low = open("/dev/null", O_RDONLY | O_CLOEXEC);
            sight_procs(g_out, kTrackCapacity, kForksUnknown);
            for (pid_t p : kids.pids())
                if (!keeps_stat_of(p)) return std::string(kNoRoom);
            pid_t newcomer = -1;
            if (c.on_an_ended_pid) {
                kids.end(ended);
                newcomer = start_with_pid(kids, ended);
                if (newcomer < 0) return std::string(kNoReuse);
            } else {
                newcomer = kids.start();
            }
            rlimit saved;
            if (low < 0 || !short_but_for(hog, low, &saved)) return std::string("the shortage was not made\n");
            int n = sight_procs(g_out, kTrackCapacity, kSameForks);  // forks moved: lists
            setrlimit(RLIMIT_NOFILE, &saved);
            hog.release_all();
            const Proc* fresh = record_of(g_out, n, newcomer);
            check(fresh && fresh->unread, "the newcomer is not recorded unread");
            for (size_t i = 0; i + 1 < kids.pids().size(); ++i) {
                const Proc* old = record_of(g_out, n, kids.pids()[i]);
                check(old && !old->unread && old->start > 0, "a kept process was not read under the shortage");
            }
            n = sight_procs(g_out, kTrackCapacity, kSameForks);  // no fork since
            fresh = record_of(g_out, n, newcomer);
            check(last_sighting().listed, "the sighting after the shortage did not list again");
            check(fresh && !fresh->unread && fresh->start > 0, "the newcomer was not read after the shortage");
            end_sightings();
            return f;
        },
        room_for_every_process());
    ASSERT_TRUE(r.ended_normally) << r.err;
    if (r.failures == kNoReuse || r.failures == kNoRoom) GTEST_SKIP() << r.failures;
    EXPECT_EQ(r.failures, "");
}

INSTANTIATE_TEST_SUITE_P(Newcomers, AShortage,
                         ::testing::Values(NewcomerCase{"forked", false}, NewcomerCase{"on_an_ended_pid", true}),
                         [](const ::testing::TestParamInfo<NewcomerCase>& i) { return std::string(i.param.name); });

// ---- A pid reused during a burst -----------------------------------------

// Forks a sleeper that takes `pid` (as root, through ns_last_pid); -1 when
// another process of the machine took it first, or without the right.
pid_t start_with_pid(Children& kids, pid_t pid) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        if (!last) return -1;
        last << pid - 1;
        last.close();
        if (!last) return -1;
        pid_t got = kids.start();
        if (got == pid) return got;
        if (got > 0) kids.end(got);
        if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) return -1;  // someone else has it
    }
    return -1;
}

TEST_F(Sightings, APidReusedDuringABurstIsAnotherProcess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to choose a pid (ns_last_pid)";
    RoomForEveryProcess room;  // the old process is kept, not read by path
    Children kids;
    pid_t reused = -1, old_pid = -1;
    uint64_t old_start = 0;
    for (int attempt = 0; attempt < 10 && reused < 0; ++attempt) {
        old_pid = kids.start();
        ASSERT_TRUE(wait_until([&] { return asleep(old_pid); }));
        int n = sight(kSameForks);
        const Proc* old = record_of(g_out, n, old_pid);
        ASSERT_NE(old, nullptr);
        if (!keeps_stat_of(old_pid)) GTEST_SKIP() << kNoRoom;
        old_start = old->start;
        kids.end(old_pid);
        std::this_thread::sleep_for(20ms);  // a start time of its own (ticks of 10 ms)
        reused = start_with_pid(kids, old_pid);
        if (reused < 0) end_sightings();
    }
    if (reused < 0) GTEST_SKIP() << "the machine kept taking the pid first";
    ASSERT_TRUE(wait_until([&] { return asleep(reused); }));

    // Not listed: the old process's descriptors say it ended, and nothing
    // of the new one is read through them.
    int n = sight(kSameForks);
    EXPECT_EQ(record_of(g_out, n, reused), nullptr);
    // Listed (the machine forked): the new process, with its own start.
    n = sight(kForksUnknown);
    const Proc* now = record_of(g_out, n, reused);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->start, old_start);
    expect_same_record(now, record_of(g_snap, snapshot_procs(g_snap, kTrackCapacity), reused), reused);
}

// ---- An orphan's new parent ------------------------------------------------

// A parent of the test's own that forks one sleeping child and sleeps; the
// child's pid comes back through a pipe.
struct Family {
    pid_t parent = -1, child = -1;
    // Both end with the test; the child, handed to the test (the
    // subreaper) when its parent dies, is reaped here.
    ~Family() {
        if (child > 0) kill(child, SIGKILL);
        if (parent > 0) {
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);
        }
        if (child > 0) waitpid(child, nullptr, 0);
    }
};

void start_family(Family& f) {
    int p[2];
    if (pipe(p) != 0) return;
    f.parent = fork();
    if (f.parent == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        pid_t c = fork();
        if (c == 0) {
            for (;;) pause();  // no death signal: it outlives its parent
        }
        (void)!write(p[1], &c, sizeof c);
        for (;;) pause();
    }
    close(p[1]);
    if (read(p[0], &f.child, sizeof f.child) != sizeof f.child) f.child = -1;
    close(p[0]);
}

struct OrphanCase {
    const char* name;
    bool parent_reaped;  // else left a zombie until the sighting
    friend void PrintTo(const OrphanCase& c, std::ostream* os) { *os << c.name; }
};

class Orphan : public Sightings, public ::testing::WithParamInterface<OrphanCase> {
protected:
    // Orphans come to the test, which can reap them.
    void SetUp() override {
        Sightings::SetUp();
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    }
    void TearDown() override {
        prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        Sightings::TearDown();
    }
};

TEST_P(Orphan, NewParentIsSeenTheSampleItsParentDies) {
    const OrphanCase& c = GetParam();
    Family f;
    start_family(f);
    ASSERT_GT(f.parent, 0);
    ASSERT_GT(f.child, 0);
    ASSERT_TRUE(wait_until([&] { return asleep(f.parent) && asleep(f.child); }));
    sight(kSameForks);
    int n = sight(kSameForks);
    const Proc* before = record_of(g_out, n, f.child);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->ppid, f.parent);

    kill(f.parent, SIGKILL);
    if (c.parent_reaped) {
        waitpid(f.parent, nullptr, 0);
    } else {
        ASSERT_TRUE(wait_until([&] { return state_of(f.parent) == 'Z'; }));
    }
    int ppid_now = 0;
    ASSERT_TRUE(wait_until([&] { return state_of(f.child, &ppid_now) == 'S' && ppid_now != f.parent; }));
    n = sight(kSameForks);
    const Proc* after = record_of(g_out, n, f.child);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->ppid, ppid_now) << c.name;
    EXPECT_EQ(after->ppid, getpid()) << c.name << ": the test is the subreaper";

}

INSTANTIATE_TEST_SUITE_P(Parents, Orphan,
                         ::testing::Values(OrphanCase{"parent_reaped", true}, OrphanCase{"parent_zombie", false}),
                         [](const ::testing::TestParamInfo<OrphanCase>& i) { return std::string(i.param.name); });

// ---- Every way a burst ends --------------------------------------------

struct EndCase {
    const char* name;
    std::function<void()> end;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class BurstEnds : public Sightings, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BurstEnds, CloseEveryKeptDescriptor) {
    const EndCase& c = GetParam();
    Children kids;
    kids.start_many(10);
    harness::console_of([&] {
        const int before = open_descriptors();  // capturing the output holds some
        ASSERT_TRUE(start_live_run(kDefaultThreshold));
        take_sample(95, kDefaultThreshold);  // opens a burst: its first sighting
        take_sample(96, kDefaultThreshold);
        EXPECT_TRUE(g_in_burst);
        EXPECT_GE(open_descriptors(), before + 2 * 10) << c.name << ": nothing kept during the burst";
        c.end();
        EXPECT_FALSE(g_in_burst) << c.name;
        EXPECT_EQ(open_descriptors(), before) << c.name;
        g_tracking = false;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BurstEnds,
    ::testing::Values(EndCase{"closed", [] { take_sample(10, kDefaultThreshold); }},
                      EndCase{"stop", [] { stop_live_run(); }},
                      EndCase{"refresh", [] { start_live_run(kDefaultThreshold); }},
                      EndCase{"example_data", [] { load_example(); }},
                      // The program's end, a stop signal and a lost X connection all close it so.
                      EndCase{"program_end", [] { close_burst_now(); }},
                      // The first sample after a pause ends it at the last sample before.
                      EndCase{"sampling_paused",
                              [] {
                                  sample_live_at(kDefaultThreshold,
                                                 monotonic_usec() + 2 * kPauseSamplePeriods * kSamplePeriodUsec);
                              }},
                      EndCase{"proc_stat_lost",
                              [] {
                                  harness::ProcFixture no_stat;
                                  const char* saved = g_proc_root;
                                  g_proc_root = no_stat.root().c_str();
                                  sample_live(kDefaultThreshold);
                                  g_proc_root = saved;
                              }}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// ---- The descriptor limit ------------------------------------------------

TEST(DescriptorLimit, IsRaisedTowardsTheHardLimit) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 512) GTEST_SKIP() << "hard limit too low to lower the soft one";
    struct rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    raise_descriptor_limit();
    struct rlimit now;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    const rlim_t wanted = 2 * static_cast<rlim_t>(kTrackCapacity) + 1024;
    EXPECT_EQ(now.rlim_cur, std::min(saved.rlim_max, wanted));
    EXPECT_EQ(now.rlim_max, saved.rlim_max) << "the hard limit is not touched";
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
