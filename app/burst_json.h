// A finished burst as one line of JSON (JSON Lines): everything the Burst
// record holds, for programs rather than eyes. The BURST console line is
// format_burst_line's; this is the --burst-log line.
#pragma once

#include <cstdint>
#include <string>

#include "spikewatch.h"

// What a burst line says about the machine rather than the burst.
struct BurstJsonHost {
    std::string host;         // the node name
    uint64_t ticks_per_s = 100;  // the unit of the tick counts (USER_HZ)
};

// One JSON object, without its "\n": start (ISO 8601 with the UTC offset;
// null for a live burst whose start is unknown), duration_s, peak_pct,
// threshold_pct, busy_ticks and explained_pct (null when the busy ticks are
// unknown), ticks_per_s, host, source, and the arrays entries, jobs and
// cgroups (empty where unknown). Without entries the ranking's top entries
// stand in for them. Strings are escaped: quotes and backslashes, control
// characters as \u00XX, and every byte that is no part of well-formed UTF-8
// as U+FFFD, so the line is valid JSON and valid UTF-8 whatever the names
// hold.
std::string burst_json_line(const Burst& burst, const BurstJsonHost& host);

// `text` as a JSON string literal, quotes included (the escaping above).
std::string json_string(const std::string& text);
