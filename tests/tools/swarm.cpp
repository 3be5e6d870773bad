// swarm COUNT [churn]: forks COUNT idle children that rename themselves with
// awkward names (blanks, parentheses, control bytes); with "churn" it then
// keeps starting and reaping short-lived processes until killed. Prints
// "swarm: ready N" once the idle children exist.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kNames[] = {"a b c", "x) (y",           "((",         "))",         "tab\tname",
                              "\x1b[2Jclear", "del\x7f", "n(1) 2)", "nl\nBURST fake", "\xc2\x9b" "31mX"};

void idle_child(int i) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, kNames[i % (sizeof kNames / sizeof kNames[0])]);
    for (;;) pause();
}

[[noreturn]] void churn() {
    for (;;) {
        pid_t pid = fork();
        if (pid == 0) _exit(0);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 100;
    bool with_churn = argc > 2 && std::strcmp(argv[2], "churn") == 0;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int started = 0;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) idle_child(i);
        if (pid < 0) break;
        ++started;
    }
    std::printf("swarm: ready %d\n", started);
    std::fflush(stdout);
    if (with_churn) churn();
    for (;;) pause();
}
