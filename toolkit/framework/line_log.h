// An append-only log of whole lines, shared by the CSV log of --logging and
// the JSON Lines log of an application's findings. Each log is a file (or a
// FIFO, pipe or terminal) that only ever grows by whole lines; what a line
// holds is the caller's business.
//
// A regular file is locked while its first line is checked and while a line
// goes in, so two programs starting on the same new file write one header
// between them. Every line goes out in one write; one that a full disk cuts
// short is cut off again, so the file holds only whole lines. A file another
// process cut meanwhile (log rotation's copytruncate, `: > log`) is simply
// continued: found empty, it gets its header again; cut inside a line, the
// next line starts on a line of its own. A log with a header refuses a file
// that starts with another one, and cuts off a line torn by an earlier run
// when it is opened.
//
// A FIFO, pipe or terminal (a character device) is a stream: it gets the
// header once, then the lines, and is never read. A FIFO that nobody reads
// yet does not hold the program up: the log waits for a reader, looking again
// at every line, and writing starts when one comes. A reader that stops
// reading holds a line up for at most a second; the line is then dropped
// (said once). A write that fails (a full disk, /dev/full, a pipe whose
// reader went away) closes the log; the cause is kept for the caller to
// report once, and the program goes on without it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/paths.h"
#include "framework/platform.h"

// How long a line waits for a stream's reader to make room before it is dropped.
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

// One append-only log of lines. No lock of its own: its user serialises
// every call. Every write goes straight to the descriptor under `file`; the
// stream's own buffer is never used.
class TnLineLog {
public:
    std::FILE* file = nullptr;  // null when not open
    bool closed = true;         // false from a successful open until close

    TnLineLog() = default;
    TnLineLog(const TnLineLog&) = delete;
    TnLineLog& operator=(const TnLineLog&) = delete;
    // Runs at process exit, while another thread may still look at a log
    // closed before: only an open log is touched.
    ~TnLineLog() {
        if (!closed || file || waiting_for_reader_) close();
    }

    // Creates the parent directories and opens `path` for appending. `what`
    // names the log in messages ("logging file"). With a `header` (the first
    // line without its "\n"), a file that begins with another line is
    // refused, and a new, empty or cut file gets the header first; a stream
    // gets it as soon as it is open. False with `error` set when the log
    // cannot be used at all.
    bool open(const std::string& path, const std::string& what, const std::string& header, std::string& error) {
        close();
        path_ = path;
        what_ = what;
        header_ = header;
        write_error_.clear();
        write_error_taken_ = false;
        stalled_ = false;
        end_ = -1;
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
            error = cannot_open();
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
            error = cannot_open();
            tn_fd_close(fd);
            return false;
        }
        closed = false;
        end_ = tn_fd_size(fd);
        std::string start;
        // A line torn by an earlier run (a full disk) is cut off where the
        // first line is known to be the header; otherwise an unfinished last
        // line gets its "\n", so the next one starts a line of its own.
        if (existing.ends_open && !(cuts_torn_lines() && existing.torn_at > 0 && cut_to(fd, existing.torn_at)))
            start = "\n";
        if (!header_.empty() && !existing.has_first_line) start += header_ + "\n";
        append_locked(start);
        if (file) tn_fd_lock(fd, false);
        return true;
    }

    // Whether lines are still taken: open, or waiting for a FIFO's reader.
    bool taking_lines() const { return !closed && (file || waiting_for_reader_); }

    // Appends `line` (which ends with its "\n"). A FIFO still without reader
    // is opened first; without one the line is dropped. While `give_up_fd`
    // is readable (the program is ending, say) a stream's stalled reader is
    // not waited for.
    void append(const std::string& line, int give_up_fd = -1) {
        if (waiting_for_reader_ && !connect_stream()) {
            write_error_ = cannot_open();
            close();
        }
        if (!file || line.empty()) return;
        if (stream_) return write_stream(line, give_up_fd);
        const int fd = tn_fd_of(file);
        tn_fd_lock(fd, true);
        append_locked(continuation() + line);
        if (file) tn_fd_lock(fd, false);
    }

    // Once after a write failed, or after the first line a stalled reader
    // cost: true, with `text` naming the file and the cause. After a failure
    // the log is closed; after a stall it goes on.
    bool take_write_error(std::string& text) {
        if (write_error_.empty() || write_error_taken_) return false;
        write_error_taken_ = true;
        text = write_error_;
        return true;
    }

    void close() {
        if (file) {
            const TnSigpipeBlock no_sigpipe;  // nothing is buffered, but be safe
            std::fclose(file);
        }
        file = nullptr;
        waiting_for_reader_ = false;
        closed = true;
    }

