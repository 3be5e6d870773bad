// Included before every source of the Windows build: the few POSIX names the
// portable sources use that the mingw-w64 runtime spells differently or lacks.
#pragma once

// Makes <time.h> declare localtime_r.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows handles are not inherited unless asked for
#endif
