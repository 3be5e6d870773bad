// The toolkit's X error handler. A read-back (XGetImage) fails with BadMatch
// whenever a window is unmapped or partly off the screen; that failure only
// makes the call return nothing, so the callers' fallbacks run. Another client
// may destroy the main window (xdotool windowclose, a window manager's
// "kill"): the requests already sent for it then fail with BadWindow or
// BadDrawable until the event loop sees the DestroyNotify and ends, so those
// failures are not errors either. Every other error is reported as libX11's
// default handler does and ends the process, as does a lost connection,
// after a last word of the application.
#pragma once

#include <X11/Xlib.h>

#ifndef _WIN32
#include <X11/Xproto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace xf {

#ifndef _WIN32

// The main window, whose loss the event loop handles; 0 before it exists.
inline Window& main_window_ref() {
    static Window w = 0;
    return w;
}

// True for the failures of requests made for the main window after another
// client destroyed it. The program never destroys that window itself.
inline bool is_lost_main_window(const XErrorEvent& ev) {
    return ev.resourceid != 0 && ev.resourceid == main_window_ref() &&
           (ev.error_code == BadWindow || ev.error_code == BadDrawable);
}

// True for the errors a read-back may meet while the window cannot be read.
inline bool is_failed_read_back(const XErrorEvent& ev) {
    return ev.request_code == X_GetImage && (ev.error_code == BadMatch || ev.error_code == BadDrawable);
}

// The default handler's report, written on stderr.
inline void report_x_error(Display* dpy, const XErrorEvent& ev) {
    char text[256] = "";
    char request[256] = "";
    char number[32];
    XGetErrorText(dpy, ev.error_code, text, sizeof text);
    std::snprintf(number, sizeof number, "%d", ev.request_code);
    XGetErrorDatabaseText(dpy, "XRequest", number, "", request, sizeof request);
    std::fprintf(stderr, "X Error of failed request:  %s\n", text);
    std::fprintf(stderr, "  Major opcode of failed request:  %d (%s)\n", ev.request_code, request);
    if (ev.request_code >= 128) std::fprintf(stderr, "  Minor opcode of failed request:  %d\n", ev.minor_code);
    std::fprintf(stderr, "  Resource id in failed request:  0x%lx\n", ev.resourceid);
    std::fprintf(stderr, "  Serial number of failed request:  %lu\n", ev.serial);
    std::fprintf(stderr, "  Current serial number in output stream:  %lu\n", NextRequest(dpy) - 1);
    std::fflush(stderr);
}

inline int x_error_handler(Display* dpy, XErrorEvent* ev) {
    if (is_failed_read_back(*ev)) return 0;  // the XGetImage call returns null
    if (is_lost_main_window(*ev)) return 0;  // DestroyNotify ends the loop
    report_x_error(dpy, *ev);
    std::exit(1);
}

// Installs the handler; call once after XOpenDisplay, before any drawing.
// Further calls do nothing.
inline void install_x_error_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    XSetErrorHandler(x_error_handler);
}

// Names the window whose loss to another client ends the program; its
// failed requests are then no errors.
inline void set_main_window(Window w) { main_window_ref() = w; }

// What runs when the connection to the X server is lost, before the process
// ends; null: nothing.
inline void (*&x_connection_lost_hook())() {
    static void (*hook)() = nullptr;
    return hook;
}

// A lost connection: reported as libX11's default handler does, then the
// hook, then the end with status 1, as libX11 itself would end the process.
inline int x_io_error_handler(Display* dpy) {
    const int error = errno;
    std::fprintf(stderr, "XIO:  fatal IO error %d (%s) on X server \"%s\"\n", error, std::strerror(error),
                 DisplayString(dpy));
    std::fflush(stderr);
    if (void (*hook)() = x_connection_lost_hook()) hook();
    std::exit(1);
}

// Installs the handler of a lost connection with the hook that runs first.
inline void install_x_io_error_handler(void (*before_exit)()) {
    x_connection_lost_hook() = before_exit;
    XSetIOErrorHandler(x_io_error_handler);
}

#else

// The Win32 layer reports failures through return values, never through an
// error handler: a failed XGetImage already returns null. A window is only
// ever destroyed by the program itself there, and the display is in the
// process itself, so there is no connection to lose either.
inline void install_x_error_handler() {}
inline void set_main_window(Window) {}
inline void install_x_io_error_handler(void (*)()) {}

#endif

}  // namespace xf
