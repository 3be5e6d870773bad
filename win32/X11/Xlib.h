// The Xlib client interface as the Windows layer (x11_win32.cpp) provides it:
// Xlib's published types, member names and order, with `long` 32 bits wide.
// The display macros map onto TNX functions; ConnectionNumber is always -1.
#pragma once

#include <X11/X.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bool and Status are plain ints, four bytes wherever they sit in the structs below. A Status
// result follows Xlib's rule: zero is failure, nonzero is success.
typedef int Bool;
typedef int Status;
typedef char* XPointer;

// These are macros, so the preprocessor replaces the words True and False in everything that
// follows, including headers included later that use them as identifiers.
#define True 1
#define False 0
// ~0L is -1, and the cast turns it into all ones: 0xFFFFFFFF with a 32-bit long.
#define AllPlanes ((unsigned long)~0L)
#define QueuedAlready 0
#define QueuedAfterReading 1
#define QueuedAfterFlush 2

// Display, struct _XGC and Screen are only declared here, never defined, so callers can hold
// pointers but cannot read fields. This is why the display macros further down must go through
// functions. GC is already a pointer type; Display and Screen are not.
typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XScreen Screen;

// Departs from Xlib: no extension-data member before visualid.
typedef struct {
    VisualID visualid;
    // Named c_class in C as well as C++, because class is a C++ keyword.
    int c_class;
    // Each mask marks the bits of a pixel that hold one channel. A red_mask of 0xFF0000, for
    // example, puts red in bits 16 to 23.
    unsigned long red_mask, green_mask, blue_mask;
    int bits_per_rgb;
    int map_entries;
} Visual;

typedef struct {
    // The coordinates are 16 bits wide, while single-item calls such as XDrawPoint take ints.
    // Clamp before storing: 40000 becomes -25536 here.
    short x, y;
} XPoint;

typedef struct {
    short x, y;
    // Sizes are unsigned, so a computed width of -1 is stored as 65535. Test for negative results
    // before assigning.
    unsigned short width, height;
} XRectangle;

typedef struct {
    short x1, y1, x2, y2;
} XSegment;

typedef struct {
    short x, y;
    unsigned short width, height;
    // Angles are in 64ths of a degree, as in Xlib: angle1 is the start, counted counterclockwise
    // from three o'clock, and angle2 is the extent from there. A full circle is 360 * 64 = 23040,
    // which still fits in a short.
    short angle1, angle2;
} XArc;

typedef struct {
    unsigned long pixel;
    // Channels run from 0 to 65535, not 255. Multiplying an 8-bit value by 257 spans the range
    // exactly: 255 * 257 = 65535.
    unsigned short red, green, blue;
    char flags;
    char pad;
} XColor;

// Travels with a valuemask in XCreateGC and XChangeGC. By Xlib's contract only the members whose
// mask bit is set are read, so a caller may leave the rest unset, but a member filled in without
// its bit has no effect.
typedef struct {
    int function;
    unsigned long plane_mask;
    unsigned long foreground;
    unsigned long background;
    // Zero is a valid width in Xlib and asks for a thin, one-pixel line, not for no line.
    int line_width;
    int line_style;
    int cap_style;
    int join_style;
    int fill_style;
    int fill_rule;
    int arc_mode;
    Pixmap tile;
    Pixmap stipple;
    int ts_x_origin;
    int ts_y_origin;
    Font font;
    int subwindow_mode;
    Bool graphics_exposures;
    int clip_x_origin;
    int clip_y_origin;
    Pixmap clip_mask;
    int dash_offset;
    // One length used for both the dash and the gap: in Xlib 4 means four pixels on, four off.
    char dashes;
} XGCValues;

