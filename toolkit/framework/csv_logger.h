// The CSV log of --logging: a header "timestamp,app,event" plus the
// application's columns, then one row per event, always appended, never
// truncated. When rows are written, and under which lock, is runtime.h's job.
//
// A regular file is read back first and refused when it starts with another
// header. It is locked while its header is checked and written and while a
// row goes in, so two programs starting on the same new file write one
// header between them. Every row goes out in one write; one that a full disk
// cuts short is cut off again, so the file holds only whole rows, and a row
// torn by an earlier run is cut off when the file is opened. A file that log
// rotation emptied under the open log (copytruncate) gets the header again
// before the next row.
//
// A FIFO, pipe or terminal (a character device) is a stream: it gets the
// header once, then the rows, and is never read. A FIFO that nobody reads
// yet does not hold the program up: the log waits for a reader, looking again
// at every row, and writing starts when one comes. A reader that stops
// reading holds a row up for at most a second; the row is then dropped (said
// once), so the program's end never waits on it. A write that fails (a full
// disk, /dev/full, a pipe whose reader went away) closes the log; the cause
// is kept for the caller to report once, and the program goes on without it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/paths.h"
#include "framework/platform.h"

// How long a row waits for a stream's reader to make room before it is dropped.
constexpr unsigned kTnStreamWaitMs = 1000;

// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes
// available), 0 when there is none.
inline size_t tn_utf8_sequence(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xc0) != 0x80) return 0;
    if ((c == 0xe0 && p[1] < 0xa0) || (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] > 0x8f) ||
        (c == 0xed && p[1] > 0x9f))
        return 0;  // overlong, beyond U+10FFFF, or a surrogate
    return len;
}

