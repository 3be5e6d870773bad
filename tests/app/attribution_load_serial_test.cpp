// End to end on the real /proc: loads whose processes exit before their burst
// ends, driven under the real binary on the harness's Xvfb. The threshold is
// typed into the threshold entry, as a user would: 0 opens a burst around the
// load, 100 closes it once the load is done, so the machine's other load does
// not decide where the burst begins or ends. The loads and spikewatch run at
// a raised priority where the system allows it, so that the compilers of a
// shared machine neither stretch the burst nor crowd the load out of the five
// places of the line; a run that others still outranked is tried again.
// Runs alone: it measures the CPU.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>

#include "app_session.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// True when the last burst the program printed is still open.
bool burst_is_open(const Process& app) {
    for (auto it = app.lines().rbegin(); it != app.lines().rend(); ++it) {
        if (starts_with(*it, "BURST ")) return false;
        if (starts_with(*it, "burst started at ")) return true;
    }
    return false;
}

// Takes in the program's output so far; true when no burst is open, after
// waiting up to `timeout` for an open one to close.
bool no_burst_open(AppSession& s, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (s.app().next_line(0ms)) {
        }
        if (!burst_is_open(s.app())) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        s.app().next_line(100ms);
    }
}

// Opens a burst through the entry, runs the load to its end, closes the
// burst through the entry and returns its BURST line ("" when none came).
std::string burst_around(AppSession& s, const std::function<void()>& run_load) {
    EXPECT_TRUE(s.commit_threshold("0"));
    if (!s.app().wait_for_prefix("burst started at ", 3s) && !burst_is_open(s.app())) {
        ADD_FAILURE() << "no burst opened at threshold 0";
        return "";
    }
    run_load();
    EXPECT_TRUE(s.commit_threshold("100"));
    auto line = s.app().wait_for_prefix("BURST ", 10s);
    return line ? *line : "";
}

struct Credit {
    std::string name;
    int pid;
    unsigned long long ticks;
};

std::vector<Credit> credits_of(const std::string& line) {
    std::vector<Credit> out;
    static const std::regex entry(R"( ([^ ()]+)\((\d+)\)\+(\d+)ticks)");
    for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
        out.push_back({(*it)[1].str(), std::stoi((*it)[2].str()), std::stoull((*it)[3].str())});
    return out;
}

// "spin: pid P burned N ticks" lines of a load: pid -> ticks.
bool take_spin_line(const std::string& line, std::map<int, unsigned long long>* burned) {
    int pid = 0;
    unsigned long long ticks = 0;
    if (std::sscanf(line.c_str(), "spin: pid %d burned %llu ticks", &pid, &ticks) != 2) return false;
    (*burned)[pid] = ticks;
    return true;
}

// utime + stime of a live process, 0 when it cannot be read.
unsigned long long ticks_of(int pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return utime + stime;
}

// Another program's burst on a shared machine may crowd out a run; the next
// run, a moment later, usually has the machine to itself.
constexpr int kAttempts = 8;
constexpr auto kPauseBetweenAttempts = 3s;

// Raises this process's priority, and so that of everything it starts from
// then on (the X server, spikewatch, xdotool, the load), where the system
// allows it; elsewhere all runs at the priority it has.
void favour_what_follows() {
    if (setpriority(PRIO_PROCESS, 0, -10) != 0) std::printf("running at normal priority\n");
}

// The machine's busy ticks so far as the program counts them: all ten
// counters of the aggregate line less idle and iowait.
unsigned long long machine_busy_ticks() {
    std::string text = read_file("/proc/stat");
    unsigned long long v[10] = {0};
    std::sscanf(text.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    unsigned long long total = 0;
    for (unsigned long long x : v) total += x;
    return total - v[3] - v[4];
}

// Pids of the processes named `name` now.
std::set<int> pids_named(const std::string& name) {
    std::set<int> pids;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string text = read_file(std::string("/proc/") + e->d_name + "/stat");
        if (text.find(" (" + name + ") ") != std::string::npos) pids.insert(std::atoi(e->d_name));
    }
    closedir(d);
    return pids;
}

// Starts the program and waits until it watches.
void start_watching(AppSession& s) {
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
}

// Closes the program, which must end cleanly.
void expect_clean_close(AppSession& s) {
    auto status = s.close();
    EXPECT_TRUE(status && status->exited && status->code == 0);
}

