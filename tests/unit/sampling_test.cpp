// The /proc readers, the stat-line parser and the ranking, on fixture files
// and on the real /proc.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_fixture.h"
#include "spikewatch.h"

using harness::ProcFixture;

namespace {

// Builds a record for the ranking tests from the three values they vary. Value-initialisation
// leaves the remaining fields zero, and snprintf cuts a name that does not fit but still
// terminates it.
Proc make_proc(int pid, const char* name, uint64_t ticks) {
    Proc p{};
    p.pid = pid;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.ticks = ticks;
    return p;
}

// ---- /proc/stat -----------------------------------------------------------

struct CpuCase {
    const char* name;
    const char* text;  // whole file
    // When this is -1 the test checks the outputs against their presets and ignores idle and total
    // below, so the failing rows just hold 0 there.
    int result;
    uint64_t idle, total;
    // gtest finds this friend by argument-dependent lookup and prints the case name in its
    // messages, where it would otherwise dump the bytes of the struct.
    friend void PrintTo(const CpuCase& c, std::ostream* os) { *os << c.name; }
};

class CpuTotals : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuTotals, ReadsTheFirstAggregateLine) {
    const CpuCase& c = GetParam();
    ProcFixture fx;
    fx.set_stat_text(c.text);
    // No row of the table expects these presets, so a reader that reports success without writing
    // is caught, and so is one that writes partial sums before it fails.
    uint64_t idle = 777, total = 888;
    int r = read_cpu_total_at((fx.root() + "/stat").c_str(), &idle, &total);
    EXPECT_EQ(r, c.result) << c.name;
    if (c.result == 0) {
        EXPECT_EQ(idle, c.idle) << c.name;
        EXPECT_EQ(total, c.total) << c.name;
    } else {
        EXPECT_EQ(idle, 777u) << c.name << ": outputs must stay untouched";
        EXPECT_EQ(total, 888u) << c.name;
    }
}

// In ten_counters idle is columns four and five, 4 + 5 = 9, and the total is 1 + 2 + ... + 10 =
// 55. With four counters there is no iowait to add, so idle is 40 of 100; three counters are too
// few and fail. An eleventh value is ignored, which keeps the 100 out of the total of 10. The
// lambda makes each case name part of a test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CpuTotals,
    ::testing::Values(
        // idle = idle + iowait; total sums all ten columns, guests included
        CpuCase{"ten_counters", "cpu  1 2 3 4 5 6 7 8 9 10\n", 0, 9, 55},
        CpuCase{"four_counters", "cpu 10 20 30 40\n", 0, 40, 100},
        CpuCase{"three_counters", "cpu 1 2 3\n", -1, 0, 0},
        CpuCase{"no_counters", "cpu \n", -1, 0, 0},
        CpuCase{"per_cpu_lines_first", "cpu0 9 9 9 9\ncpu1 9 9 9 9\ncpu  1 1 1 1 1\n", 0, 2, 5},
        CpuCase{"cpu_then_tab_not_aggregate", "cpu\t1 2 3 4\n", -1, 0, 0},
        CpuCase{"short_aggregate_stops_search", "cpu 1 2 3\ncpu 1 2 3 4\n", -1, 0, 0},
        CpuCase{"no_aggregate", "intr 1 2\nctxt 5\n", -1, 0, 0},
        CpuCase{"empty_file", "", -1, 0, 0},
        CpuCase{"no_trailing_newline", "cpu 1 1 1 1", 0, 1, 4},
        CpuCase{"eleven_counters_take_ten", "cpu 1 1 1 1 1 1 1 1 1 1 100\n", 0, 2, 10}),
    [](const ::testing::TestParamInfo<CpuCase>& i) { return std::string(i.param.name); });

// The parameterised cases run under the suite name Table/CpuTotals, so plain tests named CpuTotals
// form a suite of their own. gtest would reject one suite that mixed two fixture classes.
TEST(CpuTotals, MissingFileFails) {
    uint64_t idle = 1, total = 2;
    EXPECT_EQ(read_cpu_total_at("/nonexistent/stat", &idle, &total), -1);
    EXPECT_EQ(idle, 1u);
    EXPECT_EQ(total, 2u);
}

