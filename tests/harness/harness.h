// Test harness: a private Xvfb on a free display, child processes whose
// standard output is read line by line with timeouts, and the few X client
// actions a test needs (find a window, ask it to close, send input through
// xdotool). Every process started here is killed when its owner goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using std::chrono::milliseconds;
using Env = std::vector<std::pair<std::string, std::string>>;

// Paths of the binaries under test. They live in the harness's program part
// (programs.cpp), which only the tests that start a program link.
std::string spikewatch_path();
std::string tool_path(const std::string& name);  // a program of tests/tools
std::string source_dir();                        // tests/ in the source tree

// How a child process ended.
struct ExitStatus {
    bool exited = false;  // ended through exit(); `code` is valid
    int code = -1;
    int signal = 0;       // the signal that ended it, when not exited
};

// A child process with its standard output and error captured through pipes.
// It runs in its own process group, which the destructor kills.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts argv[0] (a path) with the current environment plus `env`
    // (a value overrides; an empty value unsets). Returns false on failure.
    bool start(const std::vector<std::string>& argv, const Env& env = {}, const std::string& cwd = {});

    pid_t pid() const { return pid_; }

    // The next standard-output line not yet returned, waiting at most
    // `timeout`; nothing when the time ran out or the output ended.
    std::optional<std::string> next_line(milliseconds timeout);
    // Skips lines until one satisfies `match`; returns it.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                             milliseconds timeout);
    // Shorthand: the first later line that begins with `prefix`.
    std::optional<std::string> wait_for_prefix(const std::string& prefix, milliseconds timeout);

    // Every standard-output line seen so far (returned or not).
    const std::vector<std::string>& lines() const { return lines_; }
    // Everything written to standard error so far.
    std::string stderr_text();

    // Waits for the process to end; nothing when it still runs at the timeout.
    std::optional<ExitStatus> wait_exit(milliseconds timeout);
    // Sends a signal to the process itself.
    void signal(int sig);
    // Kills the whole process group and reaps the child.
    void kill_all();
    bool running() const { return pid_ > 0 && !status_; }

private:
    void pump(milliseconds timeout);  // reads what is available from both pipes
    void reap(bool block);

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_buf_, err_buf_;
    std::vector<std::string> lines_;
    size_t next_index_ = 0;
    std::optional<ExitStatus> status_;
};

// A private X server (Xvfb) on a display number it picks itself; `depth` is
// its screen's depth (24 TrueColor, 16 TrueColor 5-6-5, 8 PseudoColor).
class Xvfb {
public:
    explicit Xvfb(int width = 1280, int height = 1024, int depth = 24);
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    // The environment a client of this server needs.
    Env env() const { return {{"DISPLAY", display_}}; }
    // Ends the server at once, as a crash would: its clients lose their
    // connection.
    void crash();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One server shared by the tests of a binary; started on first use and set as
// this process's DISPLAY, so in-process code can open it.
Xvfb& shared_xvfb();

// Waits for a top-level window with this exact title on `display`; 0 when
// none appeared in time.
unsigned long find_window(const std::string& display, const std::string& title, milliseconds timeout);
// Sends WM_DELETE_WINDOW as a window manager does when its close box is used.
bool send_wm_delete(const std::string& display, unsigned long window);
// Sends a client message of an unrelated type, which the program ignores; it
// only wakes its event loop.
bool send_nudge(const std::string& display, unsigned long window);
// Runs xdotool with these arguments against `display`; its exit code.
int xdotool(const std::string& display, const std::vector<std::string>& args);

// A fresh empty directory under the system's temporary directory, removed
// with everything in it by the destructor.
class TempDir {
public:
    // Under `base`, or the system's temporary directory when it is empty.
    explicit TempDir(const std::string& base = {});
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A small real file system that can be filled up: a tmpfs of `bytes` mounted
// on a fresh directory (which needs root), unmounted by the destructor.
class SmallTmpfs {
public:
    explicit SmallTmpfs(size_t bytes);
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();
    bool ok() const { return mounted_; }
    // Why it could not be mounted (not root, say), for the skip message.
    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Fills what is left with a file of its own; the space left afterwards
    // is below one page. False when it could not.
    bool fill();

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

// Writes `text` to `path`, creating or truncating it. False on failure.
bool write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
// Splits a file's text into its lines (without the "\n"); a last line
// without "\n" is kept as it is.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace harness
