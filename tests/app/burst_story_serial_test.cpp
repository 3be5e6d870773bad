// A burst's story on real loads: the live watch runs in this process over
// the real /proc (and the real cgroup v2 hierarchy), sampled every half
// second as the program samples, while real programs run: a parallel make,
// fifteen burners of one script, a Python pool, two loads at once, and
// short jobs in a cgroup of their own under a parent that ignores SIGCHLD.
// The burst opens before each load starts, so the whole load is the
// burst's. The CPU a load used is measured here, with getrusage or times,
// or reported by the load's own processes.
// Runs alone: it measures the CPU.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harness.h"
#include "story_loads.h"
#include "spikewatch.h"

using namespace harness;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Another program's load on a shared machine may outrun a load whose job
// must come first; a run a moment later usually has the machine to itself.
constexpr int kAttempts = 5;
constexpr auto kPauseBetweenAttempts = 3s;

// Live watching in this process with a burst held open: threshold 0 keeps
// it open at every sample, a threshold no usage reaches closes it.
class OpenBurst {
public:
    OpenBurst() {
        EXPECT_TRUE(start_live_run(0));
        due_ = Clock::now() + 500ms;
        std::this_thread::sleep_until(due_);
        sample_live(0);  // opens the burst: its first sighting
        due_ += 500ms;
        EXPECT_TRUE(g_in_burst);
    }
    // Samples every half second until `done` holds; false at the timeout.
    bool sample_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
        auto end = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= end) return false;
            if (Clock::now() >= due_) {
                sample_live(0);
                due_ += 500ms;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // One more sample, then the one that closes the burst; the burst.
    Burst close() {
        std::this_thread::sleep_until(due_);
        sample_live(0);
        std::this_thread::sleep_until(due_ + 500ms);
        sample_live(1e9);
        stop_live_run();
        EXPECT_FALSE(g_bursts.empty());
        return g_bursts.empty() ? Burst{} : g_bursts.back();
    }

private:
    Clock::time_point due_;
};

const BurstJob* job_of(const Burst& b, int pgid) {
    for (const BurstJob& j : b.jobs)
        if (j.pgid == pgid) return &j;
    return nullptr;
}

// The first five jobs, as a person reads them.
std::string jobs_text(const Burst& b) {
    std::string out;
    for (size_t i = 0; i < b.jobs.size() && i < 5; ++i) {
        const BurstJob& j = b.jobs[i];
        char share[64];
        std::snprintf(share, sizeof share, " %llu ticks %.0f%%", static_cast<unsigned long long>(j.ticks), j.pct);
        out += "\n  " + job_label(j) + share;
    }
    return out;
}

// "spin: pid P burned N ticks" lines: pid -> ticks.
std::map<int, double> spin_reports(const Process& p) {
    std::map<int, double> out;
    for (const std::string& l : p.lines()) {
        int pid = 0;
        unsigned long long ticks = 0;
        if (std::sscanf(l.c_str(), "spin: pid %d burned %llu ticks", &pid, &ticks) == 2)
            out[pid] = static_cast<double>(ticks);
    }
    return out;
}

double total_of(const std::map<int, double>& reports) {
    double sum = 0;
    for (const auto& r : reports) sum += r.second;
    return sum;
}

bool has_line(Process& p, const std::string& line) {
    while (p.next_line(5ms)) {  // a wait shorter than a millisecond reads nothing new
    }
    for (const std::string& l : p.lines())
        if (l == line) return true;
    return false;
}

// A shell without job control starts a make -j6 in a group of its own, as
// an interactive shell does: the job is make's, named after it, and holds
// what the build used (make, every job seen or not, reaped by make).
TEST(BurstStory, ParallelMakeIsOneJobNamedMakeWithTheBuildsCpu) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("Makefile"), makefile(48)));
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        double before = children_ticks();
        Process make;
        OpenBurst burst;
        ASSERT_TRUE(make.start({"/usr/bin/make", "-s", "-j6", "all"}, {}, dir.path()));
        ASSERT_TRUE(burst.sample_until([&] { return ended_unreaped(make.pid()); }, 180s)) << "the build did not finish";
        Burst b = burst.close();
        auto status = make.wait_exit(5s);
        ASSERT_TRUE(status && status->exited && status->code == 0) << "make failed";
        const double used = children_ticks() - before;
        ASSERT_GT(used, 0);

        std::printf("make -j6 of 48 jobs used %.0f ticks; busy %llu; jobs:%s\n", used,
                    static_cast<unsigned long long>(b.busy), jobs_text(b).c_str());
        ASSERT_FALSE(b.jobs.empty());
        if (b.jobs[0].pgid != make.pid() && attempt < kAttempts) {
            std::printf("attempt %d: another program's job outran the build\n", attempt);
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        const BurstJob& first = b.jobs[0];
        EXPECT_EQ(first.pgid, make.pid());
        EXPECT_EQ(first.name, "make");
        EXPECT_EQ(first.cmdline, "/usr/bin/make -s -j6 all");
        EXPECT_GE(static_cast<double>(first.ticks), 0.9 * used);
        EXPECT_LE(static_cast<double>(first.ticks), 1.05 * used + 50);
        EXPECT_GT(first.processes, 1);
        // The jobs seen alive show their command lines; every entry its group.
        bool job_cmdline = false;
        for (const BurstEntry& e : b.entries) {
            if (e.name == "swjob") {
                EXPECT_EQ(e.pgid, make.pid()) << e.pid;
                job_cmdline = job_cmdline || e.cmdline.find("spin swjob 0.") != std::string::npos ||
                              e.cmdline.find("spin swjob 1.") != std::string::npos;
            }
        }
        EXPECT_TRUE(job_cmdline) << "no job of the build shows its command line";
        return;
    }
}

