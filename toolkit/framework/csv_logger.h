// The CSV log of --logging: a header "timestamp,app,event" plus the
// application's columns, then one row per event, always appended, never
// truncated. When rows are written, and under which lock, is runtime.h's job.
//
// A regular file is read back first and refused when it starts with another
// header. A FIFO, pipe or terminal (a character device) is a stream: it gets
// the header once, then the rows, and is never read. A FIFO that nobody reads
// yet does not hold the program up: the log waits for a reader, looking again
// at every row, and writing starts when one comes. A write that fails (a full
// disk, /dev/full, a pipe whose reader went away) closes the log; the cause is
// kept for the caller to report once, and the program goes on without it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/paths.h"
#include "framework/platform.h"

// Supplied by the application: the current values of its log columns, in
// column order (spikewatch: the four jiffy counters of /proc/stat).
std::vector<std::string> tn_log_values();

// One append-only CSV log. No lock of its own: every use while the program
// runs happens under g_log_mu (runtime.h).
class TnCsvLogger {
public:
    std::FILE* file = nullptr;         // null when not open
    std::string app;                   // written into every row
    std::vector<std::string> columns;  // the application's column names
    bool closed = true;                // false while the shutdown row is due

    TnCsvLogger() = default;
    TnCsvLogger(const TnCsvLogger&) = delete;
    TnCsvLogger& operator=(const TnCsvLogger&) = delete;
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
        path_ = path;
        write_error_.clear();
        write_error_taken_ = false;
        tn_create_parent_dirs(path);
        const TnPathKind kind = tn_path_kind(path.c_str());
        if (kind == TnPathKind::fifo || kind == TnPathKind::char_device) return open_stream(error);
        ExistingFile existing = inspect(path);
        if (existing.has_first_line && existing.first_line != header()) {
            error = "logging file " + path + " exists with different header '" + existing.first_line +
                    "', expected '" + header() + "'; refusing to append/truncate";
            return false;
        }
        file = std::fopen(path.c_str(), "ab");
        if (!file) {
            error = "cannot open logging file " + path + ": " + std::strerror(errno);
            return false;
        }
        closed = false;
        // A file cut off mid-line would glue the next row onto that line.
        std::string start = existing.lacks_final_newline ? "\n" : "";
        if (!existing.has_first_line) start += header() + "\n";
        write(start);
        return true;
    }

    // Writes one row "timestamp,app,event" plus one field per column: the
    // matching value, empty when there are fewer values, extra values dropped.
    // A FIFO still without reader is opened first; without one the row is
    // dropped.
    void log(const std::vector<std::string>& values, const char* event) {
        if (waiting_for_reader_ && !connect_stream()) {
            write_error_ = "cannot open logging file " + path_ + ": " + std::strerror(errno);
            close_file();
        }
        if (!file) return;
        std::string row = utc_timestamp() + "," + app + "," + event;
        for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : std::string());
        write(row + "\n");
    }

    // Once after a write failed: true, with `text` naming the file and the
    // cause. The log is closed by then.
    bool take_write_error(std::string& text) {
        if (write_error_.empty() || write_error_taken_) return false;
        write_error_taken_ = true;
        text = write_error_;
        return true;
    }

    // The header line without its newline.
    std::string header() const {
        std::string line = "timestamp,app,event";
        for (const std::string& c : columns) line += "," + c;
        return line;
    }

    // Writes the "shutdown" row (every column empty) and closes the file; a
    // closed logger is left alone, so a second call does nothing.
    void shutdown() {
        if ((!file && !waiting_for_reader_) || closed) return;
        log({}, "shutdown");
        close_file();
    }

private:
    // A FIFO or device: no header check; a FIFO without reader is waited for.
    bool open_stream(std::string& error) {
        closed = false;
        waiting_for_reader_ = true;
        if (connect_stream()) return true;
        error = "cannot open logging file " + path_ + ": " + std::strerror(errno);
        closed = true;
        return false;
    }

    // Tries to open the stream and, once open, writes the header. False only
    // when it cannot be opened for another reason than a missing reader.
    bool connect_stream() {
        std::FILE* f = nullptr;
        const TnStreamOpen how = tn_open_stream(path_.c_str(), f);
        if (how == TnStreamOpen::no_reader) return true;
        waiting_for_reader_ = false;
        if (how == TnStreamOpen::failed) return false;
        file = f;
        write(header() + "\n");
        return true;
    }

    // Writes and flushes; the first failure closes the log and keeps its cause.
    void write(const std::string& text) {
        if (!file || text.empty()) return;
        const int err = tn_write_text(file, text);
        if (err == 0) return;
        write_error_ = "cannot write logging file " + path_ + ": " + std::strerror(err);
        close_file();
    }

    void close_file() {
        if (file) tn_close_stream(file);
        file = nullptr;
        waiting_for_reader_ = false;
        closed = true;
    }

    std::string path_;
    bool waiting_for_reader_ = false;  // a FIFO opened before anyone read it
    std::string write_error_;          // the first failed write's cause
    bool write_error_taken_ = false;

    struct ExistingFile {
        bool has_first_line = false;       // a first line could be read
        std::string first_line;            // without its trailing CR and LF
        bool lacks_final_newline = false;  // non-empty and not ending in "\n"
    };

    // Reads the first line (at most 4095 characters) and the last byte of an
    // existing file. A missing, unreadable or empty file has no first line.
    static ExistingFile inspect(const std::string& path) {
        ExistingFile out;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return out;
        char line[4096];
        if (std::fgets(line, sizeof line, f)) {
            out.has_first_line = true;
            out.first_line = line;
            while (!out.first_line.empty() && (out.first_line.back() == '\n' || out.first_line.back() == '\r'))
                out.first_line.pop_back();
            out.lacks_final_newline = std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n';
        }
        std::fclose(f);
        return out;
    }

    // The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
    static std::string utc_timestamp() {
        std::tm tm_utc{};
        char buf[32] = "";
        if (tn_utc_time(std::time(nullptr), &tm_utc)) std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm_utc);
        return buf;
    }
};
