// The CSV log of --logging: a header "timestamp,app,event" plus the
// application's columns, then one row per event, always appended, never
// truncated. When rows are written, and under which lock, is runtime.h's job.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "paths.h"
#include "platform.h"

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
    // or empty file. False with `error` set when the log cannot be used.
    bool open(const std::string& path, const std::string& app_name, const std::vector<std::string>& cols,
              std::string& error) {
        shutdown();
        app = app_name;
        columns = cols;
        tn_create_parent_dirs(path);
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
        if (existing.lacks_final_newline) std::fputc('\n', file);
        if (!existing.has_first_line) std::fprintf(file, "%s\n", header().c_str());
        std::fflush(file);
        return true;
    }

    // Writes one row "timestamp,app,event" plus one field per column: the
    // matching value, empty when there are fewer values, extra values dropped.
    void log(const std::vector<std::string>& values, const char* event) {
        if (!file) return;
        std::fprintf(file, "%s,%s,%s", utc_timestamp().c_str(), app.c_str(), event);
        for (size_t i = 0; i < columns.size(); ++i)
            std::fprintf(file, ",%s", i < values.size() ? values[i].c_str() : "");
        std::fputc('\n', file);
        std::fflush(file);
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
        if (!file || closed) return;
        log({}, "shutdown");
        std::fclose(file);
        file = nullptr;
        closed = true;
    }

private:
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
