// Starting programs from the benchmarks that drive the real binary: quietly
// (their output discarded), and the one input they all give it.
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// Starts args[0] (searched on PATH) with stdout and stderr on /dev/null; its
// pid, or -1.
inline pid_t spawn_quiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command to its end, quietly; its exit status, or -1.
inline int run_quiet(const std::vector<std::string>& args) {
    pid_t pid = spawn_quiet(args);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Types 100 into the threshold entry of the spikewatch window on $DISPLAY
// and commits it with Return, as a user would, so that a machine busy with other work opens no burst
// (whose per-sample process scans would count) while a benchmark measures.
inline bool raise_threshold() {
    return run_quiet({"xdotool", "search", "--sync", "--name", "^spikewatch - fernkit$", "mousemove", "--window",
                      "%1", "135", "562", "click", "1", "key", "End", "BackSpace", "BackSpace", "BackSpace", "1",
                      "0", "0", "Return"}) == 0;
}

}  // namespace bench