TEST(AttributionLoad, FourBusyProcessesThatExitBeforeTheBurstEndsAreEachListed) {
    favour_what_follows();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        AppSession s;
        ASSERT_NO_FATAL_FAILURE(start_watching(s));
        std::map<int, unsigned long long> burned;
        Process shell;
        // One shell starts the four, waits for them and stays.
        const std::string spin = tool_path("spin");
        const std::string script = spin + " swbusy4 3 & " + spin + " swbusy4 3 & " + spin + " swbusy4 3 & " + spin +
                                   " swbusy4 3 & wait; echo waited; sleep 1000; :";
        std::string line = burst_around(s, [&] {
            ASSERT_TRUE(shell.start({"/bin/sh", "-c", script}));
            auto done = shell.wait_for_line(
                [&](const std::string& l) { return !take_spin_line(l, &burned) && l == "waited"; }, 90s);
            ASSERT_TRUE(done) << "the four did not finish";
        });
        ASSERT_EQ(burned.size(), 4u);
        ASSERT_FALSE(line.empty()) << "no BURST line";
        std::vector<Credit> credits = credits_of(line);

        std::set<int> load = {shell.pid()};
        unsigned long long used = ticks_of(shell.pid()), credited = 0;
        for (const auto& b : burned) {
            load.insert(b.first);
            used += b.second;
        }
        bool foreign_listed = false;
        for (const Credit& c : credits) {
            if (load.count(c.pid)) credited += c.ticks;
            else foreign_listed = true;
        }
        std::map<int, unsigned long long> listed;
        for (const Credit& c : credits) listed[c.pid] = c.ticks;
        bool all_four = true;
        for (const auto& b : burned) all_four = all_four && listed.count(b.first) && listed[b.first] > 0;
        if (!all_four && foreign_listed && attempt < kAttempts) {
            // Other work on the machine outranked one of the four: the load
            // decided, not the attribution. Try again.
            std::printf("attempt %d: outranked by other processes:", attempt);
            for (const auto& b : burned) std::printf(" %d burned %llu;", b.first, b.second);
            std::printf(" %s\n", line.c_str());
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        std::printf("four busy processes: %s\n", line.c_str());
        for (const auto& b : burned) {
            ASSERT_TRUE(listed.count(b.first)) << "pid " << b.first << " missing: " << line;
            EXPECT_NE(line.find(" swbusy4(" + std::to_string(b.first) + ")+"), std::string::npos) << line;
            EXPECT_GE(static_cast<double>(listed[b.first]), 0.6 * static_cast<double>(b.second))
                << "pid " << b.first << " burned " << b.second << ": " << line;
        }
        EXPECT_LE(static_cast<double>(credited), 1.1 * static_cast<double>(used)) << line;
        shell.kill_all();
        expect_clean_close(s);
        return;
    }
}

// A makefile of `jobs` jobs, each a spin of 0.3 to 1.5 s of CPU named swjob:
// mostly short ones, as the compile jobs of a build are, and a few long.
std::string makefile(int jobs) {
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

// Runs the makefile in `dir` under child_cpu to its end: the runner's and
// make's pids and the ticks its children used.
void run_build(Process& build, const TempDir& dir, int* runner, int* make, unsigned long long* used) {
    ASSERT_TRUE(build.start({tool_path("child_cpu"), "swbuild", "make", "-s", "-j6", "all"}, {}, dir.path()));
    auto done = build.wait_for_prefix("child_cpu: ", 180s);
    ASSERT_TRUE(done) << "the build did not finish";
    int status = -1;
    ASSERT_EQ(std::sscanf(done->c_str(), "child_cpu: pid %d ran pid %d; children used %llu ticks (status %d)", runner,
                          make, used, &status),
              4)
        << *done;
    ASSERT_EQ(status, 0) << "make failed";
}

// The build's processes: make, its runner and the jobs (each job a program
// of its own, which make starts without a shell).
bool of_build(const Credit& c, int make, int runner) { return c.pid == make || c.pid == runner || c.name == "swjob"; }

// What a BURST line credits to the build of `used` ticks.
struct BuildCredit {
    unsigned long long credited = 0;
    bool foreign_listed = false;  // others' processes hold places in the line
    bool short_of_it = false;     // the build does not lead, or less than 0.4 of it is named
};

BuildCredit build_credit(const std::vector<Credit>& credits, int make, int runner, unsigned long long used) {
    BuildCredit out;
    for (const Credit& c : credits) {
        if (of_build(c, make, runner)) out.credited += c.ticks;
        else out.foreign_listed = true;
    }
    out.short_of_it =
        !of_build(credits[0], make, runner) || static_cast<double>(out.credited) < 0.4 * static_cast<double>(used);
    return out;
}

TEST(AttributionLoad, ParallelMakeIsCreditedWithItsJobs) {
    favour_what_follows();
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("Makefile"), makefile(48)));
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        AppSession s;
        ASSERT_NO_FATAL_FAILURE(start_watching(s));
        Process build;
        unsigned long long used = 0;
        int runner = 0, make = 0;
        std::string line =
            burst_around(s, [&] { ASSERT_NO_FATAL_FAILURE(run_build(build, dir, &runner, &make, &used)); });
        ASSERT_FALSE(line.empty()) << "no BURST line";
        ASSERT_GT(used, 0u);
        std::vector<Credit> credits = credits_of(line);
        ASSERT_FALSE(credits.empty()) << line;
        const BuildCredit share = build_credit(credits, make, runner, used);
        const unsigned long long credited = share.credited;
        if (share.foreign_listed && share.short_of_it && attempt < kAttempts) {
            // Others' processes hold places in the line that the build's
            // jobs would have: the load decided. Try again.
            std::printf("attempt %d: outranked by other processes: %s\n", attempt, line.c_str());
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        std::printf("make -j6 of 48 jobs, children used %llu ticks: %s\n", used, line.c_str());
        EXPECT_TRUE(credits[0].pid == make || credits[0].name == "swjob") << line;
        // What the line names of the build is a good part of it...
        EXPECT_GE(static_cast<double>(credited), 0.4 * static_cast<double>(used)) << line;
        // ...and nothing of it is counted twice.
        EXPECT_LE(static_cast<double>(credited), 1.1 * static_cast<double>(used)) << line;
        build.kill_all();
        expect_clean_close(s);
        return;
    }
}

