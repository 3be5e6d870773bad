// --burst-log with the real binary: the lines of the example data, the
// self-test and a live burst of a burner with a hostile name, read back by
// Python's json module (a real, strict JSON and UTF-8 reader) and compared
// with the BURST lines; appending across runs, the file lock, a file cut by
// log rotation while it is written, and a log that cannot be opened.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "command.h"
#include "console.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

constexpr int kButtonY = 562;
constexpr int kStopX = 450, kExampleX = 590, kSelftestX = 772, kThresholdX = 135;

// Reads the file as strict UTF-8, parses every line as JSON with exactly the
// burst fields, and prints one summary line per burst: source, start,
// duration, peak, threshold, host, ticks_per_s, then each entry as
// name(pid)+ticks with the name as a JSON string in ASCII. Any fault ends it
// with a traceback and a status other than 0.
const char* const kReader = R"(
import json, sys
fields = ["start", "duration_s", "peak_pct", "threshold_pct", "busy_ticks", "ticks_per_s",
          "explained_pct", "host", "source", "entries", "jobs", "cgroups"]
entry_fields = ["pid", "name", "cmdline", "ticks", "pgid", "cgroup"]
text = open(sys.argv[1], encoding="utf-8", errors="strict").read()
assert text.endswith("\n"), "the log ends inside a line"
for line in text[:-1].split("\n"):
    o = json.loads(line)
    assert list(o) == fields, list(o)
    for e in o["entries"]:
        assert list(e) == entry_fields, list(e)
    assert isinstance(o["jobs"], list) and isinstance(o["cgroups"], list)
    print(o["source"], o["start"], "%.1f" % o["duration_s"], "%.1f" % o["peak_pct"], o["threshold_pct"],
          o["host"], o["ticks_per_s"],
          " ".join("%s(%d)+%d" % (json.dumps(e["name"]), e["pid"], e["ticks"]) for e in o["entries"]))
)";

// The summaries of the log's lines; fails the test when Python refuses it.
std::vector<std::string> read_back(const std::string& path) {
    CommandResult r = run_command({"python3", "-c", kReader, path});
    EXPECT_TRUE(r.ok()) << r.err;
    return split_lines(r.out);
}

std::string host_name() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

