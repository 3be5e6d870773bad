// child_cpu NAME COMMAND ARGS...: renames itself to NAME, runs COMMAND and
// waits for it, prints "child_cpu: pid P ran pid C; children used N ticks
// (status S)" from
// getrusage(RUSAGE_CHILDREN) (everything the command and the children it
// reaped used, in clock ticks), then idles until killed, so that it stays the
// command's reaper for as long as someone watches.

#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: child_cpu NAME COMMAND [ARGS...]\n");
        return 2;
    }
    prctl(PR_SET_NAME, argv[1]);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 1;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    long hz = sysconf(_SC_CLK_TCK);
    std::printf("child_cpu: pid %d ran pid %d; children used %.0f ticks (status %d)\n", static_cast<int>(getpid()),
                static_cast<int>(pid), seconds * static_cast<double>(hz), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
    for (;;) pause();
}
