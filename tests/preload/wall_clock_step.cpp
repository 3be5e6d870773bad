// Preloaded into spikewatch by the wall-clock test: the wall clock of this one
// process (time, and clock_gettime with CLOCK_REALTIME) runs the
// number of seconds written in the file named by SPIKEWATCH_WALL_STEP_FILE
// ahead of the real one (behind when negative; 0 while the file is missing),
// so a test can step it as `date -s` would, without touching the machine's
// clock. The monotonic clocks pass through unchanged.

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

long step_seconds() {
    const char* path = std::getenv("SPIKEWATCH_WALL_STEP_FILE");
    if (!path) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

int real_clock(clockid_t clock, struct timespec* ts) { return static_cast<int>(syscall(SYS_clock_gettime, clock, ts)); }

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
    int result = real_clock(clock, ts);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += step_seconds();
    return result;
}

extern "C" time_t time(time_t* out) noexcept {
    struct timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out) *out = ts.tv_sec;
    return ts.tv_sec;
}
