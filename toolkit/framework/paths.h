// Splitting output paths into directory and name, and creating the missing
// parent directories of an output file, shared by the CSV logger and the PNG
// writer. "/" separates directories everywhere; on Windows "\" does too.
#pragma once

#include <string>

#include "framework/platform.h"

// Whether `c` separates directories: "/", and on Windows also "\".
inline bool tn_is_path_separator(char c) {
#ifdef _WIN32
    if (c == '\\') return true;
#endif
    return c == '/';
}

// The position of the last directory separator in `path`, npos when none.
inline std::string::size_type tn_last_separator(const std::string& path) {
    for (std::string::size_type i = path.size(); i > 0; --i)
        if (tn_is_path_separator(path[i - 1])) return i - 1;
    return std::string::npos;
}

// Creates every directory of the part of `path` before its last separator,
// one prefix at a time (a/b/c.csv: a, then a/b). A path without separator
// or whose only separator is its first character creates nothing; the
// prefix "." is skipped and a leading separator stays at the front of every
// prefix. Failures (an existing directory, a drive "C:", say) are ignored:
// the open that follows reports real problems.
inline void tn_create_parent_dirs(const std::string& path) {
    const std::string::size_type last = tn_last_separator(path);
    if (last == std::string::npos || last == 0) return;
    std::string prefix;
    auto make = [&prefix] {
        if (!prefix.empty() && prefix != ".") tn_make_dir(prefix.c_str());
    };
    for (std::string::size_type i = 0; i < last; ++i) {
        if (tn_is_path_separator(path[i])) make();
        prefix += path[i];
    }
    make();
}
