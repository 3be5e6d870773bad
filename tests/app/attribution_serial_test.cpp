// End to end on the real /proc: a burner of the tests' own keeps every core
// busy; spikewatch must report the burst and rank the burner first with about
// the ticks the burner itself counted. Runs alone, since it measures the CPU.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "spikewatch - fernkit";

struct BurnResult {
    std::string burst_started;  // the "burst started at" line
    std::string report;         // the BURST line naming the burner
    unsigned long long burner_ticks = 0;
    pid_t burner_pid = 0;
    std::string all_output;
};

// Starts spikewatch, lets it settle, then burns every core under `name`.
BurnResult burn_under_watch(const std::string& name) {
    BurnResult r;
    Xvfb x;
    EXPECT_TRUE(x.ok());
    Process app;
    EXPECT_TRUE(app.start({spikewatch_path()}, x.env()));
    EXPECT_TRUE(app.wait_for_prefix("spikewatch: watching", 10s));
    unsigned long w = find_window(x.display(), kTitle, 10s);
    EXPECT_NE(w, 0u);
    std::this_thread::sleep_for(1200ms);  // a few quiet samples first

    // Refresh restarts live watching, whose first sample comes exactly 500 ms
    // after the line it prints. The burner starts just before that sample,
    // which thus covers burning only and starts the burst; about half a
    // second of the burn falls before the burst's first snapshot.
    xdotool(x.display(), {"mousemove", "--window", std::to_string(w), "350", "562", "click", "1"});
    EXPECT_TRUE(app.wait_for_prefix("spikewatch: watching", 5s));
    std::this_thread::sleep_for(450ms);
    Process burner;
    EXPECT_TRUE(burner.start({tool_path("burner"), name, "3"}));
    r.burner_pid = burner.pid();

    if (auto l = app.wait_for_prefix("burst started at ", 10s)) r.burst_started = *l;
    if (auto l = burner.wait_for_prefix("burner: burned ", 15s))
        r.burner_ticks = std::stoull(l->substr(std::string("burner: burned ").size()));
    std::string tag = "(" + std::to_string(r.burner_pid) + ")+";
    auto names_burner = [&](const std::string& s) { return s.rfind("BURST ", 0) == 0 && s.find(tag) != std::string::npos; };
    auto report = app.wait_for_line(names_burner, 6s);
    if (!report) {
        // A machine kept busy by others never drops below 80 %: end the
        // burst by raising the threshold through the entry, as a user would.
        std::string win = std::to_string(w);
        xdotool(x.display(), {"mousemove", "--window", win, "135", "562", "click", "1", "key", "End", "BackSpace",
                              "BackSpace", "BackSpace", "1", "0", "0", "Return"});
        report = app.wait_for_line(names_burner, 10s);
    }
    if (report) r.report = *report;

    burner.kill_all();
    EXPECT_TRUE(send_wm_delete(x.display(), w));
    auto status = app.wait_exit(10s);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    for (const auto& l : app.lines()) r.all_output += l + "\n";
    EXPECT_EQ(app.stderr_text().find("X Error"), std::string::npos);
    return r;
}

TEST(Attribution, BurnerIsRankedFirstWithItsOwnTicks) {
    BurnResult r = burn_under_watch("swburner");
    EXPECT_TRUE(std::regex_match(r.burst_started, std::regex(R"(burst started at \d\d:\d\d:\d\d \(usage \d+\.\d%\))")))
        << r.burst_started;
    ASSERT_FALSE(r.report.empty()) << r.all_output;
    ASSERT_GT(r.burner_ticks, 0u);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.report, m, std::regex(R"(top: (\S+)\((\d+)\)\+(\d+)ticks)"))) << r.report;
    EXPECT_EQ(m[1].str(), "swburner") << r.report;
    EXPECT_EQ(std::stoi(m[2].str()), r.burner_pid);
    double gained = std::stod(m[3].str());
    double ratio = gained / static_cast<double>(r.burner_ticks);
    std::printf("attribution: spikewatch counted %.0f of the burner's %llu ticks (%.2f)\n", gained,
                r.burner_ticks, ratio);
    EXPECT_GE(ratio, 0.75) << r.report << " vs burner's own " << r.burner_ticks;
    EXPECT_LE(ratio, 1.05) << r.report << " vs burner's own " << r.burner_ticks;
    EXPECT_TRUE(std::regex_search(r.report, std::regex(R"(^BURST start=\d\d:\d\d:\d\d duration=\d+\.0s peak=\d+\.\d% top: )")))
        << r.report;
}

TEST(Attribution, ControlBytesInANameArePrintedAsQuestionMarks) {
    // The process renames itself to a name holding ESC; the terminal must
    // never receive that byte.
    BurnResult r = burn_under_watch("sw\x1b[7mevil");
    ASSERT_FALSE(r.report.empty()) << r.all_output;
    std::string expected = " sw?[7mevil(" + std::to_string(r.burner_pid) + ")+";
    EXPECT_NE(r.report.find(expected), std::string::npos) << r.report;
    EXPECT_EQ(r.all_output.find('\x1b'), std::string::npos);
}

// True when `s` is well-formed UTF-8, as a strict reader (Python's default)
// wants every line.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += len;
    }
    return true;
}

TEST(Attribution, ANameCutInsideACharacterIsPrintedWithAQuestionMark) {
    // Eight e-acutes are 16 bytes; the kernel keeps 15, the last character's
    // first byte alone.
    const std::string e = "\xc3\xa9";
    BurnResult r = burn_under_watch(e + e + e + e + e + e + e + e);
    ASSERT_FALSE(r.report.empty()) << r.all_output;
    std::string expected = " " + e + e + e + e + e + e + e + "?(" + std::to_string(r.burner_pid) + ")+";
    EXPECT_NE(r.report.find(expected), std::string::npos) << r.report;
    EXPECT_TRUE(valid_utf8(r.all_output)) << r.all_output;
}

}  // namespace