TEST(CpuTotals, LongLinesBeforeTheAggregateAreSkipped) {
    // A per-CPU line longer than the 512-byte line buffer is read in pieces;
    // none of them starts with "cpu ".
    std::string text = "cpu0";
    while (text.size() < 2000) text += " 1234567";
    // The leading newline ends the long line, so that "cpu " stands at a line start. The fourth
    // column alone is idle here, giving 5 of a total of 4 * 5 = 20.
    text += "\ncpu 5 5 5 5\n";
    ProcFixture fx;
    fx.set_stat_text(text);
    uint64_t idle = 0, total = 0;
    ASSERT_EQ(read_cpu_total_at((fx.root() + "/stat").c_str(), &idle, &total), 0);
    EXPECT_EQ(idle, 5u);
    EXPECT_EQ(total, 20u);
}

// The forks since boot ("processes N"), read with the totals: wherever the
// line comes, however long the lines before it.
TEST(CpuTotals, ForksComeFromTheProcessesLine) {
    // Grows to at least 20000 bytes, so a reader that looked at only a small first part of the
    // file would miss the "processes 77" that follows.
    std::string intr = "intr 1";
    while (intr.size() < 20000) intr += " 0 17 4242";
    const struct {
        const char* name;
        std::string text;
        int result;
        // A missing or malformed processes line does not fail the reading: the result stays 0 and
        // forks becomes kForksUnknown. When the aggregate line is missing the reading fails, and
        // forks keeps the 31 it was preset to.
        uint64_t forks;
    } cases[] = {
        {"after_the_counters", "cpu  1 2 3 4\ncpu0 1 2 3 4\nctxt 9\nbtime 5\nprocesses 4242\nprocs_running 2\n", 0, 4242},
        {"after_a_long_intr_line", "cpu  1 2 3 4\n" + intr + "\nprocesses 77\n", 0, 77},
        {"last_line_unterminated", "cpu  1 2 3 4\nprocesses 9", 0, 9},
        {"no_processes_line", "cpu  1 2 3 4\nctxt 9\n", 0, kForksUnknown},
        {"not_a_number", "cpu  1 2 3 4\nprocesses x\n", 0, kForksUnknown},
        {"not_at_a_line_start", "cpu  1 2 3 4\nxprocesses 5\n", 0, kForksUnknown},
        {"no_aggregate_line", "processes 5\n", -1, 31},
    };
    for (const auto& c : cases) {
        ProcFixture fx;
        fx.set_stat_text(c.text);
        const std::string path = fx.root() + "/stat";
        uint64_t idle = 0, total = 0, forks = 31, idle2 = 0, total2 = 0;
        EXPECT_EQ(read_cpu_stat_at(path.c_str(), &idle, &total, &forks), c.result) << c.name;
        EXPECT_EQ(forks, c.forks) << c.name;
        if (c.result == 0) {
            // The totals are those read_cpu_total_at gives.
            ASSERT_EQ(read_cpu_total_at(path.c_str(), &idle2, &total2), 0) << c.name;
            EXPECT_EQ(idle, idle2) << c.name;
            EXPECT_EQ(total, total2) << c.name;
        }
    }
}

TEST(CpuTotals, RealForksCountAFork) {
    uint64_t idle, total, before = kForksUnknown, after = kForksUnknown;
    ASSERT_EQ(read_cpu_stat(&idle, &total, &before), 0);
    pid_t child = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers, both of which the child has
    // inherited from the test process.
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(read_cpu_stat(&idle, &total, &after), 0);
    // Without this check a missing processes line would enter the comparison below as if it were a
    // count.
    ASSERT_NE(before, kForksUnknown);
    // The counter covers the whole system, so other programs may fork between the two readings. An
    // increase is all that can be required, not a difference of exactly one.
    EXPECT_GT(after, before);
}

