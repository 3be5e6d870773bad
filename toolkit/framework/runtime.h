// The common runtime behind --logging and --screenshot: the stop flag and
// wake-up pipe the SIGINT/SIGTERM/SIGHUP handlers use, the CSV log and its
// lock, and the one detached worker thread that writes the rows, takes the
// screenshot and ends the process. Without either option only an
// application's main loop that watches for a stop (tn_watch_stop_signals)
// catches the signals. The application's name, columns and values reach the
// runtime through g_opts (app_name, log_columns, log_values).
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/burst_log.h"
#include "framework/csv_logger.h"
#include "framework/options.h"
#include "framework/platform.h"
#include "framework/screenshot.h"

inline std::atomic<int> g_tn_stop{0};  // set by the signal handlers
inline std::atomic<int> g_tn_stop_signal{0};  // the stop signal that arrived
inline std::atomic<bool> g_tn_worker{false};  // the worker thread runs
// The application's main loop watches g_tn_stop and has its last words
// before the process ends; then it calls tn_end_after_stop, which sets
// g_tn_last_words_done.
inline std::atomic<bool> g_tn_loop_watches_stop{false};
inline std::atomic<bool> g_tn_last_words_done{false};
inline int g_tn_wait[2] = {-1, -1};    // wake-up pipe: read end, write end; -1 = none
inline TnCsvLogger g_logger;           // the CSV log
inline std::mutex g_log_mu;            // serialises every use of g_logger

// The screenshot is taken this long after the worker starts, once the main
// thread has mapped and drawn the window.
constexpr double kTnScreenshotDelay = 2.0;

// Reports a failed write of the log, once: "error: cannot write logging file
// PATH: cause". The log is closed by then; the program goes on. Called with
// g_log_mu held.
inline void tn_report_log_write_error() {
    std::string text;
    if (g_logger.take_write_error(text)) std::fprintf(stderr, "error: %s\n", text.c_str());
}

// Writes the shutdown row and closes the log when it is open; later calls do
// nothing. Registered with atexit and called by the worker before it ends.
inline void tn_close_logger() {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_logger.shutdown();
    tn_report_log_write_error();
}

// The main loop may take up to a wake-up period and a last report to see the
// stop flag; the worker gives it this long before ending the process anyway.
constexpr double kTnLastWordsTimeout = 3.0;

// SIGINT, SIGTERM and SIGHUP: the flags and one byte into the pipe, all safe
// in a signal handler. Without the worker the main loop ends the process by the
// signal itself once it sees the flag; the signal is set back to its default
// here, so a second one ends even a main loop that is stuck. errno is kept
// for the code the signal interrupted.
inline void tn_on_stop_signal(int sig) {
    const int saved = errno;
    g_tn_stop_signal.store(sig);
    g_tn_stop.store(1);
    if (g_tn_wait[1] >= 0) tn_pipe_write_byte(g_tn_wait[1]);
    if (!g_tn_worker.load()) std::signal(sig, SIG_DFL);
    errno = saved;
}

// SIGPIPE: when standard output is a pipe whose reader went away (the
// program's output piped into head, say), the program ends as after a stop
// signal, so the log still gets its shutdown row, and then by SIGPIPE, as
// it always has; the handler stays, so the last words' writes into the dead
// pipe do no harm. Any other broken pipe ends the program at once, the
// default way.
inline void tn_on_broken_pipe(int sig) {
    const int saved = errno;
    if (!tn_stdout_is_broken_pipe() || !g_tn_worker.load()) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);  // delivered when this handler returns
        errno = saved;
        return;
    }
    int none = 0;
    g_tn_stop_signal.compare_exchange_strong(none, sig);
    g_tn_stop.store(1);
    if (g_tn_wait[1] >= 0) tn_pipe_write_byte(g_tn_wait[1]);
    errno = saved;
}

// Whether a stop signal has arrived; for a main loop that watches for it.
inline bool tn_stop_requested() { return g_tn_stop.load() != 0; }

// Called once after tn_start_common by an application whose main loop looks
// at tn_stop_requested at least every wake-up period: the stop signals are
// caught from now on also without the worker, and the worker waits for the
// loop's tn_end_after_stop before it ends the process.
inline void tn_watch_stop_signals() {
    g_tn_loop_watches_stop.store(true);
    if (g_tn_worker.load()) return;  // its handlers are in place
    tn_set_stop_handlers(tn_on_stop_signal);
}

