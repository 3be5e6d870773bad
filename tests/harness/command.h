// Running a command line tool to its end and collecting what it printed:
// for the tests that drive cmake, cpack and the dpkg, groff and Wine tools.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

struct CommandResult {
    ExitStatus status;
    std::string out;  // standard output, every line ended by "\n"
    std::string err;
    bool ok() const { return status.exited && status.code == 0; }
};

// The full path of a program on PATH; empty when there is none.
inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs argv (argv[0] looked up on PATH unless it holds a "/") to its end.
inline CommandResult run_command(std::vector<std::string> argv, const Env& env = {},
                                 const std::string& cwd = {}, milliseconds timeout = milliseconds(240000)) {
    CommandResult r;
    if (argv[0].find('/') == std::string::npos) {
        std::string full = find_program(argv[0]);
        if (full.empty()) {
            r.err = argv[0] + ": not found on PATH (scripts/deps.sh lists the packages the tests need)";
            return r;
        }
        argv[0] = full;
    }
    Process p;
    if (!p.start(argv, env, cwd)) {
        r.err = "cannot start " + argv[0];
        return r;
    }
    auto status = p.wait_exit(timeout);
    if (!status) {
        p.kill_all();
        r.err = argv[0] + ": still running after the timeout";
        return r;
    }
    r.status = *status;
    for (const auto& line : p.lines()) r.out += line + "\n";
    r.err = p.stderr_text();
    return r;
}

// The command and everything it printed, for a failure message.
inline std::string describe(const std::vector<std::string>& argv, const CommandResult& r) {
    std::string text;
    for (const auto& a : argv) text += a + " ";
    return text + "-> exit " + std::to_string(r.status.code) + "\n" + r.out + r.err;
}

}  // namespace harness