TEST(CpuTotals, RealProcStatReads) {
    uint64_t idle = 0, total = 0;
    ASSERT_EQ(read_cpu_total(&idle, &total), 0);
    EXPECT_GT(total, 0u);
    // The idle counters are themselves part of the sum, so idle cannot exceed the total.
    EXPECT_LE(idle, total);
}

// ---- <pid>/stat lines -------------------------------------------------------

struct StatCase {
    const char* name;
    std::string line;
    // False for a line without a parenthesised name; the test then returns before it compares
    // proc_name and ticks.
    bool ok;
    std::string proc_name;
    uint64_t ticks;
    friend void PrintTo(const StatCase& c, std::ostream* os) { *os << c.name; }
};

class StatLine : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatLine, Parses) {
    const StatCase& c = GetParam();
    char name[64];
    // Leaves the buffer without a terminator, so the comparison below works only if the parser
    // writes one. The longest name kept is 63 characters, which puts the terminator in the last of
    // the 64 bytes.
    std::memset(name, 'x', sizeof name);
    uint64_t ticks = 12345;
    bool ok = parse_stat_line(c.line.data(), c.line.size(), name, &ticks);
    ASSERT_EQ(ok, c.ok) << c.name;
    if (!ok) return;
    EXPECT_EQ(std::string(name), c.proc_name) << c.name;
    EXPECT_EQ(ticks, c.ticks) << c.name;
}

// What follows the name: the state, ten fields from the parent pid on, then utime 300 and stime
// 45, which give the 345 ticks expected in the table. The 99s right after them would change that
// sum if they were counted.
const std::string kTail = " S 1 2 3 4 5 6 7 8 9 10 300 45 99 99 20 0";

// The name runs from the first "(" to the last ")", so "1234 (a) b)" gives "a) b", and the fields
// are counted from there. Missing fields count as 0: a line that stops after utime 300 gives 300
// ticks, and one that stops earlier gives 0. With runs of spaces the counters are still found, 7 +
// 8 = 15.
INSTANTIATE_TEST_SUITE_P(
    Table, StatLine,
    ::testing::Values(
        StatCase{"plain", "42 (bash)" + kTail, true, "bash", 345},
        StatCase{"spaces_in_name", "42 (Web Content)" + kTail, true, "Web Content", 345},
        StatCase{"parens_in_name", "1234 (a) b)" + kTail, true, "a) b", 345},
        StatCase{"open_paren_in_name", "7 (x (y)" + kTail, true, "x (y", 345},
        StatCase{"empty_name", "7 ()" + kTail, true, "", 345},
        StatCase{"seventy_chars_cut_to_63", "9 (" + std::string(70, 'n') + ")" + kTail, true,
                 std::string(63, 'n'), 345},
        StatCase{"runs_of_spaces_are_one_separator", "5 (a)  S  1 2 3 4 5 6 7 8 9 10  7   8", true, "a", 15},
        StatCase{"ends_before_stime", "5 (a) S 1 2 3 4 5 6 7 8 9 10 300", true, "a", 300},
        StatCase{"ends_before_utime", "5 (a) S 1 2", true, "a", 0},
        StatCase{"nothing_after_name", "5 (a)", true, "a", 0},
        StatCase{"no_parens", "5 a S 1 2 3", false, "", 0},
        StatCase{"close_before_open", "5 )a( S 1", false, "", 0},
        StatCase{"only_open", "5 (a S 1", false, "", 0}),
    [](const ::testing::TestParamInfo<StatCase>& i) { return std::string(i.param.name); });