// A subreaper (as a container's init shell is) runs a shell that runs four
// workers under `timeout -s KILL`: the whole group dies at one instant, sh
// before it could reap its workers, so the kernel hands them to the
// subreaper with all the CPU they used, before the burst as well. However it
// went, the line may not credit more than the machine ran: at most its busy
// ticks plus one tick per entry, and no entry more than the busy ticks. The
// busy ticks are counted from before the sample that opens the burst to
// after its BURST line, which holds the burst's whole span.
TEST(AttributionLoad, GroupKillUnderASubreaperIsCreditedNoMoreThanTheMachineRan) {
    favour_what_follows();
    const std::string spin = tool_path("spin");
    const std::string workers = spin + " swgroup 100 & " + spin + " swgroup 100 & " + spin + " swgroup 100 & " +
                                spin + " swgroup 100 & wait";
    const std::string shell = "timeout -s KILL 10 /bin/sh -c '" + workers + "'; echo group-killed; sleep 1000; :";
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        AppSession s;
        ASSERT_NO_FATAL_FAILURE(start_watching(s));
        ASSERT_TRUE(s.commit_threshold("100"));
        Process load;
        ASSERT_TRUE(load.start({tool_path("subreaper"), "swreaper", "/bin/sh", "-c", shell}));
        ASSERT_TRUE(load.wait_for_prefix("subreaper: pid ", 5s));
        std::this_thread::sleep_for(5s);  // the workers burn before the burst
        std::set<int> worker_pids = pids_named("swgroup");
        ASSERT_EQ(worker_pids.size(), 4u);

        // The burst must open after the busy count starts: none may be open
        // then (a machine saturated by others opens one even at 100).
        bool settled = no_burst_open(s, 2500ms);
        unsigned long long busy0 = machine_busy_ticks();
        std::this_thread::sleep_for(600ms);  // more than a sample: the one before the burst's first comes later
        settled = settled && no_burst_open(s, 0ms);
        ASSERT_TRUE(s.commit_threshold("0"));
        bool opened = settled && s.app().wait_for_prefix("burst started at ", 3s).has_value();
        ASSERT_TRUE(load.wait_for_prefix("group-killed", 15s));
        if (!opened && attempt < kAttempts) {
            std::printf("attempt %d: a burst of others' load was open when ours was due\n", attempt);
            load.kill_all();
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        ASSERT_TRUE(opened) << "no burst opened at threshold 0 after the others' closed";
        // The subreaper reports each process it reaps, the workers among them
        // when their parent died before it could reap them.
        std::set<int> reaped_by_subreaper;
        auto take_reaped = [&](const std::string& l) {
            int pid = 0;
            if (std::sscanf(l.c_str(), "subreaper: reaped %d", &pid) == 1) reaped_by_subreaper.insert(pid);
            for (int w : worker_pids)
                if (!reaped_by_subreaper.count(w)) return false;
            return true;
        };
        bool all_reaped = false;
        for (const std::string& l : load.lines()) all_reaped = take_reaped(l);
        if (!all_reaped) all_reaped = load.wait_for_line(take_reaped, 5s).has_value();
        EXPECT_TRUE(all_reaped) << "the workers were not all handed to the subreaper";
        std::this_thread::sleep_for(1200ms);  // sightings after the kill
        ASSERT_TRUE(s.commit_threshold("100"));
        auto line = s.app().wait_for_prefix("BURST ", 10s);
        unsigned long long busy = machine_busy_ticks() - busy0;
        ASSERT_TRUE(line) << "no BURST line";
        std::vector<Credit> credits = credits_of(*line);
        ASSERT_FALSE(credits.empty()) << *line;
        std::printf("group kill under a subreaper, machine busy %llu ticks: %s\n", busy, line->c_str());
        unsigned long long credited = 0;
        for (const Credit& c : credits) {
            credited += c.ticks;
            EXPECT_LE(c.ticks, busy) << c.name << "(" << c.pid << "): " << *line;
            // What the subreaper reaped was the workers' (credited to them,
            // or used before the burst); its own share is at most what they
            // burned after their last sighting, a sample each.
            if (c.pid == load.pid()) {
                EXPECT_LE(c.ticks, 4u * 60u) << *line;
            }
        }
        EXPECT_LE(credited, busy + credits.size()) << *line;
        load.kill_all();
        expect_clean_close(s);
        return;
    }
}