// Makes the wake-up pipe when the runtime has none yet (it makes one only for
// its worker), for a main loop that sleeps on the pipe instead of a display:
// a stop signal's byte then ends its wait at once. Called before
// tn_watch_stop_signals, so the handlers see the pipe from the start.
inline void tn_open_wake_pipe() {
    if (g_tn_wait[0] >= 0) return;
    int fds[2];
    if (!tn_pipe_create(fds)) return;  // then the waits run their full length
    g_tn_wait[0] = fds[0];
    g_tn_wait[1] = fds[1];
}

// The main loop's end after a stop signal, once it has had its last words.
// With the worker, the worker writes the shutdown row and ends the process
// with status 0, as it does without a watching loop; this thread only waits.
// Without it, the process ends by the signal, the default way.
[[noreturn]] inline void tn_end_after_stop() {
    if (g_tn_worker.load()) {
        g_tn_last_words_done.store(true);
        for (;;) tn_sleep_ms(1000);
    }
    const int sig = g_tn_stop_signal.load();
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);  // only if the signal did not end the process
}

// Lets a watching main loop finish its last words (bounded, in 5 ms steps).
inline void tn_await_last_words() {
    if (!g_tn_loop_watches_stop.load()) return;
    const uint32_t start = tn_tick_ms();
    while (!g_tn_last_words_done.load() && tn_tick_ms() - start < kTnLastWordsTimeout * 1000)
        tn_sleep_ms(kTnWaitStepMs);
}

// The worker's end: the main loop's last words, the shutdown row, then the
// process ends with `status`; after a broken standard output by SIGPIPE.
[[noreturn]] inline void tn_worker_end(int status) {
    tn_await_last_words();
    tn_close_logger();
    if (g_tn_stop_signal.load() == kTnBrokenPipeSignal) {
        std::signal(kTnBrokenPipeSignal, SIG_DFL);
        std::raise(kTnBrokenPipeSignal);
    }
    std::_Exit(status);
}

// The worker after a stop signal: status 0.
[[noreturn]] inline void tn_worker_stop() { tn_worker_end(0); }

// The worker's own end (after the screenshot): a watching main loop is asked
// for its last words first (the stop flag, as a stop signal sets it), so an
// open burst is reported as on every other end.
[[noreturn]] inline void tn_worker_finish(int status) {
    if (g_tn_loop_watches_stop.load()) {
        g_tn_stop.store(1);
        if (g_tn_wait[1] >= 0) tn_pipe_write_byte(g_tn_wait[1]);
    }
    tn_worker_end(status);
}

// Waits `seconds` (nothing when not positive), ending early once the wake-up
// pipe holds a byte. The pipe is never drained, so after a stop signal every
// wait ends at once.
inline void tn_wait_seconds(double seconds) {
    if (!(seconds > 0)) return;
    const uint32_t timeout_ms =
        seconds > 2147483.0 ? 2147483647u : static_cast<uint32_t>(std::trunc(seconds * 1000.0)) + 1;
    if (g_tn_wait[0] >= 0) {
        tn_pipe_wait(g_tn_wait[0], timeout_ms);
        return;
    }
    const uint32_t start = tn_tick_ms();
    while (tn_tick_ms() - start < timeout_ms) tn_sleep_ms(kTnWaitStepMs);
}

// One decision of the worker at elapsed time `f` seconds: take the
// screenshot, or write a sample row (when one is due) and then wait.
struct TnWorkerStep {
    bool screenshot = false;  // take it now; the process ends after it
    bool sample = false;      // write a sample row before waiting
    double next = 0;          // elapsed time at which the next row is due
    double wait = 0;          // seconds to wait afterwards
};

// A row that is due is written at once; when the worker fell behind by more
// than an interval (a suspended process), the missed rows are not made up and
// the next one is due an interval after now.
inline TnWorkerStep tn_worker_step(double f, double next, bool shot, bool logging, double interval) {
    TnWorkerStep step;
    step.next = next;
    if (shot && f >= kTnScreenshotDelay) {
        step.screenshot = true;
        return step;
    }
    if (shot && !logging) {
        step.wait = kTnScreenshotDelay - f;
        return step;
    }
    if (f >= next) {
        step.sample = true;
        step.next = next + interval;
        if (f >= step.next) step.next = f + interval;
    }
    step.wait = shot && step.next >= kTnScreenshotDelay ? kTnScreenshotDelay - f : step.next - f;
    return step;
}

// Says once on standard error that sample rows are skipped while the
// application's values cannot be read, and once when they can be again.
inline void tn_note_values_read(bool read) {
    static bool skipping = false;
    if (read == !skipping) return;
    skipping = !read;
    const char* source = g_opts.log_source.empty() ? "the logged values" : g_opts.log_source.c_str();
    if (skipping)
        std::fprintf(stderr, "%s: cannot read %s; sample rows are skipped while it cannot be read\n",
                     g_opts.app_name.c_str(), source);
    else
        std::fprintf(stderr, "%s: %s can be read again; sample rows resume\n", g_opts.app_name.c_str(), source);
}

