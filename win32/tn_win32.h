// Exports of the Windows layer beyond Xlib: the child-process registry (a
// non-blocking wait and a kill by process id), the main loop's idle wait, a
// count of the copies that reached the screen, a font-handle lookup that
// lets tests and diagnostics inspect which system font an X name became, and
// the size of the key text table.
#pragma once

#include <windows.h>  // before Xlib.h, whose macros would break it

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores `process` under `pid`; the registry owns the handle from now on.
void tn_win32_register_child(int pid, HANDLE process);
// pid when the child has exited (low 8 bits of its exit code in *status),
// 0 while it runs, -1 when pid is not registered or cannot be read.
int tn_win32_child_exited(int pid, int* status);
// Terminates the child with exit code 1: 0 on success, -1 on failure.
int tn_win32_kill_child(int pid);

// The main loop's idle wait: 0 after `usec` without a window message, 1 when
// one has arrived, -1 when the wait failed.
int tn_win32_wait_input(long usec);

// How many times a window's buffer has been copied to its screen DC (flushes,
// paints and maps together), so that a test can count what reaches the screen.
unsigned long tn_win32_present_count(void);

// The Win32 font behind a loaded font id; null for an id the layer does not hold.
HFONT tn_win32_font_handle(Font fid);

// How many key events keep their typed text and keysym for XLookupString and
// XLookupKeysym; older ones are forgotten, their lookups give no text and
// keysym 0. The table of those entries holds at most two per kept event.
#define TN_WIN32_KEY_EVENTS_KEPT 1024
unsigned long tn_win32_key_text_entries(void);

#ifdef __cplusplus
}
#endif
