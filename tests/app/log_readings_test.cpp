// The CSV log with the real binary while /proc/stat cannot be read: its
// worker writes no sample row for a failed reading (a row of zeros would
// pass for an idle machine), says so once on standard error, and says once
// when rows resume. /proc/stat is hidden behind /dev/null in a private mount
// namespace and given back from outside through nsenter.

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "command.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const std::regex kSampleRow(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,spikewatch,sample,\d+,\d+,\d+,\d+)");
const std::regex kShutdownRow(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,spikewatch,shutdown,,,,)");

size_t count_rows(const std::vector<std::string>& lines, const std::regex& row) {
    size_t n = 0;
    for (const std::string& line : lines) n += std::regex_match(line, row);
    return n;
}

TEST(LogReadings, NoSampleRowWhileProcStatCannotBeRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    const std::string log = dir.file("run.csv");
    AppSession s;
    ASSERT_TRUE(s.start_command({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                 "mount --bind /dev/null /proc/stat && exec " + spikewatch_path() +
                                     " --logging " + log + " --interval 0.1"}));
    const std::string skipped = "spikewatch: cannot read /proc/stat; sample rows are skipped while it cannot be read\n";
    std::this_thread::sleep_for(800ms);  // rows fall due meanwhile
    EXPECT_EQ(s.app().stderr_text(), skipped);
    const std::vector<std::string> hidden = lines_of(read_file(log));
    ASSERT_EQ(hidden.size(), 1u) << "only the header while /proc/stat reads empty:\n" << read_file(log);

    CommandResult back = run_command({"nsenter", "--target", std::to_string(s.app().pid()), "--mount", "umount",
                                      "/proc/stat"});
    ASSERT_TRUE(back.ok()) << back.err;
    std::this_thread::sleep_for(600ms);
    auto status = s.close();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
    EXPECT_EQ(s.app().stderr_text(), skipped + "spikewatch: /proc/stat can be read again; sample rows resume\n");
    const std::vector<std::string> lines = lines_of(read_file(log));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(count_rows(lines, kSampleRow), lines.size() - 2) << read_file(log);
    EXPECT_TRUE(std::regex_match(lines.back(), kShutdownRow)) << lines.back();
    for (const std::string& line : lines) EXPECT_EQ(line.find(",0,0,0,0"), std::string::npos) << line;
}

}  // namespace
