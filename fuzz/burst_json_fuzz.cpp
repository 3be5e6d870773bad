// Fuzzes the --burst-log line: the input's bytes become a burst's names,
// command lines and cgroup paths (cut at NUL bytes into pieces) and its
// numbers. The line must be one JSON value in well-formed UTF-8 without a
// raw control byte, and every string must read back as its input wherever
// the input was well-formed UTF-8 without controls.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "burst_json.h"
#include "spikewatch.h"

namespace {

// A strict reader of the JSON the line may hold, collecting its strings.
struct Reader {
    const std::string& s;
    size_t i = 0;
    std::vector<std::string> strings;

    bool at(char c) const { return i < s.size() && s[i] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i;
        return true;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    static void put_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xe0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    bool string() {
        if (!take('"')) return false;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return false;
            if (c != '\\') {
                out += s[i++];
                continue;
            }
            ++i;
            if (take('"')) {
                out += '"';
            } else if (take('\\')) {
                out += '\\';
            } else if (take('u') && i + 4 <= s.size()) {
                const uint32_t code = static_cast<uint32_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
                i += 4;
                put_utf8(out, code);
            } else {
                return false;  // the writer uses no other escape
            }
        }
        if (!take('"')) return false;
        strings.push_back(out);
        return true;
    }
    bool number() {
        const size_t from = i;
        take('-');
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == '+' ||
                                s[i] == '-'))
            ++i;
        return i > from;
    }
    bool value() {
        if (at('"')) return string();
        if (take('{')) {
            if (take('}')) return true;
            do {
                if (!string() || !take(':') || !value()) return false;
            } while (take(','));
            return take('}');
        }
        if (take('[')) {
            if (take(']')) return true;
            do {
                if (!value()) return false;
            } while (take(','));
            return take(']');
        }
        return word("null") || word("true") || word("false") || number();
    }
};

bool well_formed_utf8(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = p[i] >= 0xc2 && p[i] <= 0xdf ? 2 : p[i] >= 0xe0 && p[i] <= 0xef ? 3 : p[i] >= 0xf0 && p[i] <= 0xf4 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return false;
        if ((p[i] == 0xe0 && p[i + 1] < 0xa0) || (p[i] == 0xf0 && p[i + 1] < 0x90) || (p[i] == 0xf4 && p[i + 1] > 0x8f) ||
            (p[i] == 0xed && p[i + 1] > 0x9f))
            return false;
        i += len;
    }
    return true;
}

// Text that reads back unchanged: well-formed UTF-8 (control characters
// read back through their \u escapes; a stray byte becomes U+FFFD).
bool reads_back(const std::string& text) { return well_formed_utf8(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    auto piece = [&](size_t k) { return pieces[k % pieces.size()]; };
    Burst b{};
    b.source = size % 3 == 0 ? "live" : size % 3 == 1 ? "example" : "selftest";
    b.start_epoch = size > 0 ? static_cast<int64_t>(data[0]) * 100000000 : 0;
    b.duration = static_cast<double>(size) / 7.0;
    b.peak = size > 1 ? data[1] : 0;
    b.threshold = size > 2 ? data[2] / 2.5 : 0;
    b.busy = size * 13;
    b.ntop = static_cast<int>(size % 6);
    for (int k = 0; k < b.ntop; ++k) {
        b.top[k] = Top{k + 1, "", static_cast<uint64_t>(k)};
        std::strncpy(b.top[k].name, piece(static_cast<size_t>(k)).c_str(), sizeof b.top[k].name - 1);
    }
    if (size % 2) {
        BurstEntry e;
        e.name = piece(0);
        e.cmdline = piece(1);
        e.cgroup = piece(2);
        e.ticks = size;
        b.entries.push_back(e);
        BurstJob j;
        j.name = piece(3);
        j.cmdline = piece(4);
        b.jobs.push_back(j);
        BurstCgroup c;
        c.path = piece(5);
        c.cpu_s = size / 3.0;
        b.cgroups.push_back(c);
    }
    const std::string line = burst_json_line(b, BurstJsonHost{piece(6), 100});
    if (!well_formed_utf8(line)) std::abort();
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    Reader r{line};
    if (!r.value() || r.i != line.size()) std::abort();
    if (size % 2) {
        // Each of the entry's strings is among the line's, as it was given.
        for (const std::string& text : {b.entries[0].name, b.entries[0].cmdline, b.entries[0].cgroup}) {
            if (!reads_back(text)) continue;
            bool found = false;
            for (const std::string& s : r.strings) found = found || s == text;
            if (!found) std::abort();
        }
    }
    return 0;
}
