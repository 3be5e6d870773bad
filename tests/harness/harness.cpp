// Implementation of the test harness: processes, Xvfb and X client helpers.

#include "harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at zero because it ends up as a poll timeout, where a negative value would
// mean waiting without end. Fractions are cut off, so 0.4 ms left counts as 0.
milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : milliseconds(0);
}

// In the child after fork(): own process group, die with the parent.
void prepare_child(const Env& env, const std::string& cwd) {
    // The new group's id is the child's own pid, which lets kill_all reach descendants through
    // -pid_.
    setpgid(0, 0);
    // This setting survives the exec and covers a test binary that dies before its destructors
    // run.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [key, value] : env) {
        if (value.empty())
            unsetenv(key.c_str());
        else
            setenv(key.c_str(), value.c_str(), 1);
    }
    // A failed chdir ends with 127, the same code as a failed exec, so the program does not run in
    // the wrong directory.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
}

// The pointers borrow from argv's strings, so argv must stay alive and unchanged while they are in
// use. The null at the end is what execv stops at.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A child killed by SIGKILL gives exited=false, code=-1 and signal=9, so a code of -1 is no exit
// code.
ExitStatus decode_status(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
    }
    return s;
}

// Appends what a non-blocking read of fd gives; closes fd at end of file.
void drain(int& fd, std::string& buf) {
    // Reading goes on until the pipe is empty, so fd must be non-blocking or the last read would
    // hang.
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR)) continue;
        if (n == 0) {
            close(fd);
            // fd is a reference to the caller's member; -1 there tells the other methods that this
            // stream has ended.
            fd = -1;
        }
        // An empty pipe (EAGAIN) also ends here, with fd still open for later reads.
        return;
    }
}

}  // namespace

std::string source_dir() { return TEST_SOURCE_DIR; }

// ---- Process ----------------------------------------------------------------

Process::~Process() { kill_all(); }

// True means that the fork worked, not that the program runs: a failed exec shows up later as exit
// code 127 with the reason in stderr_text().
bool Process::start(const std::vector<std::string>& argv, const Env& env, const std::string& cwd) {
    int out[2], err[2];
    // O_CLOEXEC closes the original ends at the exec, while the copies dup2 makes on 1 and 2 stay
    // open. It also keeps children that are started later from holding these pipes open.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    auto args = c_argv(argv);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        prepare_child(env, cwd);
        execv(args[0], args.data());
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so the group exists before kill_all can run
    // While the parent held a write end, its reads would not see end of file.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    // This affects the read ends alone; the child's writes still block when a pipe is full.
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    pid_ = pid;
    return true;
}

// One wait for either pipe, then both are read and complete lines move to lines_. Given "ab\ncd",
// "ab" becomes a line and "cd" waits in out_buf_ for its newline; output that ends without one
// stays there.
void Process::pump(milliseconds timeout) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) {
        // With both pipes at their end there is nothing to poll, and the sleep keeps wait_exit
        // from spinning until the process ends.
        std::this_thread::sleep_for(std::min(timeout, milliseconds(20)));
        return;
    }
    // A timeout and an interrupted poll both return without data; callers loop against their own
    // deadline.
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(timeout.count())) <= 0) return;
    if (out_fd_ >= 0) drain(out_fd_, out_buf_);
    if (err_fd_ >= 0) drain(err_fd_, err_buf_);
    size_t start = 0, nl;
    while ((nl = out_buf_.find('\n', start)) != std::string::npos) {
        lines_.push_back(out_buf_.substr(start, nl - start));
        start = nl + 1;
    }
    out_buf_.erase(0, start);
}

// Stored lines are handed out before the end of output or the deadline is looked at, so a zero
// timeout still returns what has been read. next_index_ marks the next line, and lines_ keeps the
// returned ones.
std::optional<std::string> Process::next_line(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (next_index_ < lines_.size()) return lines_[next_index_++];
        if (out_fd_ < 0) return std::nullopt;
        milliseconds left = remaining(deadline);
        if (left.count() == 0) return std::nullopt;
        pump(left);
    }
}

