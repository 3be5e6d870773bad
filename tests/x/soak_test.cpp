// A long run in-process: one million ticks with a burst every 100 samples,
// over a fake /proc in memory. Memory may grow only by the history and the
// burst records; the detector's results must stay exact to the end. (The
// cost per tick against the history's length is measured by
// bench/main_window_bench.)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app_window.h"
#include "proc_fixture.h"

namespace {

long resident_bytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

// SPIKEWATCH_SOAK_TICKS shortens the run (the sanitizer build does).
long soak_ticks() {
    const char* n = std::getenv("SPIKEWATCH_SOAK_TICKS");
    return n ? std::atol(n) : 1000000;
}

TEST(Soak, AMillionTicksGrowOnlyTheHistoryAndTheBursts) {
    ASSERT_TRUE(harness::ensure_app_window());
    harness::ProcFixture fx(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const char* saved_root = g_proc_root;
    g_proc_root = fx.root().c_str();
    fx.set_cpu(0, 0);
    fx.set_proc(100, "soaker", 0, 0);
    ::testing::internal::CaptureStdout();
    do_track();

    // Drawing is left out (no display during the loop): an unmapped window
    // would only repeat the same frame a million times.
    Display* display = g_display;
    g_display = nullptr;
    const long ticks = soak_ticks();
    long before = resident_bytes();
    uint64_t soaker_ticks = 0;
    for (long i = 0; i < ticks; ++i) {
        bool busy = i % 100 >= 95;  // samples 95..99 of every hundred are a burst
        fx.advance(busy ? 97.0 : 12.0);
        if (busy) fx.set_proc(100, "soaker", soaker_ticks += 7, 0);
        tick();
    }
    fx.advance(12.0);  // one calm sample more closes the last burst
    tick();
    long after = resident_bytes();
    g_display = display;
    std::string console = ::testing::internal::GetCapturedStdout();
    g_proc_root = saved_root;

    ASSERT_EQ(g_hist_usage.size(), static_cast<size_t>(ticks + 1));
    const size_t expected_bursts = static_cast<size_t>(ticks / 100);
    ASSERT_EQ(g_bursts.size(), expected_bursts);
    const Burst& last = g_bursts.back();
    EXPECT_DOUBLE_EQ(last.peak, 97.0);
    ASSERT_EQ(last.ntop, 1);
    EXPECT_EQ(last.top[0].delta, 28u);  // gained on the four samples after the burst's first snapshot
    EXPECT_EQ(g_table->rows.size(), 20u);
    EXPECT_EQ(g_graph->series[0].values.size(), 120u);

    long allowed = static_cast<long>(g_hist_usage.capacity() * sizeof(double) +
                                     g_hist_time.capacity() * sizeof(g_hist_time[0]) +
                                     g_bursts.capacity() * sizeof(Burst)) +
                   8 * 1024 * 1024;  // allocator slack and the captured console text
    allowed += static_cast<long>(console.capacity());
    std::printf("soak: %ld ticks, %zu bursts, resident memory grew by %.1f MiB (allowed %.1f MiB)\n", ticks,
                g_bursts.size(), (after - before) / 1048576.0, allowed / 1048576.0);
#ifdef SPIKEWATCH_SANITIZED
    // AddressSanitizer keeps freed memory in quarantine, so resident memory
    // says nothing about leaks there; the leak test covers that build.
    (void)allowed;
#else
    EXPECT_LE(after - before, allowed);
#endif
}

}  // namespace
