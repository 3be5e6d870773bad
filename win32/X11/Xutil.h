// Xlib utility declarations for the Windows layer: size, window manager and class hints, key lookup
// and the image calls, which are plain functions here rather than macros.
#pragma once

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USPosition (1L << 0)
#define USSize (1L << 1)
#define PPosition (1L << 2)
#define PSize (1L << 3)
#define PMinSize (1L << 4)
#define PMaxSize (1L << 5)
#define PResizeInc (1L << 6)
#define PAspect (1L << 7)
#define PBaseSize (1L << 8)
#define PWinGravity (1L << 9)

typedef struct {
    long flags;
    int x, y;
    int width, height;
    int min_width, min_height;
    int max_width, max_height;
    int width_inc, height_inc;
    struct {
        int x;
        int y;
    } min_aspect, max_aspect;
    int base_width;
    int base_height;
    int win_gravity;
} XSizeHints;

typedef struct {
    char* res_name;
    char* res_class;
} XClassHint;

/* WM_HINTS: which members are set, and the window's initial state. */
#define InputHint (1L << 0)
#define StateHint (1L << 1)
#define WithdrawnState 0
#define NormalState 1
#define IconicState 3

typedef struct {
    long flags;
    Bool input;
    int initial_state;
    Pixmap icon_pixmap;
    Window icon_window;
    int icon_x, icon_y;
    Pixmap icon_mask;
    XID window_group;
} XWMHints;

typedef struct {
    XPointer compose_ptr;
    int chars_matched;
} XComposeStatus;

void XSetWMNormalHints(Display* display, Window w, XSizeHints* hints);
int XSetWMHints(Display* display, Window w, XWMHints* wm_hints);
int XSetClassHint(Display* display, Window w, XClassHint* class_hints);
int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus* status_in_out);
int XDestroyImage(XImage* ximage);
unsigned long XGetPixel(XImage* ximage, int x, int y);
int XPutPixel(XImage* ximage, int x, int y, unsigned long pixel);

#ifdef __cplusplus
}
#endif