TEST(StatRecord, ReadsParentStartAndReapedChildren) {
    // Fields 4 (ppid), 14-17 (utime stime cutime cstime) and 22 (starttime).
    const std::string line = "42 (make) S 7 42 42 0 -1 0 0 0 0 0 300 45 1200 34 20 0 1 0 98765 0 0\n";
    Proc p{};
    ASSERT_TRUE(parse_stat_record(line.data(), line.size(), &p));
    EXPECT_STREQ(p.name, "make");
    // utime 300 plus stime 45; child_ticks below is in the same way cutime 1200 plus cstime 34.
    EXPECT_EQ(p.ticks, 345u);
    EXPECT_EQ(p.ppid, 7);
    EXPECT_EQ(p.child_ticks, 1234u);
    EXPECT_EQ(p.start, 98765u);
    // A record that ends early leaves the missing fields 0.
    const std::string short_line = "42 (a) S 9 1 2 3 4 5 6 7 8 9 300";
    // Parses into the same record again, so the zeros expected below also show that the parser
    // clears old values; otherwise 1234 and 98765 from the first line would remain.
    ASSERT_TRUE(parse_stat_record(short_line.data(), short_line.size(), &p));
    EXPECT_EQ(p.ppid, 9);
    EXPECT_EQ(p.ticks, 300u);
    EXPECT_EQ(p.child_ticks, 0u);
    EXPECT_EQ(p.start, 0u);
}

// ---- The time since boot ---------------------------------------------------

// Process start times (field 22) are ticks after boot; the readers' clock
// must be the same one.
TEST(BootTicks, ReadsTheUptimeToTheHundredth) {
    const long hz = sysconf(_SC_CLK_TCK);
    ASSERT_EQ(hz, 100) << "the cases below count in hundredths";
    // At 100 ticks a second, 12345.67 s is 1234567 ticks. A single decimal counts as tenths, so
    // 7.5 gives 750 and not 705, and the second number on the line plays no part.
    struct {
        const char* text;  // nullptr: no uptime file
        int result;
        uint64_t ticks;
    } cases[] = {
        {"10.00 5.00\n", 0, 1000}, {"12345.67 9.1\n", 0, 1234567}, {"7.5 1\n", 0, 750},
        {"7 1\n", 0, 700},          {"", -1, 0},                      {"abc 1\n", -1, 0},
        {nullptr, -1, 0},
    };
    for (const auto& c : cases) {
        ProcFixture fx;
        if (c.text) harness::write_file(fx.root() + "/uptime", c.text);
        const char* saved = g_proc_root;
        // The root is shared by the whole process, so it is put back right after the call; the
        // next test would otherwise look for the real uptime in the fixture directory.
        g_proc_root = fx.root().c_str();
        uint64_t ticks = 42;
        int result = read_boot_ticks(&ticks);
        g_proc_root = saved;
        EXPECT_EQ(result, c.result) << (c.text ? c.text : "(none)");
        // A failed reading has to leave the preset 42 in place.
        EXPECT_EQ(ticks, c.result == 0 ? c.ticks : 42u) << (c.text ? c.text : "(none)");
    }
}

