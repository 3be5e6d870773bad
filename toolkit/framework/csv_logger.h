// The CSV log of --logging: a header "timestamp,app,event" plus the
// application's columns, then one row per event, always appended, never
// truncated. When rows are written, and under which lock, is runtime.h's job;
// how a row reaches the file (the lock, one write per row, a FIFO's reader,
// a file cut by log rotation) is the line log's (line_log.h).
//
// A file that starts with another header is refused. A file cut by another
// process gets the header again before its next row.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "framework/line_log.h"
#include "framework/platform.h"

// One append-only CSV log. No lock of its own: every use while the program
// runs happens under g_log_mu (runtime.h).
class TnCsvLogger : public TnLineLog {
public:
    std::string app;                   // written into every row
    std::vector<std::string> columns;  // the application's column names

    TnCsvLogger() = default;
    // Runs at process exit: writes the shutdown row when it is still due.
    ~TnCsvLogger() { shutdown(); }

    // Creates the parent directories, refuses a file whose first line is a
    // different header, opens for appending and writes the header into a new
    // or empty file; a stream gets the header as soon as it is open. False
    // with `error` set when the log cannot be used at all.
    bool open(const std::string& path, const std::string& app_name, const std::vector<std::string>& cols,
              std::string& error) {
        shutdown();
        app = app_name;
        columns = cols;
        return TnLineLog::open(path, "logging file", header(), error);
    }

    // Writes one row "timestamp,app,event" plus one field per column: the
    // matching value, empty when there are fewer values, extra values dropped.
    // A FIFO still without reader is opened first; without one the row is
    // dropped. While `give_up_fd` is readable a stalled reader is not waited
    // for (TnLineLog::append).
    void log(const std::vector<std::string>& values, const char* event, int give_up_fd = -1) {
        if (!taking_lines()) return;
        std::string row = utc_timestamp() + "," + app + "," + event;
        for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : std::string());
        append(row + "\n", give_up_fd);
    }

    // The header line without its newline.
    std::string header() const {
        std::string line = "timestamp,app,event";
        for (const std::string& c : columns) line += "," + c;
        return line;
    }

    // Writes the "shutdown" row (every column empty) and closes the file; a
    // closed logger is left alone, so a second call does nothing. The row
    // gets the whole wait of a stalled reader, as every row does.
    void shutdown() {
        if (!taking_lines()) return;
        log({}, "shutdown");
        close();
    }

private:
    // The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
    static std::string utc_timestamp() {
        std::tm tm_utc{};
        char buf[32] = "";
        if (tn_utc_time(std::time(nullptr), &tm_utc)) std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm_utc);
        return buf;
    }
};