// `text` fit for a terminal: every control byte (below 0x20, 0x7f), every C1
// control (U+0080..U+009F) and every byte that is not part of well-formed
// UTF-8 becomes '?', as process names are shown; other UTF-8 stays.
inline std::string tn_printable_text(const std::string& text) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += p[i] < 0x20 || p[i] == 0x7f ? '?' : char(p[i]);
            ++i;
            continue;
        }
        const size_t len = tn_utf8_sequence(p + i, n - i);
        if (len == 0 || (p[i] == 0xc2 && p[i + 1] < 0xa0)) {
            out += '?';
            i += len ? len : 1;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// One append-only CSV log. No lock of its own: every use while the program
// runs happens under g_log_mu (runtime.h). Every write goes straight to the
// descriptor under `file`; the stream's own buffer is never used.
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
        stalled_ = false;
        tn_create_parent_dirs(path);
        const TnPathKind kind = tn_path_kind(path.c_str());
        stream_ = kind == TnPathKind::fifo || kind == TnPathKind::char_device;
        if (stream_) return open_stream(error);
        // A first look, so a foreign file is refused even where it may not be
        // written; the look under the lock below decides.
        if (refuse_foreign(inspect_path(path), error)) return false;
        bool readable = false;
        const int fd = tn_open_log_file(path.c_str(), readable);
        if (fd < 0) {
            error = "cannot open logging file " + path + ": " + std::strerror(errno);
            return false;
        }
        tn_fd_lock(fd, true);
        const ExistingFile existing = readable ? inspect(fd) : ExistingFile();
        if (refuse_foreign(existing, error)) {
            tn_fd_lock(fd, false);
            tn_fd_close(fd);
            return false;
        }
        file = tn_stream_of(fd);
        if (!file) {
            error = "cannot open logging file " + path + ": " + std::strerror(errno);
            tn_fd_close(fd);
            return false;
        }
        closed = false;
        std::string start;
        // A row torn by an earlier run (a full disk) is cut off; an unfinished
        // first line gets its "\n", so the next row starts a line of its own.
        if (existing.ends_open && !(existing.torn_at > 0 && tn_fd_truncate(fd, existing.torn_at))) start = "\n";
        if (!existing.has_first_line) start += header() + "\n";
        append_locked(start);
        if (file) tn_fd_lock(fd, false);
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

    // Once after a write failed, or after the first row a stalled reader cost:
    // true, with `text` naming the file and the cause. After a failure the log
    // is closed; after a stall it goes on.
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
    struct ExistingFile {
        bool has_first_line = false;  // a first line could be read
        std::string first_line;       // without its trailing CR and LF
        bool ends_open = false;       // non-empty and not ending in "\n"
        long long torn_at = -1;       // where that last line begins; -1: it is the first
    };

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

    // One row or the header: to a file under its lock, to a stream with a
    // bounded wait for its reader.
    void write(const std::string& text) {
        if (!file || text.empty()) return;
        if (stream_) return write_stream(text);
        const int fd = tn_fd_of(file);
        tn_fd_lock(fd, true);
        // A file emptied meanwhile (log rotation's copytruncate) begins again
        // with the header, so that it stays a log the next run appends to.
        append_locked(tn_fd_size(fd) == 0 ? header() + "\n" + text : text);
        if (file) tn_fd_lock(fd, false);
    }

    // Appends `text` in one write; a short one (a full disk) is cut off
    // again, so the file ends with a whole row. The first failure closes the
    // log and keeps its cause. The caller holds the file's lock.
    void append_locked(const std::string& text) {
        if (text.empty()) return;
        const int fd = tn_fd_of(file);
        const long long size = tn_fd_size(fd);
        errno = 0;
        const long w = tn_fd_write(fd, text.data(), text.size());
        if (w == long(text.size())) return;
        const int err = w < 0 && errno ? errno : ENOSPC;
        if (w > 0 && size >= 0) tn_fd_truncate(fd, size);
        fail(err);
    }

    void write_stream(const std::string& text) {
        size_t written = 0;
        const int err = tn_stream_write(tn_fd_of(file), text.data(), text.size(), kTnStreamWaitMs, written);
        if (err == 0) return;
        if (err == ETIMEDOUT && written == 0) return note_stall();
        fail(err);
    }

    // A reader that has not read for a while: the row is dropped, the log
    // stays open for the rows after it.
    void note_stall() {
        if (stalled_) return;
        stalled_ = true;
        if (write_error_.empty())
            write_error_ = "cannot write logging file " + path_ + ": its reader has stopped reading; rows dropped";
    }

    void fail(int err) {
        const std::string cause = err == ETIMEDOUT ? "its reader has stopped reading" : std::strerror(err);
        write_error_ = "cannot write logging file " + path_ + ": " + cause;
        write_error_taken_ = false;
        close_file();
    }

    void close_file() {
        if (file) {
            const TnSigpipeBlock no_sigpipe;  // nothing is buffered, but be safe
            std::fclose(file);
        }
        file = nullptr;
        waiting_for_reader_ = false;
        closed = true;
    }

    // True, with `error` set, for a file that begins with another header.
    bool refuse_foreign(const ExistingFile& existing, std::string& error) const {
        if (!existing.has_first_line || existing.first_line == header()) return false;
        error = "logging file " + path_ + " exists with different header '" +
                tn_printable_text(existing.first_line) + "', expected '" + header() +
                "'; refusing to append/truncate";
        return true;
    }

    static ExistingFile inspect_path(const std::string& path) {
        const int fd = tn_open_for_reading(path.c_str());
        if (fd < 0) return ExistingFile();
        ExistingFile out = inspect(fd);
        tn_fd_close(fd);
        return out;
    }

    // Reads the first line (at most 4095 characters) of an existing file and
    // finds where a last line without its "\n" begins. A missing, unreadable
    // or empty file has no first line.
    static ExistingFile inspect(int fd) {
        ExistingFile out;
        char buf[4096];
        const long n = tn_fd_read_at(fd, buf, sizeof buf - 1, 0);
        if (n <= 0) return out;
        out.has_first_line = true;
        const char* nl = static_cast<const char*>(std::memchr(buf, '\n', size_t(n)));
        out.first_line.assign(buf, nl ? size_t(nl - buf) : size_t(n));
        while (!out.first_line.empty() && (out.first_line.back() == '\n' || out.first_line.back() == '\r'))
            out.first_line.pop_back();
        const long long end = tn_fd_size(fd);
        char last = '\n';
        out.ends_open = end > 0 && tn_fd_read_at(fd, &last, 1, end - 1) == 1 && last != '\n';
        if (out.ends_open) out.torn_at = last_line_start(fd, end);
        return out;
    }

    // Where the last line of the first `end` bytes begins (just after the
    // last "\n"), or -1 when they hold no "\n".
    static long long last_line_start(int fd, long long end) {
        char buf[4096];
        const long long step = static_cast<long long>(sizeof buf);
        while (end > 0) {
            const long long from = end > step ? end - step : 0;
            const long n = tn_fd_read_at(fd, buf, size_t(end - from), from);
            if (n <= 0) return -1;
            for (long i = n - 1; i >= 0; --i)
                if (buf[i] == '\n') return from + i + 1;
            end = from;
        }
        return -1;
    }

    // The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
    static std::string utc_timestamp() {
        std::tm tm_utc{};
        char buf[32] = "";
        if (tn_utc_time(std::time(nullptr), &tm_utc)) std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm_utc);
        return buf;
    }

    std::string path_;
    bool stream_ = false;              // a FIFO or device, written without a lock
    bool waiting_for_reader_ = false;  // a FIFO opened before anyone read it
    bool stalled_ = false;             // a row was dropped for a stalled reader
    std::string write_error_;          // the first failed write's cause
    bool write_error_taken_ = false;
};