typedef struct {
    int x, y;
    // The inside size; in X the border is not counted in it, so the outer width is width + 2 *
    // border_width.
    int width, height;
    int border_width;
    int depth;
    Visual* visual;
    Window root;
    int c_class;
    int bit_gravity;
    int win_gravity;
    int backing_store;
    unsigned long backing_planes;
    unsigned long backing_pixel;
    Bool save_under;
    Colormap colormap;
    Bool map_installed;
    // Being mapped is not the same as being visible: a mapped window under an unmapped ancestor is
    // IsUnviewable in X, and only IsViewable means that all ancestors are mapped too.
    int map_state;
    long all_event_masks;
    long your_event_mask;
    long do_not_propagate_mask;
    Bool override_redirect;
    Screen* screen;
} XWindowAttributes;

typedef struct _XImage {
    int width, height;
    int xoffset;
    int format;
    char* data;
    int byte_order;
    int bitmap_unit;
    int bitmap_bit_order;
    int bitmap_pad;
    int depth;
    // The distance in bytes from one row to the next, which can exceed the pixels' own size
    // because rows are padded to bitmap_pad bits. Ten pixels of 24 bits take 30 bytes, and a pad
    // of 32 makes that 32. Step through rows with this value, not with width.
    int bytes_per_line;
    // Storage per pixel, which may be larger than depth: 24-bit colour is often kept in 32 bits.
    // Use this one for address arithmetic.
    int bits_per_pixel;
    unsigned long red_mask;
    unsigned long green_mask;
    unsigned long blue_mask;
    XPointer obdata;
    struct funcs {  // unused here: the image calls are plain functions
        struct _XImage* (*create_image)(void);
        int (*destroy_image)(struct _XImage*);
        unsigned long (*get_pixel)(struct _XImage*, int, int);
        int (*put_pixel)(struct _XImage*, int, int, unsigned long);
        struct _XImage* (*sub_image)(struct _XImage*, int, int, unsigned int, unsigned int);
        int (*add_pixel)(struct _XImage*, long);
    } f;
} XImage;

// The layer's own font records: every member 32 bits wide, no extension data.
typedef struct {
    // Both bearings are measured from the character's origin, so the ink is rbearing - lbearing
    // wide, while width is the advance to the next origin. With bearings 1 and 7 and width 8, the
    // ink covers 6 pixels and the next character starts 8 further on.
    int lbearing;
    int rbearing;
    int width;
    int ascent;
    int descent;
    unsigned int attributes;
} XCharStruct;

typedef struct {
    Atom name;
    unsigned long card32;
} XFontProp;

typedef struct {
    Font fid;
    unsigned int direction;
    // For a font with single-byte characters these bounds are the first and last character codes,
    // and per_char is indexed from the first: with a minimum of 32, 'A' (65) is entry 33. Check a
    // code against both bounds before indexing.
    unsigned int min_char_or_byte2;
    unsigned int max_char_or_byte2;
    unsigned int min_byte1;
    unsigned int max_byte1;
    Bool all_chars_exist;
    unsigned int default_char;
    int n_properties;
    XFontProp* properties;
    XCharStruct min_bounds;
    XCharStruct max_bounds;
    // In Xlib this is null when all characters share the same metrics; the bounds then describe
    // every character. Test it before indexing.
    XCharStruct* per_char;
    // The font's overall ascent and descent; their sum is the usual distance between baselines.
    // Single characters may reach beyond them.
    int ascent;
    int descent;
} XFontStruct;

// ---- events ----------------------------------------------------------------