// A script starts fifteen one-core burners in its own group: one job of
// the fifteen (and the idle script), however they share the machine.
TEST(BurstStory, FifteenBurnersOfOneScriptAreOneJob) {
    const std::string spin = tool_path("spin");
    std::string script;
    for (int i = 0; i < 15; ++i) script += spin + " swburn 1.5 & ";
    script += "wait; echo all-done; sleep 1000";
    Process shell;
    OpenBurst burst;
    ASSERT_TRUE(shell.start({"/bin/sh", "-c", script}));
    ASSERT_TRUE(burst.sample_until([&] { return has_line(shell, "all-done"); }, 120s));
    Burst b = burst.close();
    std::map<int, double> burned = spin_reports(shell);
    ASSERT_EQ(burned.size(), 15u);
    const double used = total_of(burned);
    std::printf("fifteen burners used %.0f ticks; busy %llu; jobs:%s\n", used, static_cast<unsigned long long>(b.busy),
                jobs_text(b).c_str());
    const BurstJob* job = job_of(b, shell.pid());
    ASSERT_NE(job, nullptr) << jobs_text(b);
    EXPECT_EQ(job->name, "sh");
    EXPECT_GE(static_cast<double>(job->ticks), 0.9 * used);
    EXPECT_LE(static_cast<double>(job->ticks), 1.05 * used + 20);
    EXPECT_GE(job->processes, 15);
    EXPECT_GT(job->pct, 0);
    EXPECT_LE(job->pct, 100);
    shell.kill_all();
}

// The interpreter itself, not a shim that execs it.
std::string real_python() {
    Process p;
    if (!p.start({"/usr/bin/env", "python3", "-c", "import sys; print(sys.executable)"})) return "";
    auto line = p.next_line(10s);
    p.wait_exit(10s);
    return line ? *line : "";
}

const char* const kPoolScript =
    "import multiprocessing as mp, sys, time\n"
    "def burn(n):\n"
    "    end = time.process_time() + 0.25\n"
    "    while time.process_time() < end: pass\n"
    "    return n\n"
    "if __name__ == '__main__':\n"
    "    with mp.Pool(4) as pool: pool.map(burn, range(24))\n"
    "    print('pool-done', flush=True)\n"
    "    time.sleep(1000)\n";

// A Python multiprocessing pool: its workers are forked into the
// interpreter's group, so the pool is one job, named after the interpreter,
// and it leads the burst's jobs.
TEST(BurstStory, APythonPoolIsTheFirstJob) {
    const std::string python = real_python();
    if (python.empty()) GTEST_SKIP() << "no python3 here";
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        Process pool;
        OpenBurst burst;
        ASSERT_TRUE(pool.start({python, "-c", kPoolScript}));
        ASSERT_TRUE(burst.sample_until([&] { return has_line(pool, "pool-done"); }, 120s));
        Burst b = burst.close();
        std::printf("python pool (pid %d); jobs:%s\n", static_cast<int>(pool.pid()), jobs_text(b).c_str());
        ASSERT_FALSE(b.jobs.empty());
        const BurstJob* job = job_of(b, pool.pid());
        ASSERT_NE(job, nullptr);
        // 24 tasks of 0.25 s: about 600 ticks at 100 a second.
        EXPECT_GE(static_cast<double>(job->ticks), 0.9 * 6.0 * ticks_per_second());
        EXPECT_NE(job->name.find("python"), std::string::npos) << job->name;
        EXPECT_NE(job->cmdline.find(" -c import multiprocessing"), std::string::npos) << job->cmdline;
        if (b.jobs[0].pgid != pool.pid() && attempt < kAttempts) {
            std::printf("attempt %d: another program's job outran the pool\n", attempt);
            pool.kill_all();
            std::this_thread::sleep_for(kPauseBetweenAttempts);
            continue;
        }
        EXPECT_EQ(b.jobs[0].pgid, pool.pid());
        pool.kill_all();
        return;
    }
}

