// The real binary driven through its window with real clicks and keys: the
// four buttons, the threshold entry and the routing of keys to it.

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "app_session.h"
#include "console.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Centres of the widgets in window coordinates.
constexpr int kButtonY = 562;
constexpr int kRefreshX = 350, kStopX = 450, kMockX = 590, kSelftestX = 772, kThresholdX = 135;


bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_.start());
        ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching for usage >= 80%", 10s));
    }
    void TearDown() override {
        auto status = s_.close();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 0);
        EXPECT_TRUE(s_.no_x_errors()) << s_.app().stderr_text();
    }
    // Replaces the threshold entry's text: click it, clear it, type.
    void set_threshold(const std::string& text) {
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        ASSERT_TRUE(s_.key("End"));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(s_.key("BackSpace"));
        ASSERT_TRUE(s_.type(text));
    }
    // Lines that arrive within `quiet`, none of which is awaited.
    std::vector<std::string> lines_within(std::chrono::milliseconds quiet) {
        std::vector<std::string> out;
        auto end = std::chrono::steady_clock::now() + quiet;
        while (auto l = s_.app().next_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now())))
            out.push_back(*l);
        return out;
    }
    AppSession s_;
};

TEST_F(MainWindow, ShowExampleDataPrintsItsEightLines) {
    ASSERT_TRUE(s_.click(kMockX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("example: ok ", 10s));
    const auto& all = s_.app().lines();
    ASSERT_GE(all.size(), harness::example_lines().size());
    std::vector<std::string> last(all.end() - static_cast<std::ptrdiff_t>(harness::example_lines().size()), all.end());
    EXPECT_EQ(last, harness::example_lines());
    // Sampling has stopped: no live line follows.
    for (const auto& l : lines_within(1500ms)) EXPECT_FALSE(starts_with(l, "burst started at ")) << l;
}

TEST_F(MainWindow, RunSelftestPrintsItsReport) {
    ASSERT_TRUE(s_.click(kSelftestX, kButtonY));
    auto burst = s_.app().wait_for_prefix("BURST ", 10s);
    ASSERT_TRUE(burst);
    EXPECT_EQ(*burst,
              "BURST start=00:00:00 duration=1.0s peak=96.0% top: mockproc(100)+4000ticks otherproc(200)+100ticks "
              "idleproc(300)+10ticks");
    auto live = s_.app().next_line(5s);
    ASSERT_TRUE(live);
    EXPECT_TRUE(starts_with(*live, "selftest: live sample usage=")) << *live;
    auto ok = s_.app().next_line(5s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "selftest: ok (synthetic burst detected: 1 burst, peak 96.0%, top mockproc +4000 ticks; live "
                   "sampling works)");
}

TEST_F(MainWindow, StopTwicePrintsTheStopMessageOnce) {
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: stopped after ", 10s));
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    for (const auto& l : lines_within(1500ms)) EXPECT_FALSE(starts_with(l, "spikewatch: stopped")) << l;
}

TEST_F(MainWindow, StopDuringABurstRecordsItBeforeTheStopMessage) {
    set_threshold("0");  // every sample is at or above 0 %
    ASSERT_TRUE(s_.app().wait_for_prefix("burst started at ", 5s));
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    auto burst = s_.app().next_line(5s);
    ASSERT_TRUE(burst);
    EXPECT_TRUE(starts_with(*burst, "BURST start=")) << *burst;
    auto stopped = s_.app().next_line(5s);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(starts_with(*stopped, "spikewatch: stopped after ")) << *stopped;
    EXPECT_NE(stopped->find("; 1 bursts detected"), std::string::npos) << *stopped;
}

TEST_F(MainWindow, RefreshDuringABurstDropsIt) {
    set_threshold("0");
    ASSERT_TRUE(s_.app().wait_for_prefix("burst started at ", 5s));
    ASSERT_TRUE(s_.click(kRefreshX, kButtonY));
    auto restarted = s_.app().wait_for_prefix("spikewatch: watching", 5s);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, "spikewatch: watching for usage >= 0%, sampling every 0.5s (Ctrl-C to stop)");
    for (const auto& l : s_.app().lines()) EXPECT_FALSE(starts_with(l, "BURST")) << l;
    // Watching goes on with the same threshold: the next sample opens a new burst.
    ASSERT_TRUE(s_.app().wait_for_prefix("burst started at ", 5s));
}

TEST_F(MainWindow, TypingBeforeTheFirstClickChangesNothing) {
    ASSERT_TRUE(s_.move(480, 450));  // the pointer over the window gives it the keys
    ASSERT_TRUE(s_.type("5"));
    ASSERT_TRUE(s_.key("BackSpace"));
    ASSERT_TRUE(s_.click(kRefreshX, kButtonY));
    auto restarted = s_.app().wait_for_prefix("spikewatch: watching", 5s);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)");
}

// The threshold line (200, 140, 20) of the fixed 0..100 graph: plot top 106,
// height 158, so value v sits at row 106 + trunc(158 * (100 - v) / 100).
bool threshold_line_at(AppSession& s, int row) {
    for (int y = row - 1; y <= row + 1; ++y)
        if (s.pixel(500, y) == 0xc88c14) return true;
    return false;
}

TEST_F(MainWindow, EditedThresholdMovesTheLineAtOnce) {
    std::this_thread::sleep_for(1500ms);  // a few samples, so the lines are drawn
    ASSERT_TRUE(threshold_line_at(s_, 137)) << "80 %";
    set_threshold("50");
    bool moved = false;
    for (int i = 0; i < 40 && !moved; ++i) {
        moved = threshold_line_at(s_, 185);
        if (!moved) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(moved) << "50 %";
    EXPECT_FALSE(threshold_line_at(s_, 137));
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Without /proc (an empty one, mounted over the real one in a private mount
// namespace): live watching reports it, and the example data still works.
TEST(WithoutProc, LiveWatchReportsItAndTheExampleStillWorks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    AppSession s;
    ASSERT_TRUE(s.start_command({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t tmpfs none /proc && exec " + spikewatch_path()},
                                // The sanitizer's leak check reads /proc at exit.
                                {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    auto first = s.app().next_line(10s);
    ASSERT_TRUE(first) << s.app().stderr_text();
    EXPECT_EQ(*first, "spikewatch: /proc/stat unreadable; nothing to graph");
    ASSERT_TRUE(s.click(kMockX, kButtonY));
    auto ok = s.app().wait_for_prefix("example: ok ", 10s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "example: ok (12 samples, 3 bursts, peak 97.0%)");
    ASSERT_TRUE(s.click(kSelftestX, kButtonY));
    auto fail = s.app().wait_for_prefix("selftest: ", 10s);
    ASSERT_TRUE(fail);
    EXPECT_EQ(*fail, "selftest: FAIL (cannot read /proc/stat)");
    auto status = s.close();
    ASSERT_TRUE(status);
    // A sanitizer build's leak checker needs /proc at exit (it even reads its
    // options from there) and fails the status without it.
    if (!kSanitized) {
        EXPECT_EQ(status->code, 0);
    }
}

}  // namespace
