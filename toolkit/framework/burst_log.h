// The JSON Lines log of --burst-log: one line per finished burst, appended
// as the CSV log appends its rows (line_log.h: the file lock, one write per
// line, a stalled FIFO reader, a file cut by log rotation continued). What a
// line holds is the application's; this is where it goes. The main thread
// writes it as bursts end, also on the way out, so the lines of the ends
// never give up on a slow reader early.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "framework/line_log.h"
#include "framework/options.h"

inline TnLineLog g_tn_burst_log;
inline std::mutex g_tn_burst_log_mu;  // serialises every use of g_tn_burst_log

// Reports a failed or stalled write, once: "error: cannot write burst log
// PATH: cause". Called with g_tn_burst_log_mu held.
inline void tn_report_burst_log_error() {
    std::string text;
    if (g_tn_burst_log.take_write_error(text)) std::fprintf(stderr, "error: %s\n", text.c_str());
}

// Opens the log of --burst-log when one was asked for; one that cannot be
// opened ends the process with status 2, as an unusable CSV log does.
inline void tn_open_burst_log_or_exit() {
    if (g_opts.burst_log.empty()) return;
    std::string error;
    bool opened;
    {
        std::lock_guard<std::mutex> lock(g_tn_burst_log_mu);
        opened = g_tn_burst_log.open(g_opts.burst_log, "burst log", "", error);
    }
    if (!opened) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        std::exit(2);
    }
}

// Appends one line (given without its "\n"); nothing when the log is not open.
inline void tn_burst_log_write(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_tn_burst_log_mu);
    if (!g_tn_burst_log.taking_lines()) return;
    g_tn_burst_log.append(line + "\n");
    tn_report_burst_log_error();
}