typedef struct {
    // The common opening of the event structs: type, serial, send_event, display, then a window or
    // drawable. XEvent overlays them, so this order must stay the same in each. XErrorEvent is the
    // exception, sharing only type.
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
} XAnyEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    // x and y are relative to window, x_root and y_root to the root window. For dragging a window
    // use the root pair, since the first pair shifts as the window moves.
    int x, y;
    int x_root, y_root;
    unsigned int state;
    unsigned int keycode;
    Bool same_screen;
} XKeyEvent;
// Press and release share one struct, so only the type member tells them apart.
typedef XKeyEvent XKeyPressedEvent;
typedef XKeyEvent XKeyReleasedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    // In X this is the state just before the event: a button's own bit is absent from its press
    // and present in its release.
    unsigned int state;
    unsigned int button;
    Bool same_screen;
} XButtonEvent;
typedef XButtonEvent XButtonPressedEvent;
typedef XButtonEvent XButtonReleasedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    unsigned int state;
    // A char, not a Bool. In Xlib it is set to NotifyHint when only motion hints were asked for,
    // and the client then gets the current position with XQueryPointer.
    char is_hint;
    Bool same_screen;
} XMotionEvent;
typedef XMotionEvent XPointerMovedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    // The layout parts from the key, button and motion events here: mode sits where they keep
    // state, and state comes last. Read a crossing event's state through xcrossing, not through
    // xkey or xbutton.
    int mode;
    int detail;
    Bool same_screen;
    Bool focus;
    unsigned int state;
} XCrossingEvent;
typedef XCrossingEvent XEnterWindowEvent;
typedef XCrossingEvent XLeaveWindowEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    int mode;
    int detail;
} XFocusChangeEvent;
typedef XFocusChangeEvent XFocusInEvent;
typedef XFocusChangeEvent XFocusOutEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    int x, y;
    int width, height;
    // How many more Expose events follow at least. Three damaged rectangles may arrive with counts
    // 2, 1 and 0, so a client that repaints everything can wait for 0.
    int count;
} XExposeEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    // A Drawable, not a Window, because the destination of a copy may also be a pixmap.
    Drawable drawable;
    int x, y;
    int width, height;
    int count;
    int major_code;
    int minor_code;
} XGraphicsExposeEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    int major_code;
    int minor_code;
} XNoExposeEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    // The window the event was reported to; the next member is the one destroyed. They differ when
    // a parent listens for its children, and xany.window then reads this one, so use
    // xdestroywindow.window to find what has gone.
    Window event;
    Window window;
} XDestroyWindowEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window event;
    Window window;
    Bool from_configure;
} XUnmapEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window event;
    Window window;
    Bool override_redirect;
} XMapEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window event;
    Window window;
    int x, y;
    // Sent for moves and restacking as well as resizes, so compare with the last known size before
    // reallocating buffers.
    int width, height;
    int border_width;
    Window above;
    Bool override_redirect;
} XConfigureEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Atom atom;
    Time time;
    int state;
} XPropertyEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Atom message_type;
    // 8, 16 or 32, choosing b, s or l in the union. Each array fills the same 20 bytes, with l
    // doing so only because long is four bytes: 5 * 4 = 20. A window manager protocol message
    // carries its protocol atom in l[0].
    int format;
    union {
        char b[20];
        short s[10];
        long l[5];
    } data;
} XClientMessageEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    int request;
    int first_keycode;
    int count;
} XMappingEvent;

// Display comes second and serial fourth here, so reading this event through xany gives wrong
// values for everything but type.
typedef struct {
    int type;
    Display* display;
    XID resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
} XErrorEvent;

// Every member begins with an int type, so type can be read first and then decides which one other
// member is valid.
typedef union _XEvent {
    int type;
    XAnyEvent xany;
    XKeyEvent xkey;
    XButtonEvent xbutton;
    XMotionEvent xmotion;
    XCrossingEvent xcrossing;
    XFocusChangeEvent xfocus;
    XExposeEvent xexpose;
    XGraphicsExposeEvent xgraphicsexpose;
    XNoExposeEvent xnoexpose;
    XDestroyWindowEvent xdestroywindow;
    XUnmapEvent xunmap;
    XMapEvent xmap;
    XConfigureEvent xconfigure;
    XPropertyEvent xproperty;
    XClientMessageEvent xclient;
    XMappingEvent xmapping;
    XErrorEvent xerror;
    // Sets a minimum size for the union: 24 * 4 = 96 bytes with a 32-bit long.
    long pad[24];
} XEvent;

// ---- display, screen and flushing --------------------------------------------

