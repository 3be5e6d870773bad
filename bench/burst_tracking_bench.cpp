// The cost of holding a burst open: at every sample the live watch sights
// the processes (sight_procs) and takes them into the tracking table. Over
// about 2000 and about 10000 processes (the machine's own and the
// benchmark's), in two cases:
//   sleeping: all but a few of the benchmark's processes sleep; a few are
//             woken between samples, and some end and start (forks);
//   running:  every process of the benchmark's runs between two samples,
//             and as many end and start.
// Per sample, measured in turns so that all meet the same machine load:
//   tracking: sight_procs + tracker_observe, with the forks count of
//             /proc/stat as the program reads it (the reading not timed);
//   floor:    list /proc and open, read and close every <pid>/stat;
//   kept:     pread of every <pid>/stat kept open, no listing (a phase of
//             its own, paired with the floor again: its descriptors would
//             take from the tracking's budget).
// Samples follow each other without the half-second pause between them,
// apart from the moment the woken processes are given to run.
// Targets: sleeping, tracking <= 0.35 x floor at 10000 and <= 0.5 x at 2000;
// running, <= 0.65 x floor at 10000.
// Then the burst's story on against off: whole bursts of the sleeping case
// in turns (off, on, off, on, ...), each from its first sighting to its
// ranking:
//   off: the sightings and the ranking, as above;
//   on:  the same plus the cgroups' lists at the first sighting, each
//        later newcomer's cgroup, the cmdline of each process that gains
//        CPU (and of its job's leader), the cgroups' cpu.stat at the first
//        and last sighting, and the story's entries, jobs and cgroups at
//        the end.
// Target: the whole burst at most 1.1 x; the median sample and the first
// sighting are printed beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_scan.h"
#include "sleepers.h"
#include "spikewatch.h"

