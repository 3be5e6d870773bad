// Included before every source of the Windows build: the few POSIX names the
// portable sources use that the mingw-w64 runtime spells differently or lacks
// (localtime_r, O_CLOEXEC, dirfd and openat over a directory's path).
#pragma once

// Makes <time.h> declare localtime_r.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <dirent.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows handles are not inherited unless asked for
#endif

#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif

namespace tn_compat {

// Directory paths stand in for directory descriptors: slot i is "fd" i + 1000.
constexpr int kFirstDirFd = 1000;
constexpr int kDirSlots = 16;

inline std::string* dir_slots() {
    static std::string slots[kDirSlots];
    return slots;
}

// mingw's DIR keeps the searched path with "\*" appended in dd_name.
inline std::string dir_path(const DIR* dir) {
    std::string path = dir->dd_name;
    while (!path.empty() && (path.back() == '*' || path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

}  // namespace tn_compat

// A stand-in descriptor naming the directory's path; -1 when the table is full.
inline int dirfd(DIR* dir) {
    if (!dir) return -1;
    std::string path = tn_compat::dir_path(dir);
    std::string* slots = tn_compat::dir_slots();
    for (int i = 0; i < tn_compat::kDirSlots; ++i) {
        if (slots[i].empty()) slots[i] = path;
        if (slots[i] == path) return tn_compat::kFirstDirFd + i;
    }
    return -1;
}

// Opens `path` relative to a directory from dirfd (or as given for AT_FDCWD
// and absolute paths), in binary mode.
inline int openat(int dir_fd, const char* path, int flags) {
    int index = dir_fd - tn_compat::kFirstDirFd;
    bool relative = path && path[0] != '/' && path[0] != '\\' && !(path[0] && path[1] == ':');
    if (dir_fd == AT_FDCWD || !relative) return _open(path, flags | _O_BINARY);
    if (index < 0 || index >= tn_compat::kDirSlots || tn_compat::dir_slots()[index].empty()) return -1;
    std::string full = tn_compat::dir_slots()[index] + "/" + path;
    return _open(full.c_str(), flags | _O_BINARY);
}
