// Bursts by real load with --no-window and no X server (DISPLAY unset): a
// burner of the tests' own keeps every core busy; the watcher prints the
// start line and, when the burn is over, the BURST line naming the burner;
// a stop signal while a burst is open prints that burst's BURST line first
// and then ends as it does with a window. Runs alone, since it loads the CPU.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;
using namespace harness;

const Env kNoDisplay = {{"DISPLAY", ""}};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The start time of a "burst started at HH:MM:SS (usage ...)" line.
std::string start_of(const std::string& started) {
    return started.substr(std::string("burst started at ").size(), 8);
}

// The lines after the last "burst started at" line, and that line.
struct AfterStart {
    std::optional<std::string> started;
    std::vector<std::string> after;
};

AfterStart after_last_start(const std::vector<std::string>& lines) {
    AfterStart r;
    for (const std::string& line : lines) {
        if (starts_with(line, "burst started at ")) {
            r.started = line;
            r.after.clear();
        } else if (r.started) {
            r.after.push_back(line);
        }
    }
    return r;
}

// The burst log read by Python's json: per line its source, peak with one
// decimal and the entries' pids; a line that is no JSON fails the reader.
std::vector<std::string> burst_log_summaries(const std::string& path) {
    const char* reader = R"(
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="strict").read().splitlines():
    o = json.loads(line)
    print(o["source"], "%.1f" % o["peak_pct"], " ".join(str(e["pid"]) for e in o["entries"]))
)";
    CommandResult r = run_command({"python3", "-c", reader, path});
    EXPECT_TRUE(r.ok()) << r.err;
    return lines_of(r.out);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(NoWindowLoad, BurnerBurstIsReportedWithoutAnyXServer) {
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--no-window"}, kNoDisplay));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s)) << app.stderr_text();
    std::this_thread::sleep_for(1200ms);  // a few quiet samples first

    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "swheadless", "3"}));
    const std::string tag = "swheadless(" + std::to_string(burner.pid()) + ")+";
    auto started = app.wait_for_prefix("burst started at ", 10s);
    ASSERT_TRUE(started) << joined(app.lines()) << app.stderr_text();
    EXPECT_TRUE(std::regex_match(*started, std::regex(R"(burst started at \d\d:\d\d:\d\d \(usage \d+\.\d%\))")))
        << *started;
    ASSERT_TRUE(burner.wait_for_prefix("burner: burned ", 15s));

    auto names_burner = [&](const std::string& s) {
        return starts_with(s, "BURST ") && s.find(tag) != std::string::npos;
    };
    auto report = app.wait_for_line(names_burner, 6s);
    // A machine kept busy by others may not drop below 80 %: the stop below
    // then closes the burst, which must name the burner all the same.
    app.signal(SIGTERM);
    if (!report) report = app.wait_for_line(names_burner, 5s);
    ASSERT_TRUE(report) << joined(app.lines());
    EXPECT_TRUE(std::regex_search(*report, std::regex(R"(^BURST start=\d\d:\d\d:\d\d duration=\d+\.0s peak=\d+\.\d%)")))
        << *report;
    auto status = app.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_EQ(app.stderr_text(), "");
}

struct OpenBurstCase {
    const char* name;
    int signal;
    bool logging;
    bool burst_log = false;
};

void PrintTo(const OpenBurstCase& c, std::ostream* os) { *os << c.name; }

class NoWindowOpenBurst : public ::testing::TestWithParam<OpenBurstCase> {};

// The burner burns before the watcher starts, so the first sample opens a
// burst that lasts; the stop signal closes it: its BURST line, naming the
// burner, is the last line, and the end is the one a window would have.
TEST_P(NoWindowOpenBurst, StopSignalReportsTheOpenBurstFirst) {
    const OpenBurstCase& c = GetParam();
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), "swheadless", "30"}));
    TempDir dir;
    const std::string log = dir.file("usage.csv"), jsonl = dir.file("bursts.jsonl");
    std::vector<std::string> argv = {spikewatch_path(), "--no-window"};
    if (c.logging) argv.insert(argv.end(), {"--logging", log});
    if (c.burst_log) argv.insert(argv.end(), {"--burst-log", jsonl});
    Process app;
    ASSERT_TRUE(app.start(argv, kNoDisplay));
    ASSERT_TRUE(app.wait_for_prefix("burst started at ", 10s)) << joined(app.lines()) << app.stderr_text();
    // Nothing more while the burner burns: the burst is open.
    while (app.next_line(1200ms)) {
    }
    AfterStart open = after_last_start(app.lines());
    ASSERT_TRUE(open.started);
    ASSERT_TRUE(open.after.empty()) << "the burst is not open:\n" << joined(app.lines());

    app.signal(c.signal);
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status) << "still running";
    if (c.logging) {
        EXPECT_TRUE(status->exited && status->code == 0) << "signal " << status->signal << ", code " << status->code;
    } else {
        EXPECT_FALSE(status->exited) << "code " << status->code;
        EXPECT_EQ(status->signal, c.signal);
    }
    AfterStart end = after_last_start(app.lines());
    ASSERT_EQ(end.after.size(), 1u) << "one BURST line after the start, nothing else:\n" << joined(app.lines());
    EXPECT_TRUE(starts_with(end.after[0], "BURST start=" + start_of(*end.started) + " duration=")) << end.after[0];
    EXPECT_NE(end.after[0].find("swheadless(" + std::to_string(burner.pid()) + ")+"), std::string::npos)
        << end.after[0];
    if (c.logging) {
        auto rows = lines_of(read_file(log));
        ASSERT_FALSE(rows.empty());
        EXPECT_NE(rows.back().find(",spikewatch,shutdown,"), std::string::npos) << rows.back();
    }
    if (c.burst_log) {
        // The closed burst's JSON line, written before the end: its peak
        // the BURST line's, the burner among its entries.
        std::smatch peak;
        ASSERT_TRUE(std::regex_search(end.after[0], peak, std::regex(R"( peak=(\d+\.\d)%)")));
        auto summaries = burst_log_summaries(jsonl);
        ASSERT_EQ(summaries.size(), 1u) << read_file(jsonl);
        EXPECT_EQ(summaries[0].rfind("live " + peak[1].str() + " ", 0), 0u) << summaries[0];
        EXPECT_NE((summaries[0] + " ").find(" " + std::to_string(burner.pid()) + " "), std::string::npos)
            << summaries[0];
    }
    EXPECT_EQ(app.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, NoWindowOpenBurst,
                         ::testing::Values(OpenBurstCase{"sigterm", SIGTERM, false},
                                           OpenBurstCase{"sigint", SIGINT, false},
                                           OpenBurstCase{"sighup", SIGHUP, false},
                                           OpenBurstCase{"sigterm_logging", SIGTERM, true},
                                           OpenBurstCase{"sigint_logging", SIGINT, true},
                                           OpenBurstCase{"sigterm_burst_log", SIGTERM, false, true},
                                           OpenBurstCase{"sighup_logging_burst_log", SIGHUP, true, true}),
                         [](const ::testing::TestParamInfo<OpenBurstCase>& i) { return std::string(i.param.name); });

}  // namespace