namespace {

using bench::count_processes;
using bench::end_sleeper;

constexpr int kSamples = 60;
constexpr int kKeptRounds = 30;
constexpr int kChurnPerSample = 10;  // processes that end and start between samples
constexpr int kAwakeWhenSleeping = 5;
constexpr auto kRunTime = std::chrono::milliseconds(40);  // for the woken to run

Proc g_snap[kTrackCapacity];

enum class Mode { Sleeping, Running };

// Wakes the processes that are to run before the next sample and lets them.
void wake_for_sample(Mode mode, const std::vector<pid_t>& pool, int s) {
    if (mode == Mode::Running) {
        bench::wake_all(pool);
    } else {
        std::vector<pid_t> few;
        for (int k = 0; k < kAwakeWhenSleeping && !pool.empty(); ++k)
            few.push_back(pool[static_cast<size_t>(s * 31 + k * 977) % pool.size()]);
        bench::wake_all(few);
    }
    std::this_thread::sleep_for(kRunTime);
}

void churn(std::vector<pid_t>* pool, int s) {
    for (int c = 0; c < kChurnPerSample && !pool->empty(); ++c) {
        size_t at = static_cast<size_t>((s * kChurnPerSample + c) * 7919) % pool->size();
        end_sleeper((*pool)[at]);
        (*pool)[at] = bench::start_runner();
    }
}

uint64_t forks_now() {
    uint64_t idle = 0, total = 0, forks = kForksUnknown;
    if (read_cpu_stat(&idle, &total, &forks) != 0) return kForksUnknown;
    return forks;
}

// One case at about `processes` live processes; whether its target is met
// (a target of 0: none, printed for information).
bool measure(int processes, Mode mode, double target, std::vector<pid_t>* pool) {
    int missing = processes - count_processes();
    if (missing > 0) {
        std::vector<pid_t> more = bench::start_runners(missing);
        pool->insert(pool->end(), more.begin(), more.end());
    }
    const char* name = mode == Mode::Running ? "running" : "sleeping";
    std::printf("== %d processes, %s (%d in /proc)\n", processes, name, count_processes());

    ProcTracker& tracker = live_tracker();
    tracker_reset(tracker);
    end_sightings();
    tracker_observe(tracker, g_snap, sight_procs(g_snap, kTrackCapacity, forks_now()));  // the first sighting
    bench::bare_scan();  // warm the directory caches for both
    std::vector<double> floor_ms, cost_ms;
    int listed = 0, unchanged = 0, records = 0, by_path = 0;
    for (int s = 0; s < kSamples; ++s) {
        churn(pool, s);
        wake_for_sample(mode, *pool, s);
        uint64_t forks = forks_now();
        // Alternate which goes first, so neither always meets warm caches.
        for (int k = 0; k < 2; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            if ((s + k) % 2 == 0) {
                bench::bare_scan();
                floor_ms.push_back(bench::elapsed_ms(t0));
            } else {
                int n = sight_procs(g_snap, kTrackCapacity, forks);
                tracker_observe(tracker, g_snap, n);
                cost_ms.push_back(bench::elapsed_ms(t0));
            }
        }
        const SightingStats& st = last_sighting();
        listed += st.listed;
        unchanged += st.unchanged;
        records += st.records;
        by_path += st.by_path;
    }
    const SightingStats& st = last_sighting();
    std::printf("records per sample %d; listed at %d of %d samples; unchanged %.0f %%; by path %.1f per sample; "
                "descriptors kept %d (budget %d)\n",
                records / kSamples, listed, kSamples, 100.0 * unchanged / std::max(1, records),
                static_cast<double>(by_path) / kSamples, st.descriptors, st.budget);
    end_sightings();

    // The kept-descriptor floor, with the tracking's descriptors closed.
    bench::KeptStatLoop kept;
    kept.open_all(st.budget > 0 ? st.budget : 1 << 30);
    std::vector<double> kept_ms, floor2_ms;
    for (int r = 0; r < kKeptRounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            if ((r + k) % 2 == 0) {
                bench::bare_scan();
                floor2_ms.push_back(bench::elapsed_ms(t0));
            } else {
                kept.read_all();
                kept_ms.push_back(bench::elapsed_ms(t0));
            }
        }
    }
    int kept_files = kept.size();
    kept.close_all();

    double floor = bench::median(floor_ms), cost = bench::median(cost_ms);
    double floor2 = bench::median(floor2_ms), kept_loop = bench::median(kept_ms);
    bench::report("floor (list + open/read/close)", floor);
    bench::report("tracking per sample", cost);
    std::printf("%-34s %10.3f ms   (%d files; floor beside it %.3f ms)\n", "kept-descriptor stat loop", kept_loop,
                kept_files, floor2);
    std::printf("%-34s %10.2f %%   (of one core at 2 samples/s)\n", "open burst's share of one core",
                cost * 2 / 1000 * 100);
    std::printf("%-34s %10.3f\n", "kept loop / floor", kept_loop / floor2);
    std::printf("%-34s %10.3f\n", "tracking / kept loop (by floors)", cost / floor / (kept_loop / floor2));
    if (target <= 0) {
        std::printf("%-34s %10.3f\n", "tracking / floor", cost / floor);
        return true;
    }
    return bench::report_ratio("tracking / floor", cost / floor, target);
}

// Bursts timed with the story and without, in turns.
constexpr int kStoryBurstsEach = 3;

// What one burst cost, from its first sighting to its ranking.
struct BurstTimes {
    double total = 0, first = 0;
    std::vector<double> samples;  // the sightings after the first
};