Display* XOpenDisplay(const char* display_name);
int XCloseDisplay(Display* display);
// Xlib wants this called before any other Xlib function when several threads use the library.
Status XInitThreads(void);
int TNXDefaultScreen(Display* display);
Window TNXRootWindow(Display* display, int screen);
unsigned long TNXBlackPixel(Display* display, int screen);
unsigned long TNXWhitePixel(Display* display, int screen);
int TNXDefaultDepth(Display* display, int screen);
Visual* TNXDefaultVisual(Display* display, int screen);
GC TNXDefaultGC(Display* display, int screen);
Colormap TNXDefaultColormap(Display* display, int screen);
int TNXDisplayWidth(Display* display, int screen);
int TNXDisplayHeight(Display* display, int screen);
int XFlush(Display* display);
// Passing True for discard also throws away the events still queued, input included.
int XSync(Display* display, Bool discard);
unsigned long XNextRequest(Display* display);
void XLockDisplay(Display* display);
int XUnlockDisplay(Display* display);
Bool XQueryExtension(Display* display, const char* name, int* major_opcode_return,
                     int* first_event_return, int* first_error_return);
// For memory the library hands out, such as the name from XGetAtomName. Fonts go to XFreeFont
// instead, and in Xlib the string from XKeysymToString is static and must not be freed.
int XFree(void* data);

// These macros name each argument once and pass it to a function, so an argument with side effects
// is evaluated a single time.
#define DefaultScreen(dpy) TNXDefaultScreen(dpy)
#define RootWindow(dpy, scr) TNXRootWindow(dpy, scr)
#define BlackPixel(dpy, scr) TNXBlackPixel(dpy, scr)
#define WhitePixel(dpy, scr) TNXWhitePixel(dpy, scr)
#define DefaultDepth(dpy, scr) TNXDefaultDepth(dpy, scr)
#define DefaultVisual(dpy, scr) TNXDefaultVisual(dpy, scr)
#define DefaultGC(dpy, scr) TNXDefaultGC(dpy, scr)
#define DefaultColormap(dpy, scr) TNXDefaultColormap(dpy, scr)
#define DisplayWidth(dpy, scr) TNXDisplayWidth(dpy, scr)
#define DisplayHeight(dpy, scr) TNXDisplayHeight(dpy, scr)
// The comma evaluates dpy, the void cast keeps the compiler quiet about the discarded value, and
// the result is -1, which select or poll cannot wait on.
#define ConnectionNumber(dpy) ((void)(dpy), -1)

// ---- windows -----------------------------------------------------------------

Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width,
                           unsigned int height, unsigned int border_width, unsigned long border,
                           unsigned long background);
// The attributes a new window is made with; only the event mask is used.
typedef struct {
    long event_mask;
} XSetWindowAttributes;
// In Xlib event_mask counts only if value_mask contains CWEventMask. There is no member for a
// background, so that is set with XSetWindowBackground.
Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                     unsigned int border_width, int depth, unsigned int window_class, Visual* visual,
                     unsigned long value_mask, XSetWindowAttributes* attributes);
int XMapWindow(Display* display, Window w);
int XUnmapWindow(Display* display, Window w);
int XDestroyWindow(Display* display, Window w);
int XStoreName(Display* display, Window w, const char* window_name);
// Replaces the earlier mask instead of adding to it, so pass every event wanted each time.
int XSelectInput(Display* display, Window w, long event_mask);
Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* window_attributes_return);
Status XGetGeometry(Display* display, Drawable d, Window* root_return, int* x_return, int* y_return,
                    unsigned int* width_return, unsigned int* height_return,
                    unsigned int* border_width_return, unsigned int* depth_return);
Bool XQueryPointer(Display* display, Window w, Window* root_return, Window* child_return, int* root_x_return,
                   int* root_y_return, int* win_x_return, int* win_y_return, unsigned int* mask_return);
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height);
int XMoveWindow(Display* display, Window w, int x, int y);
int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width, unsigned int height);
int XRaiseWindow(Display* display, Window w);
// In X this leaves the pixels on screen as they are; follow it with XClearWindow to show the new
// colour.
int XSetWindowBackground(Display* display, Window w, unsigned long background_pixel);
int XClearWindow(Display* display, Window w);

// ---- window manager properties -----------------------------------------------

