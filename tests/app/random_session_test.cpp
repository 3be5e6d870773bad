// A seeded random session on the real binary: thousands of real clicks, key
// presses, drags, wheel turns and pointer movements (xdotool, so XTEST input
// through the X server) spread over the whole window, with the four buttons
// among them, for every render mode with no theme, a dark and a light theme.
// Afterwards the program must still run, show no X error, answer Show
// example data with its eight lines and close with status 0. The seed is
// printed; SPIKEWATCH_SEED replays one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app_session.h"
#include "console.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {


const char* const kKeys[] = {"a", "Z", "5", "0", "period", "minus", "plus", "equal", "r", "R",
                             "BackSpace", "Delete", "Left", "Right", "Up", "Down", "Home", "End",
                             "Return", "KP_Enter", "space", "Tab", "Escape", "percent", "ctrl+a", "shift+Left"};

// Button centres: Refresh, Stop, Show example data, Run selftest.
const int kButtonX[] = {350, 450, 590, 772};
constexpr int kButtonY = 562;

struct Script {
    std::vector<std::vector<std::string>> chunks;  // one xdotool run each
    int events = 0;
};

// Builds `count` random actions as xdotool commands for window `w`.
Script random_script(unsigned seed, unsigned long w, int count) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string win = std::to_string(w);
    Script s;
    std::vector<std::string> cmd;
    auto at = [&](int x, int y) {
        cmd.insert(cmd.end(), {"mousemove", "--window", win, std::to_string(x), std::to_string(y)});
    };
    for (int i = 0; i < count; ++i) {
        int roll = pick(100), x = pick(960), y = pick(680);
        if (roll < 35) {
            at(x, y);
        } else if (roll < 55) {
            at(x, y);
            cmd.insert(cmd.end(), {"click", "--delay", "1", pick(5) == 0 ? "3" : "1"});
        } else if (roll < 63) {
            at(x, y);
            cmd.insert(cmd.end(), {"mousedown", "1"});
            at(pick(960), pick(680));
            at(pick(960), pick(680));
            cmd.insert(cmd.end(), {"mouseup", "1"});
        } else if (roll < 73) {
            at(x, y);
            cmd.insert(cmd.end(), {"click", "--delay", "1", pick(2) ? "4" : "5"});
        } else if (roll < 93) {
            cmd.insert(cmd.end(), {"key", "--delay", "1", kKeys[pick(sizeof kKeys / sizeof kKeys[0])]});
        } else {
            int b = pick(100) < 5 ? 3 : pick(3);  // the self-test sleeps, so it comes rarely
            at(kButtonX[b], kButtonY);
            cmd.insert(cmd.end(), {"click", "--delay", "1", "1"});
        }
        ++s.events;
        if (cmd.size() > 400) s.chunks.push_back(std::move(cmd)), cmd.clear();
    }
    if (!cmd.empty()) s.chunks.push_back(std::move(cmd));
    return s;
}

// SPIKEWATCH_SESSION_ACTIONS shortens the session (the sanitizer build does).
int session_actions() {
    const char* n = std::getenv("SPIKEWATCH_SESSION_ACTIONS");
    return n ? std::atoi(n) : 1500;
}

unsigned session_seed() {
    const char* fixed = std::getenv("SPIKEWATCH_SEED");
    return fixed ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10)) : std::random_device()();
}

struct SessionSetup {
    const char* name;
    std::vector<std::string> args;
    friend void PrintTo(const SessionSetup& s, std::ostream* os) { *os << s.name; }
};

class RandomSession : public ::testing::TestWithParam<SessionSetup> {};

TEST_P(RandomSession, SurvivesAndStillShowsTheExample) {
    const SessionSetup& setup = GetParam();
    unsigned seed = session_seed();
    std::printf("random session %s: seed %u (replay with SPIKEWATCH_SEED=%u)\n", setup.name, seed, seed);
    AppSession s;
    ASSERT_TRUE(s.start(setup.args, {{"TANSY_THEME", ""}})) << setup.name;
    Script script = random_script(seed, s.window(), session_actions());
    auto started = std::chrono::steady_clock::now();
    for (const auto& chunk : script.chunks) {
        ASSERT_EQ(xdotool(s.server().display(), chunk), 0) << setup.name << " seed " << seed;
        ASSERT_TRUE(s.app().running()) << setup.name << " seed " << seed << ": " << s.app().stderr_text();
    }
    auto sent = std::chrono::steady_clock::now();

    // The program handles its events in the order the server queued them, so
    // a click on Show example data and then a close request, sent after all
    // of the random input, come strictly after whatever of it is still queued
    // (a busy server can leave the program far behind the input). When the
    // program has ended, its last lines are the answer to this click.
    ASSERT_TRUE(s.click(kButtonX[2], kButtonY));
    ASSERT_TRUE(send_wm_delete(s.server().display(), s.window())) << setup.name << " seed " << seed;
    auto status = s.app().wait_exit(240s);
    ASSERT_TRUE(status) << setup.name << " seed " << seed << ": still running, busy or hung";
    std::printf("random session %s: input sent in %.1f s, worked through and closed %.1f s later\n", setup.name,
                std::chrono::duration<double>(sent - started).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    EXPECT_TRUE(status->exited && status->code == 0) << setup.name << " seed " << seed;
    const auto& all = s.app().lines();
    ASSERT_GE(all.size(), harness::example_lines().size());
    std::vector<std::string> last(all.end() - static_cast<std::ptrdiff_t>(harness::example_lines().size()), all.end());
    EXPECT_EQ(last, harness::example_lines()) << setup.name << " seed " << seed;
    EXPECT_EQ(s.app().stderr_text().find("X Error of failed request"), std::string::npos)
        << setup.name << " seed " << seed << ": " << s.app().stderr_text();
    std::printf("random session %s: %d actions, %zu console lines, no X error\n", setup.name, script.events,
                all.size());
}

INSTANTIATE_TEST_SUITE_P(
    EveryModeAndLook, RandomSession,
    ::testing::Values(SessionSetup{"immediate_plain", {"--render-mode", "immediate"}},
                      SessionSetup{"immediate_nord", {"--render-mode", "immediate", "--theme", "nord"}},
                      SessionSetup{"immediate_github_light", {"--render-mode", "immediate", "--theme", "github-light"}},
                      SessionSetup{"dirty_plain", {"--render-mode", "dirty"}},
                      SessionSetup{"dirty_nord", {"--render-mode", "dirty", "--theme", "nord"}},
                      SessionSetup{"dirty_github_light", {"--render-mode", "dirty", "--theme", "github-light"}},
                      SessionSetup{"retained_plain", {"--render-mode", "retained"}},
                      SessionSetup{"retained_nord", {"--render-mode", "retained", "--theme", "nord"}},
                      SessionSetup{"retained_github_light", {"--render-mode", "retained", "--theme", "github-light"}}),
    [](const ::testing::TestParamInfo<SessionSetup>& i) { return std::string(i.param.name); });

}  // namespace