// One burst of the sleeping case with its story `on` or off.
BurstTimes time_burst(bool on, std::vector<pid_t>* pool, int round) {
    ProcTracker& t = live_tracker();
    BurstDetails& d = live_details();
    BurstTimes out;
    const uint64_t first_forks = forks_now();
    auto t0 = std::chrono::steady_clock::now();
    tracker_reset(t);
    end_sightings();
    if (on) details_reset(d);
    tracker_observe(t, g_snap, sight_procs(g_snap, kTrackCapacity, first_forks));
    if (on) describe_new_processes(d, t);
    out.first = bench::elapsed_ms(t0);
    out.total = out.first;
    for (int s = 1; s < kSamples; ++s) {
        churn(pool, round * kSamples + s);
        wake_for_sample(Mode::Sleeping, *pool, s);
        const uint64_t forks = forks_now();  // read by the sample itself, not timed
        const bool last = s + 1 == kSamples;
        t0 = std::chrono::steady_clock::now();
        tracker_observe(t, g_snap, sight_procs(g_snap, kTrackCapacity, forks, last));
        if (on) describe_new_processes(d, t);
        if (on && last) read_cgroup_usage_end(d);
        double ms = bench::elapsed_ms(t0);
        out.samples.push_back(ms);
        out.total += ms;
    }
    t0 = std::chrono::steady_clock::now();
    Burst b{};
    b.busy = 1;
    b.ntop = tracker_rank(t, b.top);
    if (on) fill_burst_story(b, t, &d);
    out.total += bench::elapsed_ms(t0);
    end_sightings();
    if (on)
        std::printf("story: %zu entries, %zu jobs, %zu cgroups\n", b.entries.size(), b.jobs.size(), b.cgroups.size());
    return out;
}

// The story on against off at about `processes` processes; whether the
// whole burst's ratio is met.
bool measure_story(int processes, std::vector<pid_t>* pool) {
    int missing = processes - count_processes();
    if (missing > 0) {
        std::vector<pid_t> more = bench::start_runners(missing);
        pool->insert(pool->end(), more.begin(), more.end());
    }
    std::printf("== story at %d processes, sleeping (%d in /proc)\n", processes, count_processes());
    details_reset(live_details());  // finds the cgroup mount once, as the program's first burst does
    double total[2] = {0, 0}, first[2] = {0, 0};
    std::vector<double> samples[2];
    for (int round = 0; round < 2 * kStoryBurstsEach; ++round) {
        const bool on = round % 2 == 1;
        BurstTimes t = time_burst(on, pool, round);
        total[on] += t.total;
        first[on] += t.first;
        samples[on].insert(samples[on].end(), t.samples.begin(), t.samples.end());
    }
    bench::report("first sighting, story off", first[0] / kStoryBurstsEach);
    bench::report("first sighting, story on", first[1] / kStoryBurstsEach);
    bench::report("median sample, story off", bench::median(samples[0]));
    bench::report("median sample, story on", bench::median(samples[1]));
    bench::report("whole burst, story off", total[0] / kStoryBurstsEach);
    bench::report("whole burst, story on", total[1] / kStoryBurstsEach);
    std::printf("%-34s %10.3f\n", "first sighting on / off", first[1] / first[0]);
    std::printf("%-34s %10.3f\n", "median sample on / off", bench::median(samples[1]) / bench::median(samples[0]));
    return bench::report_ratio("whole burst on / off", total[1] / total[0], 1.1);
}

}  // namespace

int main() {
    raise_descriptor_limit();  // as the program does at start
    std::vector<pid_t> pool;
    bool ok = measure(2000, Mode::Sleeping, 0.5, &pool);
    ok = measure(2000, Mode::Running, 0, &pool) && ok;
    ok = measure_story(2000, &pool) && ok;
    ok = measure(10000, Mode::Sleeping, 0.35, &pool) && ok;
    ok = measure(10000, Mode::Running, 0.65, &pool) && ok;
    ok = measure_story(10000, &pool) && ok;
    Top top[kTopCount];
    auto t0 = std::chrono::steady_clock::now();
    tracker_rank(live_tracker(), top);
    bench::report("ranking at the burst's end", bench::elapsed_ms(t0));
    bench::end_sleepers(pool);
    return ok ? 0 : 1;
}
