// The few operating-system services the framework uses that differ between
// POSIX and Windows: creating a directory, telling a regular file, UTC time,
// millisecond ticks and sleeps, the common runtime's wake-up pipe, and the
// process id and host name the window manager is told.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#ifdef _WIN32
// The Xlib layer's X.h may come first; its ControlMask macro would rename a
// field of a Windows structure.
#pragma push_macro("ControlMask")
#undef ControlMask
#include <winsock2.h>
#include <windows.h>
#pragma pop_macro("ControlMask")
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// What a log path names: nothing yet or a regular file (read back, appended
// to), a FIFO or a character device (written as a stream), or anything else
// (a directory, say), which the ordinary open refuses with its own error.
enum class TnPathKind { missing, regular, fifo, char_device, other };

// How opening a stream went.
enum class TnStreamOpen { opened, no_reader, failed };

// How long the pipe-less wait, and the Windows pipe wait, sleep between looks.
constexpr unsigned kTnWaitStepMs = 5;

#ifdef _WIN32

// Creates one directory; false when it could not be created (it may exist).
inline bool tn_make_dir(const char* path) { return _mkdir(path) == 0; }

inline bool tn_utc_time(std::time_t t, std::tm* out) { return gmtime_s(out, &t) == 0; }

inline bool tn_is_regular_file(const char* path) {
    struct _stat st;
    return _stat(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

inline TnPathKind tn_path_kind(const char* path) {
    struct _stat st;
    if (_stat(path, &st) != 0) return TnPathKind::missing;
    switch (st.st_mode & _S_IFMT) {
        case _S_IFREG:
            return TnPathKind::regular;
        case _S_IFCHR:
            return TnPathKind::char_device;  // NUL, CON
        default:
            return TnPathKind::other;
    }
}

// There are no FIFOs in the file system; a device opens at once.
inline TnStreamOpen tn_open_stream(const char* path, std::FILE*& out) {
    out = std::fopen(path, "ab");
    return out ? TnStreamOpen::opened : TnStreamOpen::failed;
}

// Windows has no SIGPIPE: a write to a closed pipe just fails.
class TnSigpipeBlock {
public:
    TnSigpipeBlock() {}
};

// Millisecond tick count; wraps after 49.7 days, differences stay right.
inline uint32_t tn_tick_ms() { return GetTickCount(); }

inline void tn_sleep_ms(unsigned ms) { Sleep(ms); }

inline uint32_t tn_process_id() { return GetCurrentProcessId(); }

// The computer's NetBIOS name; empty when it cannot be had.
inline std::string tn_host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

// An anonymous pipe with a 4096-byte buffer in binary mode.
inline bool tn_pipe_create(int fds[2]) { return _pipe(fds, 4096, _O_BINARY) == 0; }

// Called from a signal handler: one byte, no other work.
inline void tn_pipe_write_byte(int fd) {
    const unsigned char one = 1;
    (void)_write(fd, &one, 1);
}

// True when the read end has data (or cannot be examined and is no pipe).
inline bool tn_pipe_ready(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        // Not a CRT file: the descriptor may be a socket.
        WSAPOLLFD p = {};
        p.fd = static_cast<SOCKET>(fd);
        p.events = POLLRDNORM;
        return WSAPoll(&p, 1, 0) > 0;
    }
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return GetFileType(h) != FILE_TYPE_PIPE;
    return avail > 0;
}

// Waits until `fd` is readable or `timeout_ms` have passed, looking every 5 ms.
inline void tn_pipe_wait(int fd, uint32_t timeout_ms) {
    const uint32_t start = tn_tick_ms();
    while (!tn_pipe_ready(fd)) {
        if (tn_tick_ms() - start >= timeout_ms) return;
        Sleep(kTnWaitStepMs);
    }
}

#else

inline bool tn_make_dir(const char* path) { return mkdir(path, 0777) == 0; }

inline bool tn_utc_time(std::time_t t, std::tm* out) { return gmtime_r(&t, out) != nullptr; }

inline bool tn_is_regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

inline TnPathKind tn_path_kind(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return TnPathKind::missing;
    if (S_ISREG(st.st_mode)) return TnPathKind::regular;
    if (S_ISFIFO(st.st_mode)) return TnPathKind::fifo;
    if (S_ISCHR(st.st_mode)) return TnPathKind::char_device;
    return TnPathKind::other;
}

// Opens a FIFO or device for writing without waiting: a FIFO that nobody
// reads yet gives no_reader at once (instead of blocking until a reader
// comes). Once open, writes block again as for any stream. `failed` leaves
// the cause in errno.
inline TnStreamOpen tn_open_stream(const char* path, std::FILE*& out) {
    out = nullptr;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int saved = errno;
        const bool no_reader = saved == ENXIO && tn_path_kind(path) == TnPathKind::fifo;
        errno = saved;
        return no_reader ? TnStreamOpen::no_reader : TnStreamOpen::failed;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out = fdopen(fd, "ab");
    if (out) return TnStreamOpen::opened;
    const int saved = errno;
    close(fd);
    errno = saved;
    return TnStreamOpen::failed;
}

// While in scope, a write to a pipe whose reader went away fails with EPIPE
// instead of raising SIGPIPE, whose default action would end the process:
// the signal is blocked for this thread, and one it raised meanwhile is taken
// off again before the old mask returns. Other threads are not affected.
class TnSigpipeBlock {
public:
    TnSigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~TnSigpipeBlock() {
        sigset_t pending;
        if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec now = {0, 0};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    TnSigpipeBlock(const TnSigpipeBlock&) = delete;
    TnSigpipeBlock& operator=(const TnSigpipeBlock&) = delete;

private:
    sigset_t pipe_, old_;
    bool was_pending_ = false;
};

inline uint32_t tn_tick_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

inline void tn_sleep_ms(unsigned ms) { usleep(ms * 1000u); }

inline uint32_t tn_process_id() { return static_cast<uint32_t>(getpid()); }

// The host's name as gethostname gives it; empty when it cannot be had.
inline std::string tn_host_name() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

// The descriptors are not inherited by child programs, and the write end never
// blocks: a signal handler must not hang on a full pipe (a full pipe is
// readable, which is all the waiter needs).
inline bool tn_pipe_create(int fds[2]) {
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return true;
}

inline void tn_pipe_write_byte(int fd) {
    const unsigned char one = 1;
    (void)!write(fd, &one, 1);
}

// Waits until `fd` is readable or `timeout_ms` have passed. poll() wakes as
// soon as the byte arrives; an interrupted poll resumes with the time left.
inline void tn_pipe_wait(int fd, uint32_t timeout_ms) {
    const uint32_t start = tn_tick_ms();
    for (;;) {
        uint32_t spent = tn_tick_ms() - start;
        if (spent >= timeout_ms) return;
        uint32_t left = timeout_ms - spent;
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, left > 0x7fffffffu ? 0x7fffffff : static_cast<int>(left));
        if (n > 0 && (p.revents & POLLIN)) return;
        // An error state of the pipe or of poll itself: look again in 5 ms, not at once.
        if (n > 0 || (n < 0 && errno != EINTR)) tn_sleep_ms(kTnWaitStepMs);
    }
}

#endif

// Writes and flushes `text`: 0, or the error number of the failure (EPIPE
// for a pipe without reader, ENOSPC for a full disk or /dev/full).
inline int tn_write_text(std::FILE* f, const std::string& text) {
    const TnSigpipeBlock no_sigpipe;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) return errno ? errno : EIO;
    return 0;
}

// Closes a stream whose buffer may still hold bytes for a pipe without reader.
inline void tn_close_stream(std::FILE* f) {
    const TnSigpipeBlock no_sigpipe;
    std::fclose(f);
}