// Two unrelated loads at once, each a script of its own group: both jobs
// are listed, each with its own CPU.
TEST(BurstStory, TwoLoadsAtOnceAreTwoJobs) {
    const std::string spin = tool_path("spin");
    auto script = [&](const char* name) {
        std::string s;
        for (int i = 0; i < 4; ++i) s += spin + " " + name + " 1 & ";
        return s + "wait; echo all-done; sleep 1000";
    };
    Process one, two;
    OpenBurst burst;
    ASSERT_TRUE(one.start({"/bin/sh", "-c", script("swone")}));
    ASSERT_TRUE(two.start({"/bin/sh", "-c", script("swtwo")}));
    ASSERT_TRUE(burst.sample_until([&] { return has_line(one, "all-done") && has_line(two, "all-done"); }, 120s));
    Burst b = burst.close();
    std::printf("two loads (pgid %d, %d); jobs:%s\n", static_cast<int>(one.pid()), static_cast<int>(two.pid()),
                jobs_text(b).c_str());
    for (Process* p : {&one, &two}) {
        const BurstJob* job = job_of(b, p->pid());
        ASSERT_NE(job, nullptr) << "pgid " << p->pid() << jobs_text(b);
        const double used = total_of(spin_reports(*p));
        EXPECT_GE(static_cast<double>(job->ticks), 0.9 * used) << job_label(*job);
        EXPECT_LE(static_cast<double>(job->ticks), 1.05 * used + 20) << job_label(*job);
    }
    one.kill_all();
    two.kill_all();
}

// ---- A cgroup of its own --------------------------------------------------------

// Short jobs under a parent that ignores SIGCHLD are nearly never seen by a
// scan and reach no one's cutime: the process credits miss them, the
// cgroup's own accounting holds them.
TEST(BurstStory, ShortJobsNoOneReapsAreCreditedToTheirCgroup) {
    if (geteuid() != 0) GTEST_SKIP() << "making a child cgroup needs root";
    const std::string mount = cgroup2_mount();
    if (mount.empty()) GTEST_SKIP() << "cgroup v2 is not mounted here";
    const std::string name = "swstory-" + std::to_string(getpid());
    const std::string dir = mount + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make " << dir << ": " << std::strerror(errno);

    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t loader = fork();
    if (loader == 0) run_loader(dir + "/cgroup.procs", go[0], report[1]);
    ASSERT_GT(loader, 0);
    char ready = 0;
    bool in_cgroup = read_all(report[0], &ready, 1) && ready == 'r';
    long long jobs_used = 0;
    Burst b;
    if (in_cgroup) {
        OpenBurst burst;  // the loader is in its cgroup at the first sighting
        write_all(go[1], "g", 1);
        bool finished = false;
        burst.sample_until(
            [&] {
                pollfd p{report[0], POLLIN, 0};
                finished = poll(&p, 1, 0) == 1 && read_all(report[0], &jobs_used, sizeof jobs_used);
                return finished;
            },
            120s);
        EXPECT_TRUE(finished) << "the short jobs did not finish";
        b = burst.close();
    }
    kill(loader, SIGKILL);
    waitpid(loader, nullptr, 0);
    for (int i = 0; i < 50 && rmdir(dir.c_str()) != 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(in_cgroup) << "the loader could not join " << dir;
    ASSERT_GT(jobs_used, 0);

    const BurstCgroup* cgroup = nullptr;
    std::string listed;
    for (const BurstCgroup& c : b.cgroups) {
        listed += "\n  " + c.path + " " + std::to_string(c.cpu_s) + " s " + std::to_string(c.pct) + "%";
        if (c.path == name) cgroup = &c;
    }
    uint64_t credited_to_processes = 0;
    for (const BurstEntry& e : b.entries)
        if (e.cgroup == name) credited_to_processes += e.ticks;
    std::printf("%d short jobs used %lld ticks; their processes were credited %llu; cgroups:%s\n", kShortJobs,
                jobs_used, static_cast<unsigned long long>(credited_to_processes), listed.c_str());
    ASSERT_NE(cgroup, nullptr) << listed;
    EXPECT_GE(cgroup->cpu_s * ticks_per_second(), 0.9 * static_cast<double>(jobs_used));
    EXPECT_LE(cgroup->cpu_s * ticks_per_second(), 1.1 * static_cast<double>(jobs_used) + 10);
    EXPECT_GT(cgroup->pct, 0);
    EXPECT_LE(cgroup->pct, 100);
    // Its ancestors down from the root are followed too.
    ASSERT_FALSE(b.cgroups.empty());
    bool root_listed = false;
    for (const BurstCgroup& c : b.cgroups) root_listed = root_listed || c.path == "/";
    EXPECT_TRUE(root_listed) << listed;
}

}  // namespace
