// The --burst-log line of a burst: a JSON object built by hand (the values
// are few and flat), with strings escaped so that any process name or
// command line gives valid JSON in valid UTF-8.

#include "burst_json.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The length of the well-formed UTF-8 sequence (2 to 4 bytes) at `p`, of
// which `n` bytes are there, and its code point; 0 when there is none
// (a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8_length(const unsigned char* p, size_t n, uint32_t* code) {
    const unsigned char lead = p[0];
    size_t len = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    uint32_t c = lead & (len == 2 ? 0x1fu : len == 3 ? 0x0fu : 0x07u);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3fu);
    }
    const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
    *code = c;
    return len;
}

void append_escape(std::string& out, uint32_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(code));
    out += buf;
}

// A number with `decimals` digits after the point; null when it is none
// (NaN and infinities are no JSON).
std::string number(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// A threshold as typed: up to six significant digits, no trailing zeros.
std::string short_number(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return buf;
}

std::string count(uint64_t value) { return std::to_string(static_cast<unsigned long long>(value)); }

// Days from 1970-01-01 to the civil date (proleptic Gregorian), for the
// offset of a local time from UTC without timegm, which not every C library
// has.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// `when` as "YYYY-MM-DDTHH:MM:SS+HH:MM": in local time with its offset, or
// in UTC ("+00:00"). Empty when the time cannot be broken down.
std::string iso8601(int64_t when, bool local) {
    const time_t t = static_cast<time_t>(when);
    struct tm parts;
    if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return {};
    const int64_t as_utc = days_from_civil(parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                                           static_cast<unsigned>(parts.tm_mday)) * 86400 +
                           parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
    const int64_t offset_min = (as_utc - when) / 60;
    const int64_t magnitude = offset_min < 0 ? -offset_min : offset_min;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  offset_min < 0 ? '-' : '+', static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return buf;
}

// A live burst starts at a wall-clock time (0: not known); the example's
// and the self-test's bursts lie on their own clock, which starts at the
// epoch, so that their time of day is their start text.
std::string start_of(const Burst& b) {
    const bool live = b.source == "live";
    if (live && b.start_epoch == 0) return "null";
    const std::string text = iso8601(b.start_epoch, live);
    return text.empty() ? "null" : json_string(text);
}

// The credited processes; the ranking's entries when the burst has no more.
std::vector<BurstEntry> entries_of(const Burst& b) {
    if (!b.entries.empty()) return b.entries;
    std::vector<BurstEntry> out;
    for (int i = 0; i < b.ntop && i < kTopCount; ++i) {
        if (b.top[i].delta == 0) continue;  // not credited, as the BURST line has it
        BurstEntry e;
        e.pid = b.top[i].pid;
        e.name = b.top[i].name;
        e.ticks = b.top[i].delta;
        out.push_back(e);
    }
    return out;
}

std::string entries_json(const std::vector<BurstEntry>& entries) {
    std::string out = "[";
    for (const BurstEntry& e : entries) {
        if (out.size() > 1) out += ",";
        out += "{\"pid\":" + std::to_string(e.pid) + ",\"name\":" + json_string(e.name) +
               ",\"cmdline\":" + json_string(e.cmdline) + ",\"ticks\":" + count(e.ticks) +
               ",\"pgid\":" + std::to_string(e.pgid) + ",\"cgroup\":" + json_string(e.cgroup) + "}";
    }
    return out + "]";
}

std::string jobs_json(const std::vector<BurstJob>& jobs) {
    std::string out = "[";
    for (const BurstJob& j : jobs) {
        if (out.size() > 1) out += ",";
        out += "{\"pgid\":" + std::to_string(j.pgid) + ",\"name\":" + json_string(j.name) +
               ",\"cmdline\":" + json_string(j.cmdline) + ",\"processes\":" + std::to_string(j.processes) +
               ",\"ticks\":" + count(j.ticks) + ",\"pct\":" + number(j.pct, 1) + "}";
    }
    return out + "]";
}

std::string cgroups_json(const std::vector<BurstCgroup>& cgroups) {
    std::string out = "[";
    for (const BurstCgroup& c : cgroups) {
        if (out.size() > 1) out += ",";
        out += "{\"path\":" + json_string(c.path) + ",\"cpu_s\":" + number(c.cpu_s, 3) +
               ",\"pct\":" + number(c.pct, 1) + "}";
    }
    return out + "]";
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            append_escape(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            uint32_t code = 0;
            const size_t len = utf8_length(p + i, n - i, &code);
            if (len == 0) {
                out += "\xef\xbf\xbd";  // U+FFFD for the stray byte
                ++i;
            } else if (code <= 0x9f) {
                append_escape(out, code);  // a C1 control
                i += len;
            } else {
                out.append(text, i, len);
                i += len;
            }
        }
    }
    return out + "\"";
}

std::string burst_json_line(const Burst& b, const BurstJsonHost& host) {
    const std::vector<BurstEntry> entries = entries_of(b);
    uint64_t credited = 0;
    for (const BurstEntry& e : entries) credited += e.ticks;
    const std::string busy = b.busy > 0 ? count(b.busy) : "null";
    const std::string explained =
        b.busy > 0 ? number(100.0 * static_cast<double>(credited) / static_cast<double>(b.busy), 1) : "null";
    return "{\"start\":" + start_of(b) + ",\"duration_s\":" + number(b.duration, 1) +
           ",\"peak_pct\":" + number(b.peak, 1) + ",\"threshold_pct\":" + short_number(b.threshold) +
           ",\"busy_ticks\":" + busy + ",\"ticks_per_s\":" + count(host.ticks_per_s) +
           ",\"explained_pct\":" + explained + ",\"host\":" + json_string(host.host) +
           ",\"source\":" + json_string(b.source) + ",\"entries\":" + entries_json(entries) +
           ",\"jobs\":" + jobs_json(b.jobs) + ",\"cgroups\":" + cgroups_json(b.cgroups) + "}";
}
