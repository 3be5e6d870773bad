// Console output in tests: the lines a piece of in-process code prints, and
// the example data's eight lines, which several tests expect whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {

// The complete lines of `text` (a last line without a newline is dropped).
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Runs fn and returns what it printed on standard output, line by line.
template <class Fn>
std::vector<std::string> console_of(Fn fn) {
    ::testing::internal::CaptureStdout();
    fn();
    return split_lines(::testing::internal::GetCapturedStdout());
}

// What Show example data prints, line by line.
inline const std::vector<std::string>& example_lines() {
    static const std::vector<std::string> lines = {
        "example: starting synthetic burst sequence (12 samples, threshold 80%)",
        "burst started at 00:00:01 (usage 95.0%)",
        "BURST start=00:00:01 duration=1.0s peak=96.0% top: mockproc(100)+4000ticks otherproc(200)+100ticks "
        "idleproc(300)+10ticks",
        "burst started at 00:00:03 (usage 85.0%)",
        "BURST start=00:00:03 duration=1.5s peak=90.0% top: mockproc(100)+2500ticks otherproc(200)+800ticks "
        "idleproc(300)+50ticks",
        "burst started at 00:00:05 (usage 92.0%)",
        "BURST start=00:00:05 duration=1.0s peak=97.0% top: mockproc(100)+6000ticks otherproc(200)+300ticks "
        "idleproc(300)+20ticks",
        "example: ok (12 samples, 3 bursts, peak 97.0%)",
    };
    return lines;
}

}  // namespace harness
