// The --burst-log line of a burst: the escaping of hostile strings byte for
// byte, the fields in their order and form, the start in ISO 8601 with its
// offset, and the ranking standing in for missing entries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "burst_json.h"
#include "spikewatch.h"

namespace {

TEST(BurstJson, StringsAreEscapedIntoValidJsonAndUtf8) {
    struct Case {
        const char* name;
        // std::string keeps its length, so the control-bytes case can carry a NUL; its explicit
        // count of 9 includes that NUL and the e after it, which a plain literal would lose.
        std::string text, json;
    } cases[] = {
        {"plain", "make", "\"make\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control bytes", std::string("t\tn\nnul\0e", 9), "\"t\\u0009n\\u000anul\\u0000e\""},
        {"escape and delete", "\x1b[2J\x7f", "\"\\u001b[2J\\u007f\""},
        {"whole characters stay", "na\xc3\xafve-\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\xa5",
         "\"na\xc3\xafve-\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\xa5\""},
        {"character cut at the end", "\xc3\xa9\xc3\xa9\xc3", "\"\xc3\xa9\xc3\xa9\xef\xbf\xbd\""},
        {"three-byte character cut to two", "x\xe6\x97", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
        {"stray continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
        {"overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"C1 control", "\xc2\x9b" "31m", "\"\\u009b31m\""},
        {"latin-1 byte", "caf\xe9", "\"caf\xef\xbf\xbd\""},
        {"empty", "", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.name;
}

// The numbers agree with each other: the entries' 512 + 301 ticks make the job's 813, which is
// 81.3% of the 1000 busy ticks. Change one and the expected line in LiveBurstWithEverything has to
// follow.
Burst live_burst() {
    Burst b{};
    // The zone tests leave this text alone while the expected start moves with the zone, so the
    // JSON start must come from start_epoch.
    b.start = "14:03:07";
    b.start_epoch = 1798207387;  // 2026-12-25T14:03:07Z
    b.duration = 3.0;
    // 99.25 is exact in binary, so rounding it to one decimal is a tie; the expected line takes
    // the even digit, 99.2.
    b.peak = 99.25;
    b.threshold = 85.5;
    b.busy = 1000;
    b.source = "live";
    // The ranking holds just pid 842 while entries holds two processes, so pid 851 in the output
    // shows that entries win over the ranking when present.
    b.ntop = 1;
    b.top[0] = Top{842, "make", 512};
    BurstEntry e;
    e.pid = 842;
    e.name = "make";
    e.cmdline = "make -j8 \"all\"";
    e.ticks = 512;
    e.pgid = 840;
    e.cgroup = "user.slice/user-1000.slice";
    b.entries = {e, e};
    b.entries[1].pid = 851;
    b.entries[1].name = "cc1plus";
    b.entries[1].cmdline = "";
    b.entries[1].ticks = 301;
    BurstJob job;
    job.pgid = 840;
    job.name = "make";
    job.cmdline = "make -j8";
    job.processes = 2;
    job.ticks = 813;
    job.pct = 81.3;
    b.jobs = {job};
    BurstCgroup cg;
    cg.path = "user.slice";
    cg.cpu_s = 8.125;
    cg.pct = 83.0;
    b.cgroups = {cg};
    return b;
}

// TZ belongs to the whole process, so each test's change is undone afterwards, or later tests
// would run in its zone.
class BurstJsonLine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, because a later setenv may invalidate the pointer getenv returned.
        saved_tz_ = tz ? tz : "";
        // Kept apart from the text, since an unset TZ and an empty one can select different zones.
        had_tz_ = tz != nullptr;
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its zone state until the variable is read again, so restoring TZ
        // alone would not be enough.
        tzset();
    }
    void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string saved_tz_;
    bool had_tz_ = false;
};

// Every field in its order and form, for a burst that knows everything.
TEST_F(BurstJsonLine, LiveBurstWithEverything) {
    use_zone("UTC0");
    EXPECT_EQ(burst_json_line(live_burst(), BurstJsonHost{"build-7", 100}),
              "{\"start\":\"2026-12-25T14:03:07+00:00\",\"duration_s\":3.0,\"peak_pct\":99.2,\"threshold_pct\":85.5,"
              "\"busy_ticks\":1000,\"ticks_per_s\":100,\"explained_pct\":81.3,\"host\":\"build-7\",\"source\":\"live\","
              "\"entries\":[{\"pid\":842,\"name\":\"make\",\"cmdline\":\"make -j8 \\\"all\\\"\",\"ticks\":512,"
              "\"pgid\":840,\"cgroup\":\"user.slice/user-1000.slice\"},{\"pid\":851,\"name\":\"cc1plus\","
              "\"cmdline\":\"\",\"ticks\":301,\"pgid\":840,\"cgroup\":\"user.slice/user-1000.slice\"}],"
              "\"jobs\":[{\"pgid\":840,\"name\":\"make\",\"cmdline\":\"make -j8\",\"processes\":2,\"ticks\":813,"
              "\"pct\":81.3}],\"cgroups\":[{\"path\":\"user.slice\",\"cpu_s\":8.125,\"pct\":83.0}]}");
}

// A live start is the local time with the zone's offset at that moment:
// east and west of Greenwich, with half hours, and summer time.
TEST_F(BurstJsonLine, LiveStartCarriesTheLocalOffset) {
    // POSIX TZ offsets count westward, the reverse of ISO 8601: IST-5:30 is +05:30 and turns
    // 14:03:07Z into 19:33:07. The two CET rows share one rule and differ only by date, giving
    // +01:00 in December and +02:00 in June.
    struct Case {
        const char* tz;
        int64_t epoch;
        const char* start;
    } cases[] = {
        {"UTC0", 1798207387, "2026-12-25T14:03:07+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1798207387, "2026-12-25T15:03:07+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782396187, "2026-06-25T16:03:07+02:00"},
        {"IST-5:30", 1798207387, "2026-12-25T19:33:07+05:30"},
        {"NST3:30", 1798207387, "2026-12-25T10:33:07-03:30"},
        {"PST8", 1798207387, "2026-12-25T06:03:07-08:00"},
    };
    for (const Case& c : cases) {
        use_zone(c.tz);
        Burst b = live_burst();
        b.start_epoch = c.epoch;
        const std::string line = burst_json_line(b, BurstJsonHost{"h", 100});
        EXPECT_EQ(line.substr(0, line.find(",\"duration_s\"")), std::string("{\"start\":\"") + c.start + "\"")
            << c.tz;
    }
}

// What a burst does not know is null or empty, never a made-up value; the
// ranking stands in for missing entries, without its uncredited ones; the
// example's and self-test's bursts lie on their own clock at the epoch.
TEST_F(BurstJsonLine, UnknownsAreNullOrEmpty) {
    // A zone away from UTC makes a wrong conversion visible: epoch 3 in local time would read
    // 1969-12-31T16:00:03-08:00, but an example burst must stay at 00:00:03+00:00.
    use_zone("PST8");
    Burst b{};
    b.start = "00:00:03";
    b.start_epoch = 3;
    b.duration = 1.5;
    b.peak = 90;
    b.threshold = 80;
    b.source = "example";
    b.ntop = 3;
    b.top[0] = Top{100, "mockproc", 2500};
    b.top[1] = Top{200, "q\"\\\x01", 800};
    b.top[2] = Top{300, "idleproc", 0};
    EXPECT_EQ(burst_json_line(b, BurstJsonHost{"", 250}),
              "{\"start\":\"1970-01-01T00:00:03+00:00\",\"duration_s\":1.5,\"peak_pct\":90.0,\"threshold_pct\":80,"
              "\"busy_ticks\":null,\"ticks_per_s\":250,\"explained_pct\":null,\"host\":\"\",\"source\":\"example\","
              "\"entries\":[{\"pid\":100,\"name\":\"mockproc\",\"cmdline\":\"\",\"ticks\":2500,\"pgid\":0,"
              "\"cgroup\":\"\"},{\"pid\":200,\"name\":\"q\\\"\\\\\\u0001\",\"cmdline\":\"\",\"ticks\":800,\"pgid\":0,"
              "\"cgroup\":\"\"}],\"jobs\":[],\"cgroups\":[]}");
    // No start_epoch is set, so a live burst's start must be null rather than a date in 1970; with
    // nothing ranked either, entries stays an empty array.
    Burst live{};
    live.source = "live";
    live.duration = 0;
    live.peak = 100;
    const std::string line = burst_json_line(live, BurstJsonHost{"h", 100});
    // rfind with position 0 can match only at the very beginning, which makes this a prefix check.
    EXPECT_EQ(line.rfind("{\"start\":null,", 0), 0u) << line;
    EXPECT_NE(line.find("\"entries\":[],\"jobs\":[],\"cgroups\":[]}"), std::string::npos) << line;
}

}  // namespace
