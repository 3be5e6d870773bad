// The cost of holding a burst open: at every sample the live watch takes a
// snapshot of the processes and takes it into the tracking table. Measured
// over 2000 and over 10000 processes that the benchmark starts itself (with
// the machine's own), with some of
// them exiting and others starting between samples, for the 120 samples of a
// burst held open for 60 s at 2 samples a second. The samples follow each
// other without the half-second pause between them: a pause changes nothing
// of the work a sample does.
//   floor: list /proc and open, read and close every <pid>/stat, no parsing;
//   cost:  snapshot_procs + tracker_observe, as a sample of an open burst does.
// Prints the share of one core the cost amounts to at 2 samples a second.
// Then the burst's story on against off, the same burst taken twice in the
// same samples (each into a tracker of its own):
//   off: the sightings and the ranking, as above;
//   on:  the same plus each newcomer's cmdline and cgroup, the cgroups'
//        cpu.stat at the first and last sighting, and the story's jobs and
//        cgroups at the end.
// Target: the whole burst (first sighting to story) at most 1.1x; the
// median sample and the first sighting are printed beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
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
using bench::start_sleeper;

constexpr int kSamples = 120;          // 60 s at 2 samples a second
constexpr int kChurnPerSample = 10;    // processes that end and start between samples
constexpr int kChurnPool = 200;        // sleepers of its own, at the least

Proc g_snap[kTrackCapacity];
TrackerStorage<kTrackCapacity> g_story_storage;  // the "on" burst's own tracker

// One sighting of the "off" burst: as the program took it before the story.
double sight_off(ProcTracker& t) {
    auto t0 = std::chrono::steady_clock::now();
    tracker_observe(t, g_snap, snapshot_procs(g_snap, kTrackCapacity));
    return bench::elapsed_ms(t0);
}

// One sighting of the "on" burst: the same, then the newcomers described.
void sight_on(ProcTracker& t, BurstDetails& d) {
    tracker_observe(t, g_snap, snapshot_procs(g_snap, kTrackCapacity));
    describe_new_processes(d, t);
}

// The story against no story over the same samples; whether the ratio is met.
bool measure_story_at(int processes, std::vector<pid_t>* sleepers) {
    ProcTracker& off = live_tracker();
    ProcTracker& on = g_story_storage.tracker;
    BurstDetails& details = live_details();
    std::vector<double> off_ms, on_ms;
    double off_total = 0, on_total = 0, off_first = 0, on_first = 0;
    for (int s = 0; s < kSamples; ++s) {
        // Alternate which goes first, so neither always meets warm caches.
        for (int k = 0; k < 2; ++k) {
            if ((s + k) % 2 == 0) {
                if (s == 0) tracker_reset(off);
                double ms = sight_off(off);
                off_ms.push_back(ms);
                off_total += ms;
                if (s == 0) off_first = ms;
            } else {
                auto t0 = std::chrono::steady_clock::now();
                if (s == 0) {
                    tracker_reset(on);
                    details_reset(details);
                }
                sight_on(on, details);
                double ms = bench::elapsed_ms(t0);
                on_ms.push_back(ms);
                on_total += ms;
                if (s == 0) on_first = ms;
            }
        }
        for (int c = 0; c < kChurnPerSample && !sleepers->empty(); ++c) {
            size_t at = static_cast<size_t>((s * kChurnPerSample + c) * 7919) % sleepers->size();
            end_sleeper((*sleepers)[at]);
            (*sleepers)[at] = start_sleeper();
        }
    }
    Top top[kTopCount];
    auto t0 = std::chrono::steady_clock::now();
    tracker_rank(off, top);
    off_total += bench::elapsed_ms(t0);
    t0 = std::chrono::steady_clock::now();
    read_cgroup_usage_end(details);
    Burst b{};
    b.busy = 1;
    b.ntop = tracker_rank(on, b.top);
    fill_burst_story(b, on, &details);
    on_total += bench::elapsed_ms(t0);

    std::printf("story at %d processes: %zu entries, %zu jobs, %zu cgroups\n", processes, b.entries.size(),
                b.jobs.size(), b.cgroups.size());
    bench::report("first sighting, story off", off_first);
    bench::report("first sighting, story on", on_first);
    bench::report("median sample, story off", bench::median(off_ms));
    bench::report("median sample, story on", bench::median(on_ms));
    bench::report("whole burst, story off", off_total);
    bench::report("whole burst, story on", on_total);
    std::printf("%-34s %10.3f\n", "first sighting on / off", on_first / off_first);
    std::printf("%-34s %10.3f\n", "median sample on / off", bench::median(on_ms) / bench::median(off_ms));
    return bench::report_ratio("whole burst on / off", on_total / off_total, 1.1);
}

// A burst held open over about `processes` live processes; whether its
// ratio is met.
bool measure_at(int processes, std::vector<pid_t>* sleepers) {
    // At least a pool of its own to end and start again, however many the
    // machine already runs.
    int wanted = std::max(processes - count_processes(), kChurnPool - static_cast<int>(sleepers->size()));
    std::vector<pid_t> more = bench::start_sleepers(wanted);
    sleepers->insert(sleepers->end(), more.begin(), more.end());
    ProcTracker& tracker = live_tracker();
    tracker_reset(tracker);
    bench::bare_scan();  // warm the directory caches for both
    std::vector<double> floor_ms, cost_ms;
    int seen = 0;
    for (int s = 0; s < kSamples; ++s) {
        // Alternate which goes first, so neither always meets warm caches.
        for (int k = 0; k < 2; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            if ((s + k) % 2 == 0) {
                bench::bare_scan();
                floor_ms.push_back(bench::elapsed_ms(t0));
            } else {
                seen = snapshot_procs(g_snap, kTrackCapacity);
                tracker_observe(tracker, g_snap, seen);
                cost_ms.push_back(bench::elapsed_ms(t0));
            }
        }
        for (int c = 0; c < kChurnPerSample && !sleepers->empty(); ++c) {
            size_t at = static_cast<size_t>((s * kChurnPerSample + c) * 7919) % sleepers->size();
            end_sleeper((*sleepers)[at]);
            (*sleepers)[at] = start_sleeper();
        }
    }
    Top top[kTopCount];
    auto t0 = std::chrono::steady_clock::now();
    tracker_rank(tracker, top);
    double rank_ms = bench::elapsed_ms(t0);

    double floor = bench::median(floor_ms), cost = bench::median(cost_ms);
    std::printf("processes per sample: %d, tracked over the burst: %d (dropped %d)\n", seen, tracker.count,
                tracker.dropped);
    bench::report("floor (list + open/read/close)", floor);
    bench::report("snapshot + tracking per sample", cost);
    bench::report("ranking at the burst's end", rank_ms);
    std::printf("%-34s %10.2f %%   (of one core at 2 samples/s)\n", "open burst's share of one core",
                cost * 2 / 1000 * 100);
    return bench::report_ratio("snapshot + tracking / floor", cost / floor, 1.3);
}

}  // namespace

int main() {
    std::vector<pid_t> sleepers;
    bool ok = measure_at(2000, &sleepers);
    ok = measure_story_at(2000, &sleepers) && ok;
    ok = measure_at(10000, &sleepers) && ok;
    ok = measure_story_at(10000, &sleepers) && ok;
    for (pid_t p : sleepers) end_sleeper(p);
    return ok ? 0 : 1;
}
