// Creating the missing parent directories of an output file, shared by the
// CSV logger and the PNG writer. Only "/" separates directories.
#pragma once

#include <string>

#include "framework/platform.h"

// Creates every directory of the part of `path` before its last "/", one
// prefix at a time (a/b/c.csv: a, then a/b). A path without "/" or whose only
// "/" is its first character creates nothing; the prefix "." is skipped and a
// leading "/" stays at the front of every prefix. Failures (an existing
// directory, say) are ignored: the open that follows reports real problems.
inline void tn_create_parent_dirs(const std::string& path) {
    const std::string::size_type last = path.rfind('/');
    if (last == std::string::npos || last == 0) return;
    std::string prefix;
    auto make = [&prefix] {
        if (!prefix.empty() && prefix != ".") tn_make_dir(prefix.c_str());
    };
    for (std::string::size_type i = 0; i < last; ++i) {
        if (path[i] == '/') make();
        prefix += path[i];
    }
    make();
}
