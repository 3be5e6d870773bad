// subreaper NAME COMMAND ARGS...: renames itself to NAME and becomes a child
// subreaper (prctl PR_SET_CHILD_SUBREAPER), so that the orphans of the
// command's tree come to it, as they come to a container's init shell. Runs
// COMMAND, reaps every child and orphan that comes to it and prints
// "subreaper: reaped PID" for each, then, once none is left, idles until
// killed, so that it stays seen for as long as someone watches.

#include <cerrno>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: subreaper NAME COMMAND [ARGS...]\n");
        return 2;
    }
    prctl(PR_SET_NAME, argv[1]);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("subreaper: PR_SET_CHILD_SUBREAPER");
        return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0) return 1;
    std::printf("subreaper: pid %d ran pid %d\n", static_cast<int>(getpid()), static_cast<int>(pid));
    std::fflush(stdout);
    for (;;) {
        pid_t reaped = waitpid(-1, nullptr, 0);
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped < 0) break;
        std::printf("subreaper: reaped %d\n", static_cast<int>(reaped));
        std::fflush(stdout);
    }
    for (;;) pause();
}