std::optional<std::string> Process::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                  milliseconds timeout) {
    // One deadline covers the whole search, however many lines are skipped. Skipped lines are used
    // up for later calls but remain in lines().
    auto deadline = Clock::now() + timeout;
    while (auto line = next_line(remaining(deadline))) {
        if (match(*line)) return line;
    }
    return std::nullopt;
}

std::optional<std::string> Process::wait_for_prefix(const std::string& prefix, milliseconds timeout) {
    // Searching backwards from position 0 can match just at the start of the line.
    return wait_for_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

std::string Process::stderr_text() {
    // Takes what is in the pipe now, without waiting for more.
    if (err_fd_ >= 0) drain(err_fd_, err_buf_);
    return err_buf_;
}

void Process::reap(bool block) {
    // A child can be reaped once, so the stored status must stop a second waitpid.
    if (pid_ <= 0 || status_) return;
    int status;
    pid_t r;
    do {
        // Without blocking, waitpid gives 0 for a child that still runs, and status_ stays empty.
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) status_ = decode_status(status);
}

// Polls for the exit in slices of at most 20 ms, since the pipes do not reliably announce it.
// After the exit it reads on for about a second at most (50 rounds of 20 ms), because a descendant
// may still hold the pipes open.
std::optional<ExitStatus> Process::wait_exit(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        reap(false);
        if (status_) break;
        milliseconds left = remaining(deadline);
        if (left.count() == 0) return std::nullopt;
        // Pumping while waiting matters: a child that had filled a pipe would block in its write
        // and not exit.
        pump(std::min(left, milliseconds(20)));
    }
    // Collect whatever output is left in the pipes.
    for (int i = 0; i < 50 && (out_fd_ >= 0 || err_fd_ >= 0); ++i) pump(milliseconds(20));
    return status_;
}

void Process::signal(int sig) {
    // The check also keeps the initial pid_ of -1 away from kill, which would take it as every
    // process it may signal.
    if (running()) ::kill(pid_, sig);
}

void Process::kill_all() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        // Blocking is fine here, as SIGKILL cannot be caught or ignored.
        reap(true);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    // Reset so that a second call, such as the destructor's after an explicit one, does not close
    // descriptors that now belong to something else.
    out_fd_ = err_fd_ = -1;
}

// ---- Xvfb -------------------------------------------------------------------