int XChangeProperty(Display* display, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements);

// ---- atoms and events --------------------------------------------------------

Atom XInternAtom(Display* display, const char* atom_name, Bool only_if_exists);
char* XGetAtomName(Display* display, Atom atom);
int XPending(Display* display);
// Blocks in Xlib while the queue is empty. A loop with other work to do asks XPending first and
// calls this once per pending event.
int XNextEvent(Display* display, XEvent* event_return);
int XPeekEvent(Display* display, XEvent* event_return);
// Unlike XNextEvent, this does not wait: it returns False when nothing matches, and event_return
// is then not to be used.
Bool XCheckTypedEvent(Display* display, int event_type, XEvent* event_return);
Bool XCheckMaskEvent(Display* display, long event_mask, XEvent* event_return);

// ---- GCs, pixmaps and drawing ----------------------------------------------

GC XCreateGC(Display* display, Drawable d, unsigned long valuemask, XGCValues* values);
int XChangeGC(Display* display, GC gc, unsigned long valuemask, XGCValues* values);
int XFreeGC(Display* display, GC gc);
int XSetForeground(Display* display, GC gc, unsigned long foreground);
int XSetBackground(Display* display, GC gc, unsigned long background);
int XSetFont(Display* display, GC gc, Font font);
int XSetLineAttributes(Display* display, GC gc, unsigned int line_width, int line_style,
                       int cap_style, int join_style);
int XSetFunction(Display* display, GC gc, int function);
int XSetClipMask(Display* display, GC gc, Pixmap pixmap);
int XSetClipOrigin(Display* display, GC gc, int clip_x_origin, int clip_y_origin);
// A list with n of 0 blocks all drawing in X; to remove clipping, call XSetClipMask with None.
int XSetClipRectangles(Display* display, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int ordering);
Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth);
// Xlib's bitmap data has the leftmost pixel in the lowest bit, with each row padded to whole
// bytes: a width of 10 takes 2 bytes per row.
Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height);
int XFreePixmap(Display* display, Pixmap pixmap);
int XDrawPoint(Display* display, Drawable d, GC gc, int x, int y);
int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2);
int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
// An outline covers one pixel more each way than XFillRectangle with the same numbers: 10 by 5
// touches 11 by 6 pixels in X. Subtract one from both sizes to frame a filled area exactly.
int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int shape, int mode);
// y is the baseline, not the top, so add the font's ascent to place text below a given line.
// XDrawImageString also fills the background behind the text.
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XCopyArea(Display* display, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y);
// A zero width or height means up to the window's right or bottom edge in X, not an empty area.
int XClearArea(Display* display, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures);

// ---- images ------------------------------------------------------------------

XImage* XCreateImage(Display* display, Visual* visual, unsigned int depth, int format, int offset,
                     char* data, unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line);
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width, unsigned int height,
                  unsigned long plane_mask, int format);
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height);

// ---- fonts and colours -------------------------------------------------------

XFontStruct* XLoadQueryFont(Display* display, const char* name);
int XFreeFont(Display* display, XFontStruct* font_struct);
int XTextWidth(XFontStruct* font_struct, const char* string, int count);
// Works in both directions: red, green and blue go in, and the pixel and the colour actually
// obtained come back in the same struct. Keep a copy if the requested values are needed later.
Status XAllocColor(Display* display, Colormap colormap, XColor* screen_in_out);
// The reverse of XAllocColor: set pixel before the call, and the channels are filled in.
int XQueryColor(Display* display, Colormap colormap, XColor* def_in_out);
Status XAllocNamedColor(Display* display, Colormap colormap, const char* color_name,
                        XColor* screen_def_return, XColor* exact_def_return);

// ---- keyboard symbols --------------------------------------------------------

KeySym XLookupKeysym(XKeyEvent* key_event, int index);
char* XKeysymToString(KeySym keysym);
// Gives NoSymbol for an unknown name in Xlib, so check the result before binding a key to it.
KeySym XStringToKeysym(const char* string);

#ifdef __cplusplus
}
#endif