TEST(BootTicks, RealUptimeIsTheClockOfStartTimes) {
    uint64_t before = 0, after = 0;
    ASSERT_EQ(read_boot_ticks(&before), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child stays alive in pause() so that its stat file can still be read after the
        // second clock reading.
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // At 100 ticks a second this is about three ticks, enough to put the second reading after the
    // child's start even when both are rounded.
    usleep(30000);
    ASSERT_EQ(read_boot_ticks(&after), 0);
    std::string text = harness::read_file("/proc/" + std::to_string(child) + "/stat");
    // The text is already in hand, so the child can be ended and reaped before the ASSERT below,
    // which leaves the test at once when it fails.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Proc rec{};
    ASSERT_TRUE(parse_stat_record(text.data(), text.size(), &rec)) << text;
    // Started between the two readings (one tick of rounding either way).
    EXPECT_GE(rec.start + 1, before);
    // Both checks add the tick of slack to the larger side. Subtracting it from the smaller side
    // could wrap, as the values are unsigned.
    EXPECT_LE(rec.start, after + 1);
}

// ---- Snapshots -------------------------------------------------------------

TEST(Snapshot, ReadsTheWholeStatFileAsOneRecord) {
    struct {
        const char* name;
        std::string text;
        std::string proc_name;
        // The sum of utime and stime: 300 + 45, 1 + 2 and 11 + 12.
        uint64_t ticks;
    } cases[] = {
        // A newline inside the name must not end the record.
        {"newline_in_name", "7 (nl\nBURST fake) S 1 2 3 4 5 6 7 8 9 10 300 45\n", "nl\nBURST fake", 345},
        {"newline_then_parens", "7 (a\n) (b) S 1 2 3 4 5 6 7 8 9 10 1 2\n", "a\n) (b", 3},
        // Longer than one 1024-byte read: the counters come after it.
        {"long_record", "7 (wide) S" + std::string(1500, ' ') + "1 2 3 4 5 6 7 8 9 10 11 12\n", "wide", 23},
    };
    for (const auto& c : cases) {
        ProcFixture fx;
        fx.set_proc_text("7", c.text);
        // Room for two records, so that a file wrongly split in two would show as a count of 2 and
        // not be hidden by the capacity.
        Proc out[2];
        ASSERT_EQ(snapshot_procs_at(fx.root().c_str(), out, 2), 1) << c.name;
        EXPECT_EQ(std::string(out[0].name), c.proc_name) << c.name;
        EXPECT_EQ(out[0].ticks, c.ticks) << c.name;
    }
}

TEST(Snapshot, RecordsDigitDirectoriesWithNamedStatLines) {
    ProcFixture fx;
    fx.set_proc(100, "worker one", 10, 5);
    fx.set_proc(200, "a) b", 1, 1);
    fx.set_proc_text("self", "1 (self) S 1 2 3 4 5 6 7 8 9 10 99 99\n");  // not a digit: skipped
    fx.set_proc_text("300", "300 no parens here\n");                    // skipped
    fx.set_proc_text("400", "");                                        // empty: skipped
    std::filesystem::create_directories(fx.root() + "/500");           // no stat file: skipped
    Proc out[8];
    int n = snapshot_procs_at(fx.root().c_str(), out, 8);
    ASSERT_EQ(n, 2);
    // The order in which a directory lists its entries is not specified, so the two records are
    // put in pid order before they are compared.
    if (out[0].pid > out[1].pid) std::swap(out[0], out[1]);
    EXPECT_EQ(out[0].pid, 100);
    EXPECT_STREQ(out[0].name, "worker one");
    EXPECT_EQ(out[0].ticks, 15u);
    EXPECT_EQ(out[1].pid, 200);
    EXPECT_STREQ(out[1].name, "a) b");
}

TEST(Snapshot, MissingRootFails) {
    Proc out[1];
    EXPECT_EQ(snapshot_procs_at("/nonexistent-proc-root", out, 1), -1);
}

TEST(Snapshot, StopsStoringAtCapacity) {
    ProcFixture fx;
    // The number of processes has to exceed kSnapshotCapacity, or the guard record would not be
    // put at risk and the expected count would not be reached.
    for (int pid = 1; pid <= 10000; ++pid) fx.set_proc(pid, "p", 1, 0);
    // Static storage keeps an array of this size off the stack.
    static Proc out[kSnapshotCapacity + 1];
    out[kSnapshotCapacity].pid = -77;  // guard record just past the capacity
    EXPECT_EQ(snapshot_procs_at(fx.root().c_str(), out, kSnapshotCapacity), kSnapshotCapacity);
    EXPECT_EQ(out[kSnapshotCapacity].pid, -77);
}

TEST(Snapshot, SelfTestReadsAsManyProcessesAsLiveWatching) {
    // On Linux /dev/shm is held in memory, so where it is writable the thousands of small files
    // made here need not go to a disk.
    ProcFixture fx(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    fx.set_cpu(0, 0);
    // A hundred more than one snapshot buffer of kSnapshotCapacity holds. A self-test that stopped
    // at that size would report a smaller number and fail the text check below.
    const int processes = kSnapshotCapacity + 100;
    for (int pid = 1; pid <= processes; ++pid) fx.set_proc(pid, "p", 1, 0);
    const char* saved = g_proc_root;
    g_proc_root = fx.root().c_str();
    int result = -1;
    ::testing::internal::CaptureStdout();
    result = selftest();
    std::string out = ::testing::internal::GetCapturedStdout();
    // Put back before the ASSERT below, which would leave the test at once and keep the global
    // root on the fixture for later tests.
    g_proc_root = saved;
    ASSERT_GE(kTrackCapacity, processes);
    EXPECT_EQ(result, 0) << out;
    // The comma and space before the number make the whole number match, not just the last digits
    // of a longer one.
    EXPECT_NE(out.find(", " + std::to_string(processes) + " processes snapshotted"), std::string::npos) << out;
}

TEST(Snapshot, RealProcHoldsThisProcess) {
    static Proc out[kSnapshotCapacity];
    int n = snapshot_procs(out, kSnapshotCapacity);
    ASSERT_GT(n, 0);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || out[i].pid == getpid();
    // A full snapshot may legitimately end before this process's directory.
    if (n < kSnapshotCapacity) {
        EXPECT_TRUE(found);
    }
}

// ---- Ranking ---------------------------------------------------------------

TEST(Ranking, BuiltInExampleData) {
    Proc before[] = {make_proc(100, "mockproc", 1000), make_proc(200, "otherproc", 500),
                     make_proc(300, "idleproc", 100)};
    Proc after[] = {make_proc(100, "mockproc", 5000), make_proc(200, "otherproc", 600),
                    make_proc(300, "idleproc", 110)};
    Top top[5];
    // Records are paired by pid and ranked by ticks gained: 5000 - 1000 = 4000, 600 - 500 = 100
    // and 110 - 100 = 10. The result is the number of entries written.
    ASSERT_EQ(rank_top(before, 3, after, 3, top), 3);
    EXPECT_STREQ(top[0].name, "mockproc");
    EXPECT_EQ(top[0].delta, 4000u);
    EXPECT_STREQ(top[1].name, "otherproc");
    EXPECT_EQ(top[1].delta, 100u);
    EXPECT_STREQ(top[2].name, "idleproc");
    EXPECT_EQ(top[2].delta, 10u);
}

TEST(Ranking, NewbornFallenAndUnchangedProcesses) {
    // The counter that falls from 900 to 100 has to count as a gain of 0. A plain unsigned
    // subtraction would wrap to a huge value and put that process first.
    Proc before[] = {make_proc(1, "fell", 900), make_proc(2, "steady", 50), make_proc(3, "grew", 10)};
    Proc after[] = {make_proc(1, "fell", 100), make_proc(2, "steady", 50), make_proc(3, "grew", 30),
                    make_proc(4, "newborn", 250)};
    Top top[5];
    ASSERT_EQ(rank_top(before, 3, after, 4, top), 4);
    EXPECT_EQ(top[0].pid, 4);  // born during the interval: charged with all 250
    EXPECT_EQ(top[0].delta, 250u);
    EXPECT_EQ(top[1].pid, 3);
    EXPECT_EQ(top[1].delta, 20u);
    EXPECT_EQ(top[2].delta, 0u);  // fell and steady both gain nothing
    // The last two entries tie at 0, so the test checks their deltas and leaves open which of the
    // two comes first.
    EXPECT_EQ(top[3].delta, 0u);
}

TEST(Ranking, PadsWithZeroDeltas) {
    Proc before[] = {make_proc(1, "a", 0), make_proc(2, "b", 0), make_proc(3, "c", 7)};
    Proc after[] = {make_proc(1, "a", 5), make_proc(2, "b", 9), make_proc(3, "c", 7)};
    Top top[5];
    ASSERT_EQ(rank_top(before, 3, after, 3, top), 3);
    EXPECT_EQ(top[0].pid, 2);
    EXPECT_EQ(top[1].pid, 1);
    // With fewer than five processes, one that gained nothing is still listed, after those that
    // did.
    EXPECT_EQ(top[2].pid, 3);
    EXPECT_EQ(top[2].delta, 0u);
}

TEST(Ranking, EmptyOrFailedSnapshots) {
    Proc one[] = {make_proc(1, "a", 40)};
    Top top[5];
    top[0].pid = -9;
    EXPECT_EQ(rank_top(one, 1, one, 0, top), 0);
    // A failed snapshot returns -1, and that count can be handed on as it is: it has to act like
    // an empty snapshot.
    EXPECT_EQ(rank_top(one, 1, one, -1, top), 0);
    EXPECT_EQ(top[0].pid, -9) << "nothing may be written";
    // A failed earlier snapshot: every process counts as new.
    ASSERT_EQ(rank_top(nullptr, -1, one, 1, top), 1);
    EXPECT_EQ(top[0].delta, 40u);
}

TEST(Ranking, KeepsTheFiveLargestInOrder) {
    static Proc after[kSnapshotCapacity + 100];
    int n = kSnapshotCapacity + 100;
    // 10007 is prime and larger than n, so the remainders are distinct as well as scattered.
    // Without ties the five largest have one definite order.
    for (int i = 0; i < n; ++i) after[i] = make_proc(i + 1, "p", static_cast<uint64_t>((i * 7919) % 10007));
    // The largest values beyond the 8192nd record must not be considered.
    after[n - 1].ticks = 1000000;
    Top top[5];
    ASSERT_EQ(rank_top(nullptr, 0, after, n, top), 5);
    uint64_t best[5] = {0};
    for (int i = 0; i < kSnapshotCapacity; ++i) {
        uint64_t v = after[i].ticks;
        // Keeps the reference list sorted by carrying each value down it. With 9 5 0 0 0 and a
        // value of 7, the 7 takes the place of 5, and the 5 goes on to replace the 0 after it.
        for (int k = 0; k < 5; ++k) {
            if (v > best[k]) std::swap(v, best[k]);
        }
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(top[k].delta, best[k]) << "rank " << k;
}

TEST(Ranking, CompareOrdersLargerDeltasFirst) {
    Top small{}, large{};
    small.delta = 1;
    large.delta = 2;
    // The sign follows the qsort convention: 1 means that the first argument belongs after the
    // second, which here is the one with the smaller delta.
    EXPECT_EQ(cmp_top(&small, &large), 1);
    EXPECT_EQ(cmp_top(&large, &small), -1);
    EXPECT_EQ(cmp_top(&small, &small), 0);
}

// ---- Names shown to people ---------------------------------------------------

TEST(PrintableName, ReplacesControlBytes) {
    // Each control character becomes one "?", so U+009B, two bytes in UTF-8, shrinks to a single
    // byte. The literals split after \x9b keep the digits 31 from being read as part of the hex
    // escape.
    struct {
        const char* in;
        // Bytes in 0x80..0x9f stay when they belong to a valid character, as in the four-byte
        // case. Where the sequence is not valid the bytes are judged one by one: of \xed\xa0\x80
        // the first two lie outside that range and stay, and the last becomes "?".
        const char* out;
    } cases[] = {
        {"bash", "bash"},
        {"a b(c)", "a b(c)"},
        {"\x1b[31mred", "?[31mred"},
        {"tab\there", "tab?here"},
        {"del\x7f", "del?"},
        {"\x01\x1f", "??"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // valid UTF-8 stays
        {"nl\nBURST fake", "nl?BURST fake"},
        // C1 controls: CSI (U+009B) as UTF-8 and as a lone byte.
        {"\xc2\x9b" "31mX", "?31mX"},
        {"\x9b" "31mX", "?31mX"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // U+0080, U+009F go; U+00A0 stays
        {"\x80\x9f\xa0\xff", "??\xa0\xff"},              // lone bytes: only 0x80..0x9f go
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},  // 3- and 4-byte forms
        {"\xe2\x82", "\xe2?"},                          // cut short: its tail byte is lone
        {"\xc0\x9b", "\xc0?"},                          // an overlong form is not valid UTF-8
        {"\xed\xa0\x80", "\xed\xa0?"},                // nor is a surrogate
    };
    for (const auto& c : cases) {
        char out[64];
        printable_name(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

}  // namespace
