// Waiting for input on the display connection, with a timeout.
// The main loop sleeps here whenever no X event is queued.
#pragma once

#include <X11/Xlib.h>

#ifdef _WIN32
// The Windows layer's display has no descriptor (ConnectionNumber is -1), so
// a select on it would fail at once and the loop would spin without ever
// ticking. The layer waits on the thread's message queue instead.
extern "C" int tn_win32_wait_input(long usec);

// Waits until a window message arrives or `usec` microseconds have passed.
// Returns 0 on timeout, a positive value when input is ready and -1 when the
// wait failed.
inline int tn_wait_display_input(Display* /*dpy*/, long usec) {
    return tn_win32_wait_input(usec);
}
#else
#include <sys/select.h>

// Waits until the display connection has input or `usec` microseconds have
// passed. Returns 0 on timeout, a positive value when input is ready and -1
// when the wait failed.
inline int tn_wait_display_input(Display* dpy, long usec) {
    int fd = ConnectionNumber(dpy);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval timeout;
    timeout.tv_sec = usec / 1000000;
    timeout.tv_usec = usec % 1000000;
    return select(fd + 1, &readable, nullptr, nullptr, &timeout);
}
#endif
