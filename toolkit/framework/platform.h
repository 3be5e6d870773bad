// The few operating-system services the framework uses that differ between
// POSIX and Windows: creating a directory, telling a regular file, UTC time,
// millisecond ticks and sleeps, the common runtime's wake-up pipe, and the
// process id and host name the window manager is told.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include <sys/file.h>
#include <sys/uio.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

// What a log path names: nothing yet or a regular file (read back, appended
// to), a FIFO or a character device (written as a stream), or anything else
// (a directory, say), which the ordinary open refuses with its own error.
enum class TnPathKind { missing, regular, fifo, char_device, other };

// How opening a stream went.
enum class TnStreamOpen { opened, no_reader, failed };

// A piece of a file to be written: `size` bytes at `data`.
struct TnPiece {
    const uint8_t* data;
    size_t size;
};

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


// ---- Descriptors of the log and the screenshot ----------------------------

// A Windows process always has its three standard handles (or none a console
// program could lose to another file), so there is nothing to open.
inline void tn_open_standard_descriptors() {}

inline int tn_fd_of(std::FILE* f) { return _fileno(f); }
inline int tn_open_for_reading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
inline std::FILE* tn_stream_of(int fd) { return _fdopen(fd, "ab"); }
inline void tn_fd_close(int fd) { _close(fd); }

inline long long tn_fd_size(int fd) {
    struct _stati64 st;
    return _fstati64(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline bool tn_fd_truncate(int fd, long long size) { return _chsize_s(fd, size) == 0; }

inline long tn_fd_read_at(int fd, void* buf, size_t n, long long offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(n));
}

inline long tn_fd_write(int fd, const void* data, size_t n) { return _write(fd, data, static_cast<unsigned>(n)); }

// An exclusive lock on the whole file while `on`, released otherwise.
inline void tn_fd_lock(int fd, bool on) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED whole = {};
    if (on)
        LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    else
        UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
}