// What read_back gives for a burst of a BURST line from synthetic data: its
// start on the clock that begins at the epoch, its values and its entries.
std::string summary_of(const std::string& source, const std::string& burst_line) {
    static const std::regex head(R"(BURST start=(\d\d:\d\d:\d\d) duration=([\d.]+)s peak=([\d.]+)% top:(.*))");
    static const std::regex entry(R"( (\w+)\((\d+)\)\+(\d+)ticks)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(burst_line, m, head)) << burst_line;
    std::string entries, rest = m[4];
    for (std::sregex_iterator it(rest.begin(), rest.end(), entry), end; it != end; ++it)
        entries += (entries.empty() ? "\"" : " \"") + (*it)[1].str() + "\"(" + (*it)[2].str() + ")+" + (*it)[3].str();
    return source + " 1970-01-01T" + m[1].str() + "+00:00 " + m[2].str() + " " + m[3].str() + " 80 " + host_name() +
           " " + std::to_string(sysconf(_SC_CLK_TCK)) + " " + entries;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The BURST lines the program printed so far.
std::vector<std::string> burst_lines(Process& app) {
    std::vector<std::string> out;
    for (const std::string& line : app.lines())
        if (starts_with(line, "BURST ")) out.push_back(line);
    return out;
}

void expect_clean_close(AppSession& s) {
    auto status = s.close();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

// The example's three bursts and the self-test's one, each a JSON line
// with the values of its BURST line; a second run appends.
TEST(BurstLog, ExampleAndSelftestBurstsAreJsonLinesAppended) {
    TempDir dir;
    const std::string log = dir.file("logs/bursts.jsonl");
    std::vector<std::string> expected;
    for (int run = 0; run < 2; ++run) {
        AppSession s;
        ASSERT_TRUE(s.start({"--burst-log", log}));
        ASSERT_TRUE(s.click(kExampleX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("example: ok", 10s));
        ASSERT_TRUE(s.click(kSelftestX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("selftest: ok", 10s));
        expect_clean_close(s);
        std::vector<std::string> bursts = burst_lines(s.app());
        ASSERT_EQ(bursts.size(), 4u) << "the example's three and the self-test's one";
        for (size_t i = 0; i < 3; ++i) expected.push_back(summary_of("example", bursts[i]));
        expected.push_back(summary_of("selftest", bursts[3]));
        EXPECT_EQ(read_back(log), expected) << "run " << run;
        EXPECT_EQ(s.app().stderr_text(), "");
    }
}

// Log rotation cuts the file while the program writes it: emptied
// (copytruncate) it simply goes on; cut inside a line, the next line starts
// on a line of its own, so every line after the torn one is whole JSON.
TEST(BurstLog, FileCutByAnotherProcessIsContinued) {
    TempDir dir;
    const std::string log = dir.file("bursts.jsonl");
    AppSession s;
    ASSERT_TRUE(s.start({"--burst-log", log}));
    auto example = [&] {
        ASSERT_TRUE(s.click(kExampleX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("example: ok", 10s));
    };
    ASSERT_NO_FATAL_FAILURE(example());
    ASSERT_EQ(truncate(log.c_str(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(example());
    EXPECT_EQ(read_back(log).size(), 3u) << read_file(log);
    ASSERT_EQ(truncate(log.c_str(), 40), 0);
    ASSERT_NO_FATAL_FAILURE(example());
    expect_clean_close(s);
    const std::string text = read_file(log);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0].size(), 40u) << "the torn line is left as it was cut";
    ASSERT_TRUE(write_file(log, text.substr(lines[0].size() + 1)));
    EXPECT_EQ(read_back(log).size(), 3u) << text;
}

// A live burst of a burner whose name holds a quote, a backslash, control
// bytes and a character cut in half: the line is valid JSON in valid UTF-8,
// the name reads back with U+FFFD for the cut bytes, and its values are the
// BURST line's. Threshold 0 opens the burst at once, Stop closes it.
TEST(BurstLog, LiveBurstOfAHostileNameIsValidJson) {
    TempDir dir;
    const std::string log = dir.file("bursts.jsonl");
    const std::string name = "q\"b\\s\x01\x1b\xc3\xa9\xe6\x97";
    AppSession s;
    ASSERT_TRUE(s.start({"--burst-log", log}));
    ASSERT_TRUE(s.click(kThresholdX, kButtonY));
    ASSERT_TRUE(s.key("End"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.key("BackSpace"));
    ASSERT_TRUE(s.type("0"));
    ASSERT_TRUE(s.key("Return"));
    auto started = s.app().wait_for_prefix("burst started at ", 10s);
    ASSERT_TRUE(started);
    Process burner;
    ASSERT_TRUE(burner.start({tool_path("burner"), name, "1.5"}));
    ASSERT_TRUE(burner.wait_for_prefix("burner: burned ", 15s));
    ASSERT_TRUE(s.click(kStopX, kButtonY));
    auto report = s.app().wait_for_prefix("BURST start=", 10s);
    ASSERT_TRUE(report);
    expect_clean_close(s);

    const std::vector<std::string> summaries = read_back(log);
    ASSERT_EQ(summaries.size(), 1u);
    const std::string& line = summaries[0];
    const std::string start = started->substr(std::string("burst started at ").size(), 8);
    const std::regex head("live \\d{4}-\\d\\d-\\d\\dT" + start + "[+-]\\d\\d:\\d\\d ([\\d.]+) ([\\d.]+) 0 (.*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, head)) << line;
    std::smatch b;
    ASSERT_TRUE(std::regex_search(*report, b, std::regex(R"(duration=([\d.]+)s peak=([\d.]+)%)")));
    EXPECT_EQ(m[1].str(), b[1].str());
    EXPECT_EQ(m[2].str(), b[2].str());
    EXPECT_EQ(m[3].str().rfind(host_name() + " " + std::to_string(sysconf(_SC_CLK_TCK)) + " ", 0), 0u) << line;
    // The burner keeps every core busy: it heads the ranking on both lines,
    // with the same pid and ticks.
    const std::string tag = "(" + std::to_string(burner.pid()) + ")+";
    const size_t in_report = report->find(tag);
    ASSERT_NE(in_report, std::string::npos) << *report;
    const std::string ticks = report->substr(in_report + tag.size(), report->find("ticks", in_report) - in_report - tag.size());
    const std::string shown = "\"q\\\"b\\\\s\\u0001\\u001b\\u00e9\\ufffd\\ufffd\"";
    EXPECT_NE(line.find(shown + tag + ticks), std::string::npos) << line << "\nBURST line: " << *report;
}

// Every line goes in under the file's lock, as the CSV log's rows do: while
// another program holds it the lines wait, and once it is given back they
// follow whole.
TEST(BurstLog, LinesWaitForTheFileLock) {
    TempDir dir;
    const std::string log = dir.file("bursts.jsonl");
    AppSession s;
    ASSERT_TRUE(s.start({"--burst-log", log}));
    const int fd = ::open(log.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_TRUE(s.click(kExampleX, kButtonY));
    EXPECT_FALSE(s.app().wait_for_prefix("example: ok", 700ms)) << "the example went on without the lock";
    EXPECT_EQ(read_file(log), "") << "a line was written while another program held the lock";
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    ::close(fd);
    EXPECT_TRUE(s.app().wait_for_prefix("example: ok", 10s));
    expect_clean_close(s);
    EXPECT_EQ(read_back(log).size(), 3u);
}

// A burst log that cannot be opened ends the program before its window with
// status 2 and the reason.
TEST(BurstLog, UnopenableLogEndsWithStatusTwo) {
    TempDir dir;
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Process app;
    ASSERT_TRUE(app.start({spikewatch_path(), "--burst-log", dir.path()}, x.env()));
    auto status = app.wait_exit(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 2);
    EXPECT_EQ(app.stderr_text(), "error: cannot open burst log " + dir.path() + ": Is a directory\n");
}

}  // namespace