Xvfb::Xvfb(int width, int height, int depth) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    pid_t pid = fork();
    if (pid == 0) {
        // -displayfd: the server takes the first free display number and
        // writes it to this descriptor once it accepts connections.
        int fd = dup(fds[1]);  // without O_CLOEXEC, so the server inherits it
        prepare_child({}, {});
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::string fdtext = std::to_string(fd);
        // -noreset keeps the server from resetting itself when its last client disconnects, which
        // happens between tests.
        execlp("Xvfb", "Xvfb", "-displayfd", fdtext.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end closed, a server that fails to start gives end of file below instead of a 20
    // second wait.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    auto deadline = Clock::now() + milliseconds(20000);
    while (remaining(deadline).count() > 0) {
        if (poll(&pfd, 1, static_cast<int>(remaining(deadline).count())) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        // The number ends at the newline: "57\n" becomes display ":57". End of file before a digit
        // leaves display_ empty, and ok() is then false.
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

// SIGTERM lets the server remove its lock file and socket. It gets about 2 seconds (100 rounds of
// 20 ms) before SIGKILL.
Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

void Xvfb::crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from signalling a pid that has been reaped. display_ stays set, so ok()
    // remains true after a crash.
    pid_ = -1;
}

Xvfb& shared_xvfb() {
    static Xvfb server;
    // Initialised once, after the server, so DISPLAY is set on the first call and left alone if
    // the server did not start.
    static bool exported = [] {
        if (server.ok()) setenv("DISPLAY", server.display().c_str(), 1);
        return true;
    }();
    (void)exported;
    return server;
}

// ---- X client helpers -------------------------------------------------------

namespace {

// A window among the children of `parent` named `title`; with `depth` above
// 0 also among their children, so that a client a window manager has put
// into its frame is found too. Top-level windows are looked at first.
unsigned long find_titled_below(Display* dpy, Window parent, const std::string& title, int depth) {
    Window root_return, up, *children = nullptr;
    unsigned int n = 0;
    unsigned long found = 0;
    if (!XQueryTree(dpy, parent, &root_return, &up, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    // Runs after the whole level has been searched, so a match nearer the root wins over a deeper
    // one.
    for (unsigned int i = 0; i < n && !found && depth > 0; ++i) found = find_titled_below(dpy, children[i], title, depth - 1);
    if (children) XFree(children);
    return found;
}

unsigned long find_titled_child(Display* dpy, const std::string& title) {
    // Depth 2 covers three levels: the root's children, their children and those below them.
    return find_titled_below(dpy, DefaultRootWindow(dpy), title, 2);
}

}  // namespace

unsigned long find_window(const std::string& display, const std::string& title, milliseconds timeout) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return 0;
    auto deadline = Clock::now() + timeout;
    unsigned long w = 0;
    // The search comes before the time check, so even a zero timeout looks once. Window ids hold
    // across the server, so the result outlives this connection.
    while (!(w = find_titled_child(dpy, title)) && remaining(deadline).count() > 0)
        std::this_thread::sleep_for(milliseconds(50));
    XCloseDisplay(dpy);
    return w;
}

namespace {

bool send_client_message(const std::string& display, unsigned long window, const char* type,
                         const char* data0) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    // False means that the atom is created when it does not exist yet.
    ev.xclient.message_type = XInternAtom(dpy, type, False);
    // Format 32 data is passed as longs in Xlib, also where a long has 64 bits.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, data0, False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    // The result tells whether the event could be encoded, not whether it was handled.
    Status ok = XSendEvent(dpy, window, False, NoEventMask, &ev);
    // Waits until the server has processed the request before the connection closes.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return ok != 0;
}

}  // namespace

bool send_wm_delete(const std::string& display, unsigned long window) {
    return send_client_message(display, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
}

bool send_nudge(const std::string& display, unsigned long window) {
    return send_client_message(display, window, "SPIKEWATCH_TEST_NUDGE", "SPIKEWATCH_TEST_NUDGE");
}

int xdotool(const std::string& display, const std::vector<std::string>& args) {
    // A full path, because start does not search PATH.
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    if (!p.start(argv, {{"DISPLAY", display}})) return -1;
    auto status = p.wait_exit(milliseconds(20000));
    // -1 stands for a failed start, a timeout or death by a signal; after a timeout, p's
    // destructor kills the tool.
    return status && status->exited ? status->code : -1;
}

// ---- Files ------------------------------------------------------------------

TempDir::TempDir(const std::string& base) {
    std::filesystem::path dir = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string pattern = (dir / "spikewatch-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. If it
    // fails, path_ stays empty.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports failures without throwing, as a destructor must not.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // Treating the end of the text as a line end keeps an unfinished last line: "a\n\nb" gives
        // "a", "" and "b", while "a\n" gives just "a".
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace harness

namespace harness {

SmallTmpfs::SmallTmpfs(size_t bytes) {
    if (geteuid() != 0) {
        why_not_ = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (!mounted_) return;
    // MNT_DETACH takes the mount off the directory even while files in it are open. dir_ is
    // destroyed after this body, so its removal finds the plain directory.
    if (umount2(dir_.path().c_str(), MNT_DETACH) != 0) std::fprintf(stderr, "cannot unmount %s\n", dir_.path().c_str());
}

bool SmallTmpfs::fill() {
    const int fd = open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char page[4096] = {};
    size_t chunk = sizeof page;
    while (chunk > 0) {
        ssize_t n = write(fd, page, chunk);
        // A full disk halves the chunk, from 4096 down to 1 and then 0, so the last gaps are tried
        // with smaller writes. Reaching 0 means that not even one byte fitted.
        if (n < 0 && errno == ENOSPC) chunk /= 2;
        // Other errors leave chunk above 0, which makes the result false; EINTR just tries again.
        if (n < 0 && errno != ENOSPC && errno != EINTR) break;
    }
    close(fd);
    return chunk == 0;
}

}  // namespace harness
