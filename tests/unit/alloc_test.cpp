// Counts heap allocations (malloc family and operator new) made by the
// sampling operations on the real /proc. The counting allocator replaces the
// C library's entry points, so this binary is not built with sanitizers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

#include "spikewatch.h"

extern "C" {
// glibc's own entry points, under names this binary does not replace: the replacements below
// forward to them, so a call cannot come back round into the counter.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Constant-initialised to false, so allocations made before main() already find a valid flag and
// go uncounted.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

// Runs inside every counted allocation, so it must not allocate itself: that would recurse.
void note() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// Allocations made while fn runs.
template <class Fn>
int count_allocations(Fn fn) {
    // The count is reset before the flag goes up. Both are process-wide, so an allocation by
    // another thread while fn runs would count too, and calls must not nest.
    g_allocations = 0;
    g_counting = true;
    fn();
    g_counting = false;
    return g_allocations;
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    note();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n) {
    note();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
    note();
    *out = __libc_memalign(align, n);
    // posix_memalign reports failure through its return value, not through errno.
    return *out ? 0 : ENOMEM;
}
void* aligned_alloc(size_t align, size_t n) {
    note();
    return __libc_memalign(align, n);
}
// Not counted, since only acquiring memory is; replaced so that blocks go back to the allocator
// that handed them out.
void free(void* p) { __libc_free(p); }
}

// Calls __libc_malloc rather than malloc, so one new counts once. A zero size becomes 1 because
// new must not return null, which malloc(0) may.
void* operator new(size_t n) {
    note();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Counted by the operator new it calls; a note() here would count each array twice.
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

namespace {

Proc g_before[kSnapshotCapacity], g_after[kSnapshotCapacity];

TEST(Allocations, CounterSeesAnAllocation) {
    // The counter itself must work, or the tests below prove nothing.
    int n = count_allocations([] {
        // The volatile pointers keep the compiler from dropping the unused malloc/free and
        // new/delete pairs.
        void* volatile p = std::malloc(16);
        std::free(p);
        int* volatile q = new int(3);
        delete q;
    });
    EXPECT_EQ(n, 2);
}

TEST(Allocations, ReadCpuTotalUsesNoHeap) {
    uint64_t idle, total;
    int result = -1;
    // The result is only stored inside the lambda and checked afterwards, so the assertion's own
    // allocations stay out of the count.
    EXPECT_EQ(count_allocations([&] { result = read_cpu_total(&idle, &total); }), 0);
    EXPECT_EQ(result, 0);
}

TEST(Allocations, SnapshotUsesOnlyTheDirectoryStream) {
    int n = 0;
    EXPECT_EQ(count_allocations([&] { n = snapshot_procs(g_after, kSnapshotCapacity); }), 1)
        << "opendir() allocates its stream once; nothing else may";
    EXPECT_GT(n, 0);
}

TEST(Allocations, SightingsUseOnlyTheDirectoryStreams) {
    // Drops what an earlier test may have left, so that the next call is a first sighting.
    end_sightings();
    int n = 0;
    // The first also lists the program's own descriptors, to size its budget.
    EXPECT_EQ(count_allocations([&] { n = sight_procs(g_after, kSnapshotCapacity, kForksUnknown); }), 2);
    EXPECT_GT(n, 0);
    // A known fork count, the same one again, then an unknown one: each may cost one allocation.
    for (uint64_t forks : {uint64_t{7}, uint64_t{7}, kForksUnknown}) {
        EXPECT_EQ(count_allocations([&] { n = sight_procs(g_after, kSnapshotCapacity, forks); }), 1)
            << "opendir() allocates its stream once; nothing else may";
        EXPECT_GT(n, 0);
    }
    EXPECT_EQ(count_allocations([] { end_sightings(); }), 0);
}

TEST(Allocations, RankTopUsesNoHeap) {
    int nb = snapshot_procs(g_before, kSnapshotCapacity);
    int na = snapshot_procs(g_after, kSnapshotCapacity);
    ASSERT_GT(na, 0);
    // Make every record differ so the whole ranking path runs.
    for (int i = 0; i < na; ++i) g_after[i].ticks += static_cast<uint64_t>(i);
    Top top[5];
    int ranked = 0;
    EXPECT_EQ(count_allocations([&] { ranked = rank_top(g_before, nb, g_after, na, top); }), 0);
    EXPECT_EQ(ranked, std::min(na, 5));
}

TEST(Allocations, TrackingABurstUsesNoHeap) {
    int n = snapshot_procs(g_after, kSnapshotCapacity);
    ASSERT_GT(n, 0);
    ProcTracker& t = live_tracker();
    Top top[5];
    int ranked = 0;
    int allocations = count_allocations([&] {
        tracker_reset(t);
        for (int sighting = 0; sighting < 3; ++sighting) {
            for (int i = 0; i < n; ++i) g_after[i].ticks += static_cast<uint64_t>(i % 7);
            tracker_observe(t, g_after, n);
        }
        tracker_observe(t, g_after, n / 2);  // half of them gone
        ranked = tracker_rank(t, top);
    });
    EXPECT_EQ(allocations, 0);
    // Processes gone from the last sighting still rank: with n = 6 it shows 3, yet 5 are expected.
    EXPECT_EQ(ranked, std::min(n, 5));
}

}  // namespace