// One "sample" row with the application's current values (none when it
// handed over no values function). A row says only what was read: when the
// application's reading failed (no values for its columns) no row is
// written. After a stop signal the row does not wait for a stalled reader:
// the shutdown row gets that wait.
inline void tn_log_sample() {
    std::lock_guard<std::mutex> lock(g_log_mu);
    std::vector<std::string> values = g_opts.log_values ? g_opts.log_values() : std::vector<std::string>();
    const bool read = !g_opts.log_values || !values.empty() || g_opts.log_columns.empty();
    tn_note_values_read(read);
    if (read) g_logger.log(values, "sample", g_tn_wait[0]);
    tn_report_log_write_error();
}

// Captures the window under the display lock, writes the file after the
// lock is given back (a slow or odd target never freezes the main thread),
// reports the result and ends the program: status 0 when written, 1 otherwise.
[[noreturn]] inline void tn_screenshot_and_exit(Display* display, Window window, const std::string& path,
                                                int verbosity) {
    std::string error;
    TnCapture picture;
    XLockDisplay(display);
    bool ok = tn_capture_window(display, window, 0, 0, picture, error);
    XUnlockDisplay(display);
    if (ok) ok = tn_write_png_rgb(path, picture.width, picture.height, picture.rgb, error);
    if (!ok)
        std::fprintf(stderr, "error: %s\n", error.c_str());
    else if (verbosity >= 0)
        std::fprintf(stderr, "screenshot written to %s\n", path.c_str());
    tn_worker_finish(ok ? 0 : 1);
}

// The worker's body. It never returns: it ends the process after a stop
// signal (status 0) or after the screenshot. _Exit runs no exit handlers and
// no destructors, so the shutdown row is written first on every path.
[[noreturn]] inline void tn_common_thread(Display* display, Window window) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    // Copies: the main thread may end the process, destroying g_opts.
    const std::string shot_path = g_opts.screenshot;
    const bool logging = !g_opts.logging.empty();
    const double interval = g_opts.interval;
    const int verbosity = g_opts.verbosity;
    double next = 0;
    if (logging) {
        tn_log_sample();
        next = interval;
    }
    for (;;) {
        if (g_tn_stop.load()) tn_worker_stop();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        const TnWorkerStep step = tn_worker_step(ms / 1000.0, next, !shot_path.empty(), logging, interval);
        if (step.screenshot) tn_screenshot_and_exit(display, window, shot_path, verbosity);
        if (step.sample) tn_log_sample();
        next = step.next;
        tn_wait_seconds(step.wait);
    }
}

// Opens the CSV log of --logging; an unusable log ends the process with
// status 2 (an ordinary exit, so exit handlers run).
inline void tn_open_log_or_exit() {
    std::string error;
    bool opened;
    {
        std::lock_guard<std::mutex> lock(g_log_mu);
        opened = g_logger.open(g_opts.logging, g_opts.app_name, g_opts.log_columns, error);
        tn_report_log_write_error();  // the header could not be written
    }
    if (!opened) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        std::exit(2);
    }
    std::atexit(tn_close_logger);
}

// Called once, right after the main window is created. Opens the burst log
// of --burst-log (an unusable one ends the process with status 2). With --logging or
// --screenshot: the wake-up pipe (the runtime works without one), the log,
// the SIGTERM, SIGINT and SIGHUP handlers, the handler of a broken standard
// output, and the detached worker. Otherwise nothing:
// both signals keep their default behaviour unless tn_watch_stop_signals
// catches them for the main loop.
inline void tn_start_common(Display* display, Window window) {
    tn_open_burst_log_or_exit();
    if (g_opts.screenshot.empty() && g_opts.logging.empty()) return;
    int fds[2];
    if (tn_pipe_create(fds)) {
        g_tn_wait[0] = fds[0];
        g_tn_wait[1] = fds[1];
    }
    if (!g_opts.logging.empty()) tn_open_log_or_exit();
    g_tn_worker.store(true);
    tn_set_stop_handlers(tn_on_stop_signal);
    tn_set_broken_pipe_handler(tn_on_broken_pipe);
    try {
        std::thread(tn_common_thread, display, window).detach();
    } catch (const std::system_error& e) {
        // Without the worker nobody would act on the handlers' flag.
        g_tn_worker.store(false);
        tn_set_stop_handlers(SIG_DFL);
        tn_set_broken_pipe_handler(SIG_DFL);
        std::fprintf(stderr, "error: cannot start the worker thread: %s\n", e.what());
        std::exit(1);
    }
}