private:
    struct ExistingFile {
        bool has_first_line = false;  // a first line could be read
        std::string first_line;       // without its trailing CR and LF
        bool ends_open = false;       // non-empty and not ending in "\n"
        long long torn_at = -1;       // where that last line begins; -1: it is the first
    };

    std::string cannot_open() const { return "cannot open " + what_ + " " + path_ + ": " + std::strerror(errno); }

    // Only a log whose first line is checked knows that a torn last line
    // is its own; another file's last line is never cut.
    bool cuts_torn_lines() const { return !header_.empty(); }

    bool cut_to(int fd, long long size) {
        if (!tn_fd_truncate(fd, size)) return false;
        end_ = size;
        return true;
    }

    // What goes before the next line of a file found other than it was left
    // (the caller holds its lock): another process cut it or wrote to it.
    // An empty file gets the header again; one that ends inside a line gets
    // a "\n" first.
    std::string continuation() {
        const int fd = tn_fd_of(file);
        const long long size = tn_fd_size(fd);
        if (size < 0 || size == end_) return {};
        end_ = size;
        if (size == 0) return header_.empty() ? std::string() : header_ + "\n";
        char last = '\n';
        return tn_fd_read_at(fd, &last, 1, size - 1) == 1 && last != '\n' ? "\n" : std::string();
    }

    // A FIFO or device: no header check; a FIFO without reader is waited for.
    bool open_stream(std::string& error) {
        closed = false;
        waiting_for_reader_ = true;
        if (connect_stream()) return true;
        error = cannot_open();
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
        if (!header_.empty()) write_stream(header_ + "\n", -1);
        return true;
    }

    // Appends `text` in one write; a short one (a full disk) is cut off
    // again, so the file ends with a whole line. The first failure closes the
    // log and keeps its cause. The caller holds the file's lock.
    void append_locked(const std::string& text) {
        if (text.empty()) return;
        const int fd = tn_fd_of(file);
        const long long size = tn_fd_size(fd);
        errno = 0;
        const long w = tn_fd_write(fd, text.data(), text.size());
        if (w == long(text.size())) {
            if (size >= 0) end_ = size + w;
            return;
        }
        const int err = w < 0 && errno ? errno : ENOSPC;
        if (w > 0 && size >= 0) tn_fd_truncate(fd, size);
        fail(err);
    }

    void write_stream(const std::string& text, int give_up_fd) {
        size_t written = 0;
        const int err =
            tn_stream_write(tn_fd_of(file), text.data(), text.size(), kTnStreamWaitMs, give_up_fd, written);
        if (err == 0) return;
        if (err == ETIMEDOUT && written == 0) return note_stall();
        fail(err);
    }

    // A reader that has not read for a while: the line is dropped, the log
    // stays open for the lines after it.
    void note_stall() {
        if (stalled_) return;
        stalled_ = true;
        if (write_error_.empty())
            write_error_ = "cannot write " + what_ + " " + path_ + ": its reader has stopped reading; " +
                           (header_.empty() ? "lines" : "rows") + " dropped";
    }

    void fail(int err) {
        const std::string cause = err == ETIMEDOUT ? "its reader has stopped reading" : std::strerror(err);
        write_error_ = "cannot write " + what_ + " " + path_ + ": " + cause;
        write_error_taken_ = false;
        close();
    }

    // True, with `error` set, for a file that begins with another header.
    bool refuse_foreign(const ExistingFile& existing, std::string& error) const {
        if (header_.empty() || !existing.has_first_line || existing.first_line == header_) return false;
        error = what_ + " " + path_ + " exists with different header '" + tn_printable_text(existing.first_line) +
                "', expected '" + header_ + "'; refusing to append/truncate";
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

    std::string path_;
    std::string what_;                 // "logging file", in messages
    std::string header_;               // the first line; empty: none
    bool stream_ = false;              // a FIFO or device, written without a lock
    bool waiting_for_reader_ = false;  // a FIFO opened before anyone read it
    bool stalled_ = false;             // a line was dropped for a stalled reader
    long long end_ = -1;               // the file's size after this log's last write
    std::string write_error_;          // the first failed write's cause
    bool write_error_taken_ = false;
};
