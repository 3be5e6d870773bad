// A burst's story from the real binary: real loads watched by spikewatch on
// the harness's Xvfb, the threshold typed and committed (0 opens a burst
// around the load, 100 closes it), the burst read back from --burst-log by
// Python's json module: a 48-job make -j6 is one job, named make, with the
// build's CPU; short jobs no one reaps in a child cgroup are that cgroup's
// CPU. The CPU a load used is measured here (getrusage, times).
// Runs alone: it measures the CPU.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app_session.h"
#include "command.h"
#include "console.h"
#include "story_loads.h"
#include "spikewatch.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The last live burst of a burst log: "job PGID TICKS PROCESSES NAME" and
// "cgroup CPU_S PATH" lines, names and paths as JSON strings.
const char* const kStory = R"(
import json, sys
bursts = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8", errors="strict")]
live = [b for b in bursts if b["source"] == "live"]
for j in live[-1]["jobs"]:
    print("job", j["pgid"], j["ticks"], j["processes"], json.dumps(j["name"]))
for c in live[-1]["cgroups"]:
    print("cgroup", "%.6f" % c["cpu_s"], json.dumps(c["path"]))
)";

struct LoggedJob {
    int pgid = 0;
    unsigned long long ticks = 0;
    int processes = 0;
    std::string name;  // as a JSON string
};

struct LoggedStory {
    std::vector<LoggedJob> jobs;
    std::vector<std::pair<std::string, double>> cgroups;  // JSON path, seconds
    std::string text;
};

LoggedStory read_story(const std::string& log) {
    LoggedStory out;
    CommandResult r = run_command({"python3", "-c", kStory, log});
    EXPECT_TRUE(r.ok()) << r.err;
    out.text = r.out;
    for (const std::string& l : split_lines(r.out)) {
        LoggedJob j;
        char name[512] = "";
        double cpu = 0;
        if (std::sscanf(l.c_str(), "job %d %llu %d %511[^\n]", &j.pgid, &j.ticks, &j.processes, name) == 4) {
            j.name = name;
            out.jobs.push_back(j);
        } else if (std::sscanf(l.c_str(), "cgroup %lf %511[^\n]", &cpu, name) == 2) {
            out.cgroups.emplace_back(name, cpu);
        }
    }
    return out;
}

// Another program's load on a shared machine may outrun the build's job; a
// run a moment later usually has the machine to itself.
constexpr int kAttempts = 5;

TEST(BurstStoryLog, ParallelMakeIsTheFirstJobNamedMakeWithTheBuildsCpu) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("Makefile"), makefile(48)));
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::string log = dir.file("bursts-" + std::to_string(attempt) + ".jsonl");
        AppSession s;
        ASSERT_TRUE(s.start({"--burst-log", log}));
        ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
        ASSERT_TRUE(s.commit_threshold("0"));
        ASSERT_TRUE(s.app().wait_for_prefix("burst started at ", 5s));
        const double before = children_ticks();
        Process make;
        ASSERT_TRUE(make.start({"/usr/bin/make", "-s", "-j6", "all"}, {}, dir.path()));
        for (int i = 0; i < 1800 && !ended_unreaped(make.pid()); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(ended_unreaped(make.pid())) << "the build did not finish";
        std::this_thread::sleep_for(700ms);  // a sighting of make as it ended
        ASSERT_TRUE(s.commit_threshold("100"));
        ASSERT_TRUE(s.app().wait_for_prefix("BURST ", 10s));
        auto status = make.wait_exit(5s);
        ASSERT_TRUE(status && status->exited && status->code == 0) << "make failed";
        const double used = children_ticks() - before;
        auto closed = s.close();
        EXPECT_TRUE(closed && closed->exited && closed->code == 0);

        LoggedStory story = read_story(log);
        std::printf("make -j6 of 48 jobs used %.0f ticks; the log's jobs:\n%s", used, story.text.c_str());
        ASSERT_FALSE(story.jobs.empty());
        if (story.jobs[0].pgid != make.pid() && attempt < kAttempts) {
            std::printf("attempt %d: another program's job outran the build\n", attempt);
            std::this_thread::sleep_for(3s);
            continue;
        }
        EXPECT_EQ(story.jobs[0].pgid, make.pid());
        EXPECT_EQ(story.jobs[0].name, "\"make\"");
        EXPECT_GE(static_cast<double>(story.jobs[0].ticks), 0.9 * used);
        EXPECT_LE(static_cast<double>(story.jobs[0].ticks), 1.05 * used + 50);
        return;
    }
}

// ---- Short jobs in a cgroup of their own -----------------------------------------

TEST(BurstStoryLog, ShortJobsNoOneReapsAreTheirCgroupsCpu) {
    if (geteuid() != 0) GTEST_SKIP() << "making a child cgroup needs root";
    const std::string mount = cgroup2_mount();
    if (mount.empty()) GTEST_SKIP() << "cgroup v2 is not mounted here";
    const std::string name = "swstorylog-" + std::to_string(getpid());
    const std::string cgdir = mount + "/" + name;
    if (mkdir(cgdir.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make " << cgdir << ": " << std::strerror(errno);
    TempDir dir;
    const std::string log = dir.file("bursts.jsonl");

    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t loader = fork();
    if (loader == 0) run_loader(cgdir + "/cgroup.procs", go[0], report[1]);
    ASSERT_GT(loader, 0);
    char ready = 0;
    const bool in_cgroup = read_all(report[0], &ready, 1) && ready == 'r';
    long long jobs_used = 0;
    bool finished = false;
    if (in_cgroup) {
        AppSession s;
        EXPECT_TRUE(s.start({"--burst-log", log}));
        EXPECT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
        EXPECT_TRUE(s.commit_threshold("0"));
        EXPECT_TRUE(s.app().wait_for_prefix("burst started at ", 5s));
        write_all(go[1], "g", 1);
        pollfd p{report[0], POLLIN, 0};
        finished = poll(&p, 1, 120000) == 1 && read_all(report[0], &jobs_used, sizeof jobs_used);
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(s.commit_threshold("100"));
        EXPECT_TRUE(s.app().wait_for_prefix("BURST ", 10s));
        auto closed = s.close();
        EXPECT_TRUE(closed && closed->exited && closed->code == 0);
    }
    kill(loader, SIGKILL);
    waitpid(loader, nullptr, 0);
    for (int i = 0; i < 50 && rmdir(cgdir.c_str()) != 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(in_cgroup) << "the loader could not join " << cgdir;
    ASSERT_TRUE(finished) << "the short jobs did not finish";

    LoggedStory story = read_story(log);
    std::printf("%d short jobs used %lld ticks; the log's story:\n%s", kShortJobs, jobs_used, story.text.c_str());
    double cpu_s = -1;
    for (const auto& c : story.cgroups)
        if (c.first == "\"" + name + "\"") cpu_s = c.second;
    ASSERT_GE(cpu_s, 0) << "no line for " << name;
    EXPECT_GE(cpu_s * ticks_per_second(), 0.9 * static_cast<double>(jobs_used));
    EXPECT_LE(cpu_s * ticks_per_second(), 1.1 * static_cast<double>(jobs_used) + 10);
}

}  // namespace