// Opens (creating) a log file for appending, for reading too when allowed.
inline int tn_open_log_file(const char* path, bool& readable) {
    readable = true;
    int fd = _open(path, _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EACCES) return fd;
    readable = false;
    return _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// Writes to a device: the console and NUL take what they are given.
inline int tn_stream_write(int fd, const char* data, size_t n, unsigned /*timeout_ms*/, int /*give_up_fd*/,
                           size_t& written) {
    written = 0;
    while (written < n) {
        long w = tn_fd_write(fd, data + written, n - written);
        if (w <= 0) return w < 0 ? errno : EIO;
        written += size_t(w);
    }
    return 0;
}

// A new file that did not exist before; -1 with errno when it cannot be.
inline int tn_create_new_file(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

inline bool tn_replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

// The replacing file keeps the default permissions.
inline void tn_copy_mode(const char*, int) {}

// Windows paths are used as given.
inline bool tn_resolve_links(const std::string& path, std::string& out) {
    out = path;
    return true;
}


// Writes `count` pieces one after the other, gathered through a small buffer
// (there is no writev). False when a write failed.
inline bool tn_fd_write_pieces(int fd, const TnPiece* pieces, size_t count) {
    static thread_local uint8_t buffer[64 * 1024];
    size_t used = 0;
    auto flush = [&] {
        for (size_t at = 0; at < used;) {
            long w = tn_fd_write(fd, buffer + at, used - at);
            if (w <= 0) return false;
            at += size_t(w);
        }
        used = 0;
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pieces[i].data;
        for (size_t left = pieces[i].size; left > 0;) {
            if (used == sizeof buffer && !flush()) return false;
            const size_t take = left < sizeof buffer - used ? left : sizeof buffer - used;
            std::memcpy(buffer + used, p, take);
            used += take;
            p += take;
            left -= take;
        }
    }
    return flush();
}

// Space is taken as it is written.
inline bool tn_reserve_space(int, uint64_t) { return true; }

// ---- Signals that end the program -----------------------------------------

// Windows knows neither SIGHUP nor SIGPIPE (a write to a closed pipe fails).
constexpr int kTnBrokenPipeSignal = -1;
inline void tn_set_stop_handlers(void (*handler)(int)) {
    std::signal(SIGTERM, handler);
    std::signal(SIGINT, handler);
}
inline void tn_set_broken_pipe_handler(void (*)(int)) {}
inline bool tn_stdout_is_broken_pipe() { return false; }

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
// comes). The descriptor stays non-blocking: tn_stream_write waits for a
// slow reader, but only so long. `failed` leaves the cause in errno.
inline TnStreamOpen tn_open_stream(const char* path, std::FILE*& out) {
    out = nullptr;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int saved = errno;
        const bool no_reader = saved == ENXIO && tn_path_kind(path) == TnPathKind::fifo;
        errno = saved;
        return no_reader ? TnStreamOpen::no_reader : TnStreamOpen::failed;
    }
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


// ---- Descriptors of the log and the screenshot ----------------------------

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, lowest
// first, so that the next open lands on the hole. Otherwise a file opened
// later, the display connection say, would be taken for standard output.
inline void tn_open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

inline int tn_fd_of(std::FILE* f) { return fileno(f); }
// Never blocks, even on a FIFO that was put there meanwhile.
inline int tn_open_for_reading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
inline std::FILE* tn_stream_of(int fd) { return fdopen(fd, "ab"); }
inline void tn_fd_close(int fd) { close(fd); }

inline long long tn_fd_size(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline bool tn_fd_truncate(int fd, long long size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

inline long tn_fd_read_at(int fd, void* buf, size_t n, long long offset) {
    return static_cast<long>(pread(fd, buf, n, static_cast<off_t>(offset)));
}

inline long tn_fd_write(int fd, const void* data, size_t n) {
    ssize_t w;
    do w = write(fd, data, n);
    while (w < 0 && errno == EINTR);
    return static_cast<long>(w);
}

// An exclusive lock on the whole file while `on` (advisory: it keeps out
// only another instance of a toolkit program), released otherwise.
inline void tn_fd_lock(int fd, bool on) {
    while (flock(fd, on ? LOCK_EX : LOCK_UN) != 0 && errno == EINTR) {
    }
}

// Opens (creating) a log file for appending, for reading too when allowed.
inline int tn_open_log_file(const char* path, bool& readable) {
    readable = true;
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EACCES) return fd;
    readable = false;
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Writes to a stream opened without blocking (tn_open_stream), waiting at
// most `timeout_ms` in all for the reader to make room, and not at all once
// `give_up_fd` (when not -1) is readable. 0 when all was written; otherwise
// the error number (ETIMEDOUT when the reader did not read in time, EPIPE
// when it went away), with `written` telling how much got out. A row of at
// most PIPE_BUF bytes goes into a pipe whole or not at all.
inline int tn_stream_write(int fd, const char* data, size_t n, unsigned timeout_ms, int give_up_fd,
                           size_t& written) {
    const TnSigpipeBlock no_sigpipe;
    written = 0;
    const uint32_t start = tn_tick_ms();
    while (written < n) {
        long w = tn_fd_write(fd, data + written, n - written);
        if (w > 0) {
            written += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        const uint32_t spent = tn_tick_ms() - start;
        if (spent >= timeout_ms) return ETIMEDOUT;
        struct pollfd p[2] = {{fd, POLLOUT, 0}, {give_up_fd, POLLIN, 0}};
        const int polled = poll(p, give_up_fd >= 0 ? 2 : 1, static_cast<int>(timeout_ms - spent));
        if (polled < 0 && errno != EINTR) return errno;
        if (polled > 0 && (p[1].revents & POLLIN)) return ETIMEDOUT;
    }
    return 0;
}

// A new file that did not exist before; -1 with errno when it cannot be.
// Never blocks: O_EXCL refuses whatever is already there, a FIFO included.
inline int tn_create_new_file(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

inline bool tn_replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

// Gives the file open on `fd` the permission bits of the file at `from`, so a
// replaced file keeps its mode.
inline void tn_copy_mode(const char* from, int fd) {
    struct stat st;
    if (stat(from, &st) == 0) (void)!fchmod(fd, st.st_mode & 07777);
}

// The directory a name lies in: "." for a bare name, "/" for one at the root.
inline std::string tn_directory_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's protected_symlinks rule, applied here because the writer
// follows links itself (the kernel never sees them followed): in a sticky,
// world-writable directory (/tmp) a link is followed only when it belongs to
// this process's effective user or to the directory's owner, so a link that
// another user planted there cannot aim a write at a file of ours.
inline bool tn_may_follow_link(const std::string& link, const struct stat& link_st) {
    if (link_st.st_uid == geteuid()) return true;
    struct stat dir;
    if (stat(tn_directory_of(link).c_str(), &dir) != 0) return false;
    const bool shared_sticky = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared_sticky || dir.st_uid == link_st.st_uid;
}

// Follows `path` through symbolic links to the name that is finally written
// (which need not exist yet) into `out`; a relative link is taken from its
// link's directory. Gives up after 40 links, as the kernel does, keeping the
// last. False when a link may not be followed (tn_may_follow_link).
inline bool tn_resolve_links(const std::string& path, std::string& out) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!tn_may_follow_link(at, st)) return false;
        char target[4096];
        const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        target[n] = '\0';
        const std::string::size_type slash = at.rfind('/');
        if (target[0] == '/' || slash == std::string::npos)
            at = target;
        else
            at = at.substr(0, slash + 1) + target;
    }
    out = at;
    return true;
}


// Writes `count` pieces one after the other, straight from where they are
// (writev, up to IOV_MAX at a time). False when a write failed.
inline bool tn_fd_write_pieces(int fd, const TnPiece* pieces, size_t count) {
    constexpr size_t kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;
    struct iovec iov[kBatch];
    size_t next = 0, skip = 0;  // the first piece not written whole, and how much of it is
    while (next < count) {
        size_t n = 0;
        for (size_t i = next; i < count && n < kBatch; ++i, ++n) {
            const size_t off = i == next ? skip : 0;
            iov[n].iov_base = const_cast<uint8_t*>(pieces[i].data) + off;
            iov[n].iov_len = pieces[i].size - off;
        }
        ssize_t w = writev(fd, iov, static_cast<int>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        size_t done = size_t(w);
        while (next < count && done >= pieces[next].size - skip) {
            done -= pieces[next].size - skip;
            skip = 0;
            ++next;
        }
        skip += done;
    }
    return true;
}

// Takes the file's space before it is written: a full disk is found before
// a byte goes out, and ext4 then has no delayed allocation left to force out
// when the file is renamed over another (which costs more than the write).
// Not on tmpfs, whose pages are taken as they are written anyway (reserving
// them first is only another pass). False only when there is no room; a
// file system without the call goes on.
inline bool tn_reserve_space(int fd, uint64_t size) {
#ifdef __linux__
    constexpr long kTmpfsMagic = 0x01021994;
    struct statfs fs;
    if (fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic) return true;
    if (fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return true;
    return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
#else
    (void)fd;
    (void)size;
    return true;
#endif
}

// ---- Signals that end the program -----------------------------------------

constexpr int kTnBrokenPipeSignal = SIGPIPE;

// SIGTERM, SIGINT and SIGHUP (the terminal went away) end the program alike.
inline void tn_set_stop_handlers(void (*handler)(int)) {
    std::signal(SIGTERM, handler);
    std::signal(SIGINT, handler);
    std::signal(SIGHUP, handler);
}

inline void tn_set_broken_pipe_handler(void (*handler)(int)) { std::signal(SIGPIPE, handler); }

// Whether standard output is a pipe whose reader has gone; safe in a signal
// handler.
inline bool tn_stdout_is_broken_pipe() {
    struct pollfd p = {1, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

#endif
