// The real binary running short of file descriptors for a while during a
// burst: its RLIMIT_NOFILE is lowered from outside (prlimit) below what it
// holds, so every open fails with EMFILE, then raised again; and once so far
// that /proc/stat still opens but no process's stat file does. Live watching
// must go on: the samples are skipped, the shortage is said once per spell,
// the burst stays open and its report still credits the busy process.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "app_session.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// utime + stime of a live process, 0 when it cannot be read.
unsigned long long ticks_of(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return utime + stime;
}

// The lowest descriptor number `pid` does not hold: the one its next open gets.
rlim_t lowest_free_descriptor(pid_t pid) {
    std::set<long> held;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') held.insert(std::atol(e->d_name));
        closedir(d);
    }
    rlim_t fd = 0;
    while (held.count(static_cast<long>(fd))) ++fd;
    return fd;
}

// For `hold`, the process may open descriptors only below `soft`.
bool short_of_descriptors(pid_t pid, rlim_t soft, std::chrono::milliseconds hold) {
    rlimit old{};
    if (prlimit(pid, RLIMIT_NOFILE, nullptr, &old) != 0) return false;
    rlimit low = old;
    low.rlim_cur = soft;
    if (prlimit(pid, RLIMIT_NOFILE, &low, nullptr) != 0) return false;
    std::this_thread::sleep_for(hold);
    return prlimit(pid, RLIMIT_NOFILE, &old, nullptr) == 0;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(DescriptorShortage, LiveWatchingGoesOnAndTheBurstKeepsItsProcess) {
    AppSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 10s));
    Process spin;
    ASSERT_TRUE(spin.start({tool_path("spin"), "swshort", "120"}));
    // At threshold 0 every sample belongs to the burst, whatever else the
    // machine does, until the threshold goes up to 100 again.
    ASSERT_TRUE(s.commit_threshold("0"));
    ASSERT_TRUE(s.app().wait_for_prefix("burst started at ", 5s));
    const unsigned long long ticks_at_start = ticks_of(spin.pid());
    std::this_thread::sleep_for(600ms);

    // Two spells in which not even /proc/stat opens. Each takes in at least
    // one sample (of the half-second grid) and leaves at most 1.5 s between
    // two samples taken, well under the four periods after which sampling
    // counts as paused; a sample or more is taken between them.
    const pid_t app = s.app().pid();
    for (int spell = 0; spell < 2; ++spell) {
        ASSERT_TRUE(short_of_descriptors(app, 0, 800ms)) << "prlimit: " << std::strerror(errno);
        std::this_thread::sleep_for(1200ms);
    }
    // One spell in which /proc/stat opens but no process's stat file does:
    // the samples are taken, the sightings leave every process unread.
    ASSERT_TRUE(short_of_descriptors(app, lowest_free_descriptor(app) + 1, 1500ms));
    std::this_thread::sleep_for(1000ms);

    ASSERT_TRUE(s.commit_threshold("100"));
    auto report = s.app().wait_for_prefix("BURST ", 10s);
    const unsigned long long ticks_at_end = ticks_of(spin.pid());
    spin.kill_all();
    ASSERT_TRUE(report) << "the burst was never reported";
    EXPECT_TRUE(s.app().running());

    std::string out;
    for (const auto& l : s.app().lines()) out += l + "\n";
    EXPECT_EQ(out.find("lost /proc/stat"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "burst started at "), 1u) << "the burst did not last through the shortage:\n" << out;
    const std::string err = s.app().stderr_text();
    EXPECT_EQ(count_of(err, "spikewatch: skipping samples: cannot read /proc/stat now, this process has as many "
                            "open files as it may\n"),
              2u)
        << err;
    EXPECT_EQ(err.find("sampling paused"), std::string::npos) << err;

    // The spinner is credited about what it burned during the burst.
    const std::string tag = "swshort(" + std::to_string(spin.pid()) + ")+";
    size_t at = report->find(tag);
    ASSERT_NE(at, std::string::npos) << *report;
    unsigned long long credited = std::stoull(report->substr(at + tag.size()));
    const unsigned long long burned = ticks_at_end - ticks_at_start;
    EXPECT_GE(credited * 10, burned * 7) << *report << " (burned " << burned << ")";
    EXPECT_LE(credited, burned + 60) << *report << " (burned " << burned << ")";

    auto status = s.close();
    EXPECT_TRUE(status && status->exited && status->code == 0);
    EXPECT_TRUE(s.no_x_errors()) << err;
}

}  // namespace
