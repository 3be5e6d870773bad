// A minute of the real binary with live watching, the example data and the
// self-test, checked for leaks: under LeakSanitizer in the sanitizer build,
// under valgrind's leak checker otherwise. The run must end without a leak
// report and with exit status 0.

#include <gtest/gtest.h>

#include <thread>

#include "app_session.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

constexpr int kButtonY = 562, kRefreshX = 350, kExampleX = 590, kSelftestX = 772;

std::vector<std::string> leak_checked_command() {
#ifdef SPIKEWATCH_SANITIZED
    return {spikewatch_path()};
#else
    return {"/usr/bin/valgrind", "--quiet", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--show-leak-kinds=definite", "--error-exitcode=99", spikewatch_path()};
#endif
}

TEST(Leaks, AMinuteOfUseLeavesNoLeakReport) {
    AppSession s;
    ASSERT_TRUE(s.start_command(leak_checked_command(), {{"ASAN_OPTIONS", "detect_leaks=1"}}));
    ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 60s));
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - start < 50s; ++round) {
        ASSERT_TRUE(s.click(kExampleX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("example: ok ", 60s)) << "round " << round;
        ASSERT_TRUE(s.click(kSelftestX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("selftest: ok ", 60s)) << "round " << round;
        ASSERT_TRUE(s.click(kRefreshX, kButtonY));
        ASSERT_TRUE(s.app().wait_for_prefix("spikewatch: watching", 60s)) << "round " << round;
        std::this_thread::sleep_for(5s);  // live watching
    }
    auto status = s.close();
    ASSERT_TRUE(status);
    std::string err = s.app().stderr_text();
    EXPECT_TRUE(status->exited && status->code == 0) << err;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("definitely lost"), std::string::npos) << err;
    std::printf("leaks: a minute of use, exit status %d, no leak report\n", status->code);
}

}  // namespace
