// Fuzzes the tracker behind a burst's ranking: the input is read as a run of
// sightings of a few processes whose pids, parents, start times, names and
// counters come and go at will (reused pids, loops of parents, counters that
// fall). The ranking must end, stay within its table, come out sorted, give
// the same result when asked twice, and its first five must be the five
// largest of the whole ranking. The burst's story from it must hold every
// credit once: the entries largest first and led by the ranking's five, the
// jobs summing their members, every share within 0..100.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "spikewatch.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

TrackerStorage<32> g_storage;
Proc g_snap[16];
Top g_all[32], g_first[kTopCount], g_again[kTopCount];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ProcTracker& t = g_storage.tracker;
    tracker_reset(t, in.byte() & 1 ? UINT64_MAX : in.byte());
    while (in.more()) {
        int n = in.byte() % 17;
        for (int i = 0; i < n; ++i) {
            Proc& p = g_snap[i];
            p = Proc{};
            p.pid = in.byte() % 12;
            p.ppid = in.byte() % 12;
            p.start = in.byte() % 8;
            p.ticks = in.byte();
            p.child_ticks = in.byte();
            p.name[0] = static_cast<char>('a' + in.byte() % 3);
            uint8_t group = in.byte();
            p.pgid = group % 6;  // 0: unknown
            p.kernel_thread = group & 0x80;
        }
        tracker_observe(t, g_snap, in.byte() & 1 ? n : -1);
    }
    if (t.count > t.capacity) std::abort();
    int all = tracker_rank(t, g_all, 32);
    int first = tracker_rank(t, g_first, kTopCount);
    int again = tracker_rank(t, g_again, kTopCount);
    if (all != t.count || first != std::min(all, kTopCount) || again != first) std::abort();
    for (int i = 0; i < all; ++i) {
        if (!std::memchr(g_all[i].name, '\0', sizeof g_all[i].name)) std::abort();
        if (i > 0 && g_all[i - 1].delta < g_all[i].delta) std::abort();
    }
    for (int i = 0; i < first; ++i)
        if (g_first[i].delta != g_all[i].delta || g_again[i].delta != g_first[i].delta) std::abort();

    Burst b{};
    b.busy = in.byte();
    fill_burst_story(b, t, nullptr);
    int credited = 0;
    for (int i = 0; i < all; ++i) credited += g_all[i].delta > 0;
    if (static_cast<int>(b.entries.size()) + b.entries_left_out != credited) std::abort();
    uint64_t grouped = 0;
    for (size_t i = 0; i < b.entries.size(); ++i) {
        const BurstEntry& e = b.entries[i];
        if (e.ticks == 0 || (i > 0 && b.entries[i - 1].ticks < e.ticks)) std::abort();
        if (e.ticks != g_all[i].delta) std::abort();
        if (i < static_cast<size_t>(first) && e.pid != g_first[i].pid) std::abort();
        if (e.cmdline.empty()) std::abort();
        if (e.pgid > 0) grouped += e.ticks;
    }
    uint64_t in_jobs = 0;
    for (size_t i = 0; i < b.jobs.size(); ++i) {
        const BurstJob& j = b.jobs[i];
        if (j.pgid <= 0 || j.processes < 1 || j.ticks == 0 || j.pct < 0 || j.pct > 100) std::abort();
        if (i > 0 && b.jobs[i - 1].ticks < j.ticks) std::abort();
        in_jobs += j.ticks;
    }
    if (in_jobs != grouped || !b.cgroups.empty()) std::abort();
    return 0;
}
