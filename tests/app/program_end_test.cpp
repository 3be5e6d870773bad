// Every way the real binary ends while a burst is open: the burst is reported,
// closed at that moment, before the process ends, and each end keeps its exit
// status (a close request or a destroy by another client 0, a stop signal
// without the worker the signal itself, with the worker 0 and the shutdown
// row, a lost X server 1). SIGHUP, the terminal closing, is a stop signal
// like SIGTERM.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace std::chrono_literals;
using namespace harness;

enum class End { Close, Destroyed, Sigint, Sigterm, Sighup, ServerLost };

struct EndCase {
    const char* name;
    End end;
    bool logging;
    bool exited;  // through exit(), with `code`; otherwise by `signal`
    int code;
    int signal;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The start time of a "burst started at HH:MM:SS (usage ...)" line.
std::string start_of(const std::string& started) {
    return started.substr(std::string("burst started at ").size(), 8);
}

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, ReportsTheOpenBurstAndKeepsItsExitStatus) {
    const EndCase& c = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string log = dir.file("run.csv");
    std::vector<std::string> argv = {spikewatch_path()};
    if (c.logging) argv.insert(argv.end(), {"--logging", log});
    Process app;
    ASSERT_TRUE(app.start(argv, x.env()));
    ASSERT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s)) << app.stderr_text();
    const unsigned long w = find_window(x.display(), "spikewatch - fernkit", 10s);
    ASSERT_NE(w, 0u);

    // Threshold 0, typed into the entry and committed: every sample is at or
    // above it, so the next one opens a burst that no later sample ends.
    ASSERT_EQ(xdotool(x.display(), {"mousemove", "--window", std::to_string(w), "135", "562", "click", "1", "key",
                                    "End", "BackSpace", "BackSpace", "BackSpace", "0", "Return"}),
              0);
    ASSERT_TRUE(app.wait_for_prefix("burst started at ", 10s)) << app.stderr_text();
    // A burst the machine's own load opened before may have ended before the
    // threshold changed; the open one is the last started, once all is quiet.
    while (app.next_line(1200ms)) {
    }
    std::optional<std::string> started;
    for (const std::string& line : app.lines())
        if (starts_with(line, "burst started at ")) started = line;
    ASSERT_TRUE(started);
    ASSERT_TRUE(starts_with(app.lines().back(), "burst started at ")) << "the burst is not open";

    switch (c.end) {
        case End::Close: ASSERT_TRUE(send_wm_delete(x.display(), w)); break;
        case End::Destroyed: ASSERT_EQ(xdotool(x.display(), {"windowclose", std::to_string(w)}), 0); break;
        case End::Sigint: app.signal(SIGINT); break;
        case End::Sigterm: app.signal(SIGTERM); break;
        case End::Sighup: app.signal(SIGHUP); break;  // the terminal closed
        case End::ServerLost: x.crash(); break;
    }
    auto status = app.wait_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(status->exited, c.exited) << "signal " << status->signal << ", code " << status->code;
    if (c.exited)
        EXPECT_EQ(status->code, c.code) << app.stderr_text();
    else
        EXPECT_EQ(status->signal, c.signal);

    // Everything after the start line, up to the end: one report line.
    std::vector<std::string> after;
    bool seen = false;
    for (const std::string& line : app.lines()) {
        if (seen) after.push_back(line);
        seen = seen || line == *started;
    }
    ASSERT_EQ(after.size(), 1u) << "one BURST line after the start, nothing else";
    EXPECT_TRUE(starts_with(after[0], "BURST start=" + start_of(*started) + " duration=")) << after[0];

    if (c.logging) {
        const std::string text = read_file(log);
        const size_t last = text.rfind('\n', text.size() - 2);
        EXPECT_NE(text.find(",spikewatch,shutdown,", last), std::string::npos) << "last row:\n" << text;
    }
    if (c.end == End::ServerLost)
        EXPECT_NE(app.stderr_text().find("XIO:  fatal IO error"), std::string::npos) << app.stderr_text();
    else
        EXPECT_EQ(app.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEnd,
    ::testing::Values(EndCase{"close_request", End::Close, false, true, 0, 0},
                      EndCase{"destroyed_by_another_client", End::Destroyed, false, true, 0, 0},
                      EndCase{"sigint", End::Sigint, false, false, 0, SIGINT},
                      EndCase{"sigterm", End::Sigterm, false, false, 0, SIGTERM},
                      EndCase{"sighup", End::Sighup, false, false, 0, SIGHUP},
                      EndCase{"x_server_lost", End::ServerLost, false, true, 1, 0},
                      EndCase{"close_request_logging", End::Close, true, true, 0, 0},
                      EndCase{"destroyed_by_another_client_logging", End::Destroyed, true, true, 0, 0},
                      EndCase{"sigint_logging", End::Sigint, true, true, 0, 0},
                      EndCase{"sigterm_logging", End::Sigterm, true, true, 0, 0},
                      EndCase{"sighup_logging", End::Sighup, true, true, 0, 0},
                      EndCase{"x_server_lost_logging", End::ServerLost, true, true, 1, 0}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

}  // namespace