// A shell runs batches of short children, each seen once at most, so that
// most of what they used reaches the shell through its cutime; then it runs
// its last command by exec, as shells do. What it reaped counts for the
// shell under its own name, not for the program it became, which did
// nothing.
TEST(AttributionLoad, AShellThatExecsSleepAfterItsChildrenIsNotListedAsSleep) {
    favour_what_follows();
    const std::string spin = tool_path("spin");
    std::string batch;
    for (int i = 0; i < 4; ++i) batch += spin + " swexec 0.3 & ";
    const std::string script = "for i in 1 2 3 4 5 6 7 8; do " + batch + "wait; done; echo batches-done; exec sleep 30";
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        AppSession s;
        ASSERT_NO_FATAL_FAILURE(start_watching(s));
        Process shell;
        std::string line = burst_around(s, [&] {
            ASSERT_TRUE(shell.start({"/bin/sh", "-c", script}));
            ASSERT_TRUE(shell.wait_for_prefix("batches-done", 60s)) << "the batches did not finish";
            std::this_thread::sleep_for(1500ms);  // sightings of the shell as sleep
        });
        ASSERT_FALSE(line.empty()) << "no BURST line";
        std::vector<Credit> credits = credits_of(line);
        bool shell_listed = false;
        for (const Credit& c : credits) shell_listed = shell_listed || c.pid == shell.pid();
        if (!shell_listed && attempt < kAttempts) {
            std::printf("attempt %d: the shell was outranked: %s\n", attempt, line.c_str());
            shell.kill_all();
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        std::printf("shell that execs sleep (pid %d): %s\n", static_cast<int>(shell.pid()), line.c_str());
        EXPECT_TRUE(shell_listed) << line;
        for (const Credit& c : credits) {
            if (c.name == "sleep") {
                EXPECT_LE(c.ticks, 20u) << line;
            }
            if (c.pid == shell.pid()) {
                EXPECT_EQ(c.name, "sh") << line;
            }
        }
        shell.kill_all();
        expect_clean_close(s);
        return;
    }
}

// The build starts as the threshold is committed, so its first jobs start
// inside the sample that opens the burst: they count whole.
TEST(AttributionLoad, ParallelMakeStartedAtTheDetectingSampleIsCreditedWithItsJobs) {
    favour_what_follows();
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("Makefile"), makefile(48)));
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        AppSession s;
        ASSERT_NO_FATAL_FAILURE(start_watching(s));
        ASSERT_TRUE(s.commit_threshold("100"));
        std::this_thread::sleep_for(700ms);
        Process build;
        unsigned long long used = 0;
        int runner = 0, make = 0;
        ASSERT_TRUE(s.commit_threshold("0"));
        ASSERT_NO_FATAL_FAILURE(run_build(build, dir, &runner, &make, &used));
        ASSERT_TRUE(s.commit_threshold("100"));
        auto line = s.app().wait_for_prefix("BURST ", 10s);
        ASSERT_TRUE(line) << "no BURST line";
        ASSERT_GT(used, 0u);
        std::vector<Credit> credits = credits_of(*line);
        ASSERT_FALSE(credits.empty()) << *line;
        const BuildCredit share = build_credit(credits, make, runner, used);
        const unsigned long long credited = share.credited;
        if (share.foreign_listed && share.short_of_it && attempt < kAttempts) {
            std::printf("attempt %d: outranked by other processes: %s\n", attempt, line->c_str());
            build.kill_all();
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        std::printf("make -j6 of 48 jobs from the detecting sample, children used %llu ticks: %s\n", used,
                    line->c_str());
        EXPECT_TRUE(of_build(credits[0], make, runner)) << *line;
        EXPECT_GT(static_cast<double>(credited), 0.4 * static_cast<double>(used)) << *line;
        EXPECT_LE(static_cast<double>(credited), 1.1 * static_cast<double>(used)) << *line;
        build.kill_all();
        expect_clean_close(s);
        return;
    }
}

}  // namespace
