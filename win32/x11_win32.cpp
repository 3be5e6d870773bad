// The Xlib subset over Win32: one display record per process, a back buffer
// (32-bit top-down DIB section) per window and pixmap, Win32 messages turned
// into X events in an in-process queue, GDI drawing, fonts, colours and keys.
// There is no server: ids are small integers handed out here.

// windows.h first: the X macros (ControlMask, None, ...) must not reach it.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tn_win32.h"

// ============================================================================
// Shared state and the display lock
// ============================================================================

struct DrawableImpl {
    bool is_window = false;
    bool is_root = false;
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0, height = 0;
    unsigned depth = 32;
    unsigned long background = 0;
    long event_mask = 0;
    Atom protocol = 0;
    bool mapped = false;
    RECT unpresented = {0, 0, 0, 0};  // direct pixel writes since the last present
    HGDIOBJ default_font = nullptr;     // the memory DC's own font
    Font font_selected = 0;             // the loaded font selected into dc; 0: default_font
};

struct _XDisplay {
    Visual visual;
    GC default_gc = nullptr;
    unsigned long request = 0;
    std::deque<XEvent> queue;
};

struct _XGC {
    unsigned long foreground = 0x000000;
    unsigned long background = 0xffffff;
    int line_width = 1;
    int line_style = LineSolid;
    int cap_style = CapButt;
    int join_style = JoinMiter;
    int function = GXcopy;
    int arc_mode = ArcPieSlice;
    Font font = 0;
    Pixmap clip_mask = None;
    int clip_x_origin = 0, clip_y_origin = 0;
    std::vector<XRectangle> clip_rects;
    bool use_clip_rects = false;
};

struct FontImpl {
    HFONT hfont = nullptr;
    XFontStruct* info = nullptr;
};

namespace {

Display* g_display = nullptr;
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::vector<std::unique_ptr<_XGC>> g_gcs;
std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
Atom g_next_atom = 100;
unsigned long g_serial = 0;
std::map<Font, FontImpl> g_fonts;
Font g_next_font = 1;
std::unordered_map<uint32_t, std::string> g_key_text;
std::deque<uint32_t> g_key_serials;  // the key events g_key_text holds, oldest first
std::map<int, HANDLE> g_children;
unsigned long g_presents = 0;  // copies of a buffer to a window's screen DC

const wchar_t kClassName[] = L"TansyXWin32";
constexpr uint32_t kKeysymKeyBit = 0x80000000u;

// Every call that touches the state above holds this for its whole run. It
// is recursive because calls nest (XCreateSimpleWindow opens the display,
// Win32 calls run wnd_proc, which queues events) on one thread.
std::recursive_mutex& display_mutex() {
    static std::recursive_mutex mu;
    return mu;
}
using Locked = std::lock_guard<std::recursive_mutex>;

std::wstring widen(const char* text);
std::wstring widen_bytes(const char* text, int length);

// The record an id names, or null: 0 and ids past the table name nothing.
DrawableImpl* find_drawable(XID id) {
    if (id == 0 || id > g_drawables.size()) return nullptr;
    return g_drawables[id - 1].get();
}

Window append_drawable(std::unique_ptr<DrawableImpl> rec) {
    g_drawables.push_back(std::move(rec));
    return static_cast<Window>(g_drawables.size());
}

COLORREF to_colorref(unsigned long pixel) {
    return RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

}  // namespace

// ============================================================================
// Display and windows
// ============================================================================

namespace {

// A width x height 32-bit top-down DIB section on the screen's DC, its pixels
// at *bits; null on failure.
HBITMAP create_top_down_dib(int width, int height, void** bits) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    return section && *bits ? section : nullptr;
}

// Gives `rec` a fresh width x height 32-bit top-down DIB section selected into
// its own memory DC. On failure the record is left as it was.
bool make_dib(DrawableImpl& rec, int width, int height) {
    void* bits = nullptr;
    HBITMAP section = create_top_down_dib(width, height, &bits);
    if (!section) return false;
    rec.bitmap = section;
    rec.bits = static_cast<uint32_t*>(bits);
    rec.dc = CreateCompatibleDC(nullptr);
    SelectObject(rec.dc, section);
    SetBoundsRect(rec.dc, nullptr, DCB_ENABLE | DCB_RESET);  // GDI notes what it draws
    rec.default_font = GetCurrentObject(rec.dc, OBJ_FONT);
    rec.font_selected = 0;
    rec.width = width;
    rec.height = height;
    rec.unpresented = RECT{0, 0, width, height};
    return true;
}

// The buffer's pixels, for reading or writing them directly. GDI may still
// hold this thread's drawing into the DIB section in its batch; that must
// land first, or a read would miss it and a direct write would be painted
// over when the batch runs. Every direct access to a buffer's pixels goes
// through here. (Another thread's batch is flushed by that thread's XFlush,
// which the toolkit calls after each widget it draws.)
uint32_t* direct_pixels(DrawableImpl& rec) {
    if (rec.bits) GdiFlush();
    return rec.bits;
}

// Records pixels written straight into the buffer, past GDI's bounds.
void mark_written(DrawableImpl& rec, int x0, int y0, int x1, int y1) {
    RECT area = {std::max(x0, 0), std::max(y0, 0), std::min(x1, rec.width), std::min(y1, rec.height)};
    if (area.left < area.right && area.top < area.bottom) UnionRect(&rec.unpresented, &rec.unpresented, &area);
}

void free_dib(DrawableImpl& rec) {
    if (rec.dc) DeleteDC(rec.dc);
    if (rec.bitmap) DeleteObject(rec.bitmap);
    rec.dc = nullptr;
    rec.bitmap = nullptr;
    rec.bits = nullptr;
    rec.width = rec.height = 0;
}

void fill_buffer(DrawableImpl& rec, unsigned long pixel) {
    uint32_t* bits = direct_pixels(rec);
    if (!bits) return;
    std::fill(bits, bits + size_t(rec.width) * size_t(rec.height), uint32_t(pixel));
    mark_written(rec, 0, 0, rec.width, rec.height);
}

// Replaces a window's buffer with one of the new size, keeping the top-left
// part both sizes share; the rest gets the background.
void resize_dib(DrawableImpl& rec, int width, int height) {
    if (width <= 0 || height <= 0 || (width == rec.width && height == rec.height)) return;
    DrawableImpl scratch;
    if (!make_dib(scratch, width, height)) return;
    fill_buffer(scratch, rec.background);
    if (const uint32_t* old = direct_pixels(rec)) {
        uint32_t* fresh = direct_pixels(scratch);
        int rows = std::min(rec.height, height), cols = std::min(rec.width, width);
        for (int y = 0; y < rows; ++y)
            std::memcpy(fresh + size_t(y) * width, old + size_t(y) * rec.width, size_t(cols) * 4);
    }
    free_dib(rec);
    rec.dc = scratch.dc;
    rec.bitmap = scratch.bitmap;
    rec.bits = scratch.bits;
    rec.width = width;
    rec.height = height;
    rec.unpresented = scratch.unpresented;
    rec.default_font = scratch.default_font;
    rec.font_selected = 0;
}

void blit_to_window(const DrawableImpl& rec, const RECT& area) {
    HDC wdc = GetDC(rec.hwnd);
    if (!wdc) return;  // no DC to be had: skip this window
    ++g_presents;
    BitBlt(wdc, area.left, area.top, area.right - area.left, area.bottom - area.top, rec.dc, area.left, area.top,
           SRCCOPY);
    ReleaseDC(rec.hwnd, wdc);
}

void blit_to_window(const DrawableImpl& rec) { blit_to_window(rec, RECT{0, 0, rec.width, rec.height}); }

// Copies what changed since the last present: the area GDI drew into (its
// bounds accumulation) and the direct pixel writes. The toolkit flushes after
// every widget, so copying the whole buffer each time would cost a share of
// a core while idle; the screen still shows the buffer as of the last flush.
void present_changes(DrawableImpl& rec) {
    RECT drawn;
    if (GetBoundsRect(rec.dc, &drawn, DCB_RESET) & DCB_SET) {
        mark_written(rec, drawn.left, drawn.top, drawn.right, drawn.bottom);
    }
    RECT area = rec.unpresented;
    rec.unpresented = RECT{0, 0, 0, 0};
    if (area.left < area.right && area.top < area.bottom) blit_to_window(rec, area);
}

SIZE outer_size(int width, int height) {
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

void register_window_class() {
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // a repeat after reopening fails harmlessly
}

Visual default_visual() {
    Visual v;
    v.visualid = 0x21;
    v.c_class = TrueColor;
    v.red_mask = 0xff0000;
    v.green_mask = 0x00ff00;
    v.blue_mask = 0x0000ff;
    v.bits_per_rgb = 8;
    v.map_entries = 256;
    return v;
}

}  // namespace

extern "C" Display* XOpenDisplay(const char* /*display_name: there is one display*/) {
    Locked lock(display_mutex());
    if (g_display) return g_display;
    auto* dpy = new _XDisplay;
    dpy->visual = default_visual();
    auto root = std::make_unique<DrawableImpl>();
    root->is_root = true;
    // The root's buffer is never shown; drawing into it works as into a pixmap.
    if (make_dib(*root, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))) fill_buffer(*root, 0);
    append_drawable(std::move(root));
    register_window_class();
    g_display = dpy;  // set first: XCreateGC looks at the display's default GC
    dpy->default_gc = XCreateGC(dpy, 1, 0, nullptr);
    return dpy;
}

extern "C" int XCloseDisplay(Display* /*display*/) {
    Locked lock(display_mutex());
    for (auto& rec : g_drawables) {
        if (rec->hwnd) DestroyWindow(rec->hwnd);
        rec->hwnd = nullptr;
        free_dib(*rec);
    }
    g_drawables.clear();
    for (auto& entry : g_fonts) {
        DeleteObject(entry.second.hfont);
        std::free(entry.second.info);
    }
    g_fonts.clear();
    g_gcs.clear();
    delete g_display;
    g_display = nullptr;
    return 0;
}

extern "C" Status XInitThreads(void) { return 1; }  // the layer always locks

extern "C" int TNXDefaultScreen(Display*) { return 0; }
extern "C" Window TNXRootWindow(Display*, int) { return 1; }
extern "C" unsigned long TNXBlackPixel(Display*, int) { return 0x000000; }
extern "C" unsigned long TNXWhitePixel(Display*, int) { return 0xffffff; }
extern "C" int TNXDefaultDepth(Display*, int) { return 32; }
extern "C" Visual* TNXDefaultVisual(Display* display, int) { return display ? &display->visual : nullptr; }
extern "C" GC TNXDefaultGC(Display* display, int) { return display ? display->default_gc : nullptr; }
extern "C" Colormap TNXDefaultColormap(Display*, int) { return 1; }
extern "C" int TNXDisplayWidth(Display*, int) { return GetSystemMetrics(SM_CXSCREEN); }
extern "C" int TNXDisplayHeight(Display*, int) { return GetSystemMetrics(SM_CYSCREEN); }

extern "C" int XFlush(Display* /*display*/) {
    Locked lock(display_mutex());
    if (g_display) g_display->request++;
    for (auto& rec : g_drawables)
        if (rec->is_window && rec->mapped && rec->hwnd && rec->dc) present_changes(*rec);
    GdiFlush();
    return 0;
}

extern "C" unsigned long XNextRequest(Display* display) {
    return display ? ++display->request : 0;
}

extern "C" void XLockDisplay(Display*) { display_mutex().lock(); }

extern "C" int XUnlockDisplay(Display*) {
    display_mutex().unlock();
    return 0;
}

// partial: there are no extensions.
extern "C" Bool XQueryExtension(Display*, const char*, int* major, int* event, int* error) {
    for (int* out : {major, event, error})
        if (out) *out = 0;
    return False;
}

extern "C" int XFree(void* data) {
    std::free(data);
    return 1;
}

extern "C" Window XCreateSimpleWindow(Display* display, Window /*parent*/, int x, int y, unsigned int width,
                                      unsigned int height, unsigned int /*border_width*/,
                                      unsigned long /*border*/, unsigned long background) {
    Locked lock(display_mutex());
    if (!display) XOpenDisplay(nullptr);
    auto rec = std::make_unique<DrawableImpl>();
    rec->is_window = true;
    rec->background = background;
    if (!make_dib(*rec, int(width), int(height))) return 0;
    fill_buffer(*rec, background);
    SIZE outer = outer_size(int(width), int(height));
    rec->hwnd = CreateWindowExW(0, kClassName, L"Tansy", WS_OVERLAPPEDWINDOW, x, y, outer.cx, outer.cy,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!rec->hwnd) {
        free_dib(*rec);
        return 0;
    }
    HWND hwnd = rec->hwnd;
    Window id = append_drawable(std::move(rec));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(id));
    return id;
}

extern "C" int XMapWindow(Display*, Window w) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !rec->hwnd) return 0;
    rec->mapped = true;
    ShowWindow(rec->hwnd, SW_SHOW);
    UpdateWindow(rec->hwnd);  // a pending paint runs through wnd_proc now
    if (rec->is_window && rec->dc) blit_to_window(*rec);
    return 1;
}

extern "C" int XUnmapWindow(Display*, Window w) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !rec->hwnd) return 0;
    rec->mapped = false;
    ShowWindow(rec->hwnd, SW_HIDE);
    return 1;
}

// The record stays as an off-screen drawable with its id and buffer.
extern "C" int XDestroyWindow(Display*, Window w) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec) return 0;
    HWND hwnd = rec->hwnd;
    rec->hwnd = nullptr;
    rec->mapped = false;
    if (hwnd) DestroyWindow(hwnd);
    return 1;
}

extern "C" int XStoreName(Display*, Window w, const char* window_name) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (rec && rec->hwnd) SetWindowTextW(rec->hwnd, widen(window_name).c_str());
    return 1;
}

// partial: PointerMotionHintMask is kept in the mask and changes nothing:
// every pointer movement still gives a MotionNotify, with is_hint 0, so a
// client that asks for hints and calls XQueryPointer sees the same motion.
extern "C" int XSelectInput(Display*, Window w, long event_mask) {
    Locked lock(display_mutex());
    if (DrawableImpl* rec = find_drawable(w)) rec->event_mask = event_mask;
    return 1;
}

// partial: only the first protocol is kept; it answers every close request.
extern "C" Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (rec && protocols && count > 0) rec->protocol = protocols[0];
    return 1;
}


// ---- Window manager properties ----------------------------------------------
// A Win32 window has no property list and no window manager reads one; the
// title comes from XStoreName and the place and size from XCreateSimpleWindow.
// Only the icon has a Win32 counterpart (WM_SETICON).

// partial: the layer has no child windows, so none is made and None is
// returned; a caller then keeps to its top-level window (the main window
// asks for every motion itself instead of leaving the graph's to a child).
extern "C" Window XCreateWindow(Display*, Window, int, int, unsigned int, unsigned int, unsigned int, int,
                                unsigned int, Visual*, unsigned long, XSetWindowAttributes*) {
    return 0;
}

// partial: size hints are not passed on to the window.
extern "C" void XSetWMNormalHints(Display*, Window, XSizeHints*) {}

// partial: the input and state hints are not kept; a window takes the
// keyboard when activated and XMapWindow shows it in its normal state.
extern "C" int XSetWMHints(Display*, Window, XWMHints*) { return 1; }

// partial: the class hint is not kept; every window has the class "TansyXWin32".
extern "C" int XSetClassHint(Display*, Window, XClassHint*) { return 1; }

namespace {

// One square image of _NET_WM_ICON as a Win32 icon: the 0xAARRGGBB words are
// exactly a top-down 32-bit DIB's B, G, R, A bytes; the colour bitmap's alpha
// decides what is shown, so the mask stays all zero.
HICON icon_from_argb(int size, const unsigned long* argb) {
    void* bits = nullptr;
    HBITMAP colour = create_top_down_dib(size, size, &bits);
    if (!colour) return nullptr;
    uint32_t* out = static_cast<uint32_t*>(bits);
    for (int i = 0; i < size * size; ++i) out[i] = uint32_t(argb[i]);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO icon = {TRUE, 0, 0, mask, colour};
    HICON result = CreateIconIndirect(&icon);
    DeleteObject(mask);
    DeleteObject(colour);
    return result;
}

// The image of `size` pixels among _NET_WM_ICON's blocks (width, height,
// pixels), else the first square one; null when there is none.
const unsigned long* find_icon(const unsigned long* data, int count, int size, int* found_size) {
    const unsigned long* first = nullptr;
    for (long i = 0; i + 2 <= count;) {
        const unsigned long w = data[i], h = data[i + 1];
        if (w == 0 || w > 1024 || h != w || i + 2 + long(w * h) > count) break;
        if (!first) {
            first = data + i;
            *found_size = int(w);
        }
        if (int(w) == size) {
            *found_size = size;
            return data + i + 2;
        }
        i += 2 + long(w * h);
    }
    return first ? first + 2 : nullptr;
}

// Gives the window the small and the big icon of the system's sizes. The
// icons the window held before are ours (the class has none): destroyed.
void set_window_icons(HWND hwnd, const unsigned long* data, int count) {
    const WPARAM kinds[2] = {ICON_SMALL, ICON_BIG};
    const int sizes[2] = {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CXICON)};
    for (int k = 0; k < 2; ++k) {
        int size = 0;
        const unsigned long* argb = find_icon(data, count, sizes[k], &size);
        HICON icon = argb ? icon_from_argb(size, argb) : nullptr;
        if (!icon) continue;
        HICON old = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, kinds[k], reinterpret_cast<LPARAM>(icon)));
        if (old) DestroyIcon(old);
    }
}

}  // namespace

// partial: properties are not kept, so none can be read back. _NET_WM_ICON
// (format 32, replacing) becomes the window's small and big icon; every other
// property, a fullscreen state included, does nothing.
extern "C" int XChangeProperty(Display*, Window w, Atom property, Atom, int format, int mode,
                               const unsigned char* data, int nelements) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    auto name = g_atom_names.find(property);
    if (!rec || !rec->hwnd || !data || format != 32 || mode != PropModeReplace || name == g_atom_names.end() ||
        name->second != "_NET_WM_ICON")
        return 1;
    set_window_icons(rec->hwnd, reinterpret_cast<const unsigned long*>(data), nelements);
    return 1;
}

// partial: members beyond position, size, depth, visual, root, colormap, map
// state and event masks are 0.
extern "C" Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* out) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !out) return 0;
    std::memset(out, 0, sizeof *out);
    RECT outer = {0, 0, 0, 0};
    if (rec->hwnd) GetWindowRect(rec->hwnd, &outer);
    out->x = outer.left;
    out->y = outer.top;
    out->width = rec->width;
    out->height = rec->height;
    out->depth = int(rec->depth);
    out->visual = g_display ? &g_display->visual : (display ? &display->visual : nullptr);
    out->root = 1;
    out->colormap = 1;
    out->map_state = rec->mapped ? IsViewable : IsUnmapped;
    out->all_event_masks = rec->event_mask;
    out->your_event_mask = rec->event_mask;
    return 1;
}

extern "C" Status XGetGeometry(Display*, Drawable d, Window* root, int* x, int* y, unsigned int* width,
                               unsigned int* height, unsigned int* border_width, unsigned int* depth) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(d);
    if (!rec) return 0;
    if (root) *root = 1;
    if (x) *x = 0;
    if (y) *y = 0;
    if (width) *width = unsigned(rec->width);
    if (height) *height = unsigned(rec->height);
    if (border_width) *border_width = 0;
    if (depth) *depth = rec->depth;
    return 1;
}

namespace {
unsigned state_mask();
}  // namespace

// The pointer's screen position and its position relative to the window's
// client area (the root's own position for the root), and the modifier and
// button state. There are no child windows: child is None. False, with the
// outputs 0, for an id that names no window.
extern "C" Bool XQueryPointer(Display*, Window w, Window* root_return, Window* child_return, int* root_x_return,
                              int* root_y_return, int* win_x_return, int* win_y_return, unsigned int* mask_return) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    bool known = rec && (rec->hwnd || rec->is_root);
    POINT screen = {0, 0};
    if (known) GetCursorPos(&screen);
    POINT client = screen;
    if (known && rec->hwnd) ScreenToClient(rec->hwnd, &client);
    auto put = [](auto* out, auto value) {
        if (out) *out = value;
    };
    put(root_return, Window(known ? 1 : 0));
    put(child_return, Window(None));
    put(root_x_return, int(screen.x));
    put(root_y_return, int(screen.y));
    put(win_x_return, int(client.x));
    put(win_y_return, int(client.y));
    put(mask_return, known ? state_mask() : 0u);
    return known ? True : False;
}

extern "C" int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !rec->hwnd) return 0;
    SIZE outer = outer_size(int(width), int(height));
    SetWindowPos(rec->hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE);
    resize_dib(*rec, int(width), int(height));  // usually WM_SIZE has done it already
    return 1;
}

extern "C" int XMoveWindow(Display*, Window w, int x, int y) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (rec && rec->hwnd) SetWindowPos(rec->hwnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    return 1;
}

extern "C" int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                                 unsigned int height) {
    Locked lock(display_mutex());
    XMoveWindow(display, w, x, y);
    return XResizeWindow(display, w, width, height);
}

extern "C" int XRaiseWindow(Display*, Window w) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (rec && rec->hwnd) {
        SetWindowPos(rec->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(rec->hwnd);
    }
    return 1;
}

extern "C" int XSetWindowBackground(Display*, Window w, unsigned long background_pixel) {
    Locked lock(display_mutex());
    if (DrawableImpl* rec = find_drawable(w)) rec->background = background_pixel;
    return 1;
}

extern "C" int XClearWindow(Display*, Window w) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !rec->bits) return 0;
    fill_buffer(*rec, rec->background);
    return 1;
}

// ============================================================================
// Events: the window procedure, the queue, pumping and retrieval; atoms
// ============================================================================

namespace {

// Stamps the event with the next serial and appends it to the queue; without
// a display the event is dropped (its serial is still used).
void enqueue(XEvent ev) {
    ev.xany.serial = ++g_serial;
    ev.xany.send_event = False;
    ev.xany.display = g_display;
    if (g_display) g_display->queue.push_back(ev);
}

unsigned state_mask() {
    auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    unsigned state = 0;
    if (down(VK_SHIFT)) state |= ShiftMask;
    if (GetKeyState(VK_CAPITAL) & 1) state |= LockMask;
    if (down(VK_CONTROL)) state |= ControlMask;
    if (down(VK_MENU)) state |= Mod1Mask;
    if (down(VK_LBUTTON)) state |= Button1Mask;
    if (down(VK_MBUTTON)) state |= Button2Mask;
    if (down(VK_RBUTTON)) state |= Button3Mask;
    return state;
}

Atom intern(const char* name) { return XInternAtom(g_display, name, False); }

// The context a message handler needs: its window, the window's record (null
// for a window without one) and the id read from GWLP_USERDATA.
struct MsgContext {
    HWND hwnd;
    DrawableImpl* rec;
    Window id;
    WPARAM wparam;
    LPARAM lparam;
};

// The fields a key, button, motion and crossing event share: the window,
// the root, the time, the point in the window and the modifier state.
template <typename PointerFields>
void set_pointer_fields(PointerFields& e, const MsgContext& m, int x, int y) {
    e.window = m.id;
    e.root = 1;
    e.time = GetTickCount();
    e.x = x;
    e.y = y;
    e.state = state_mask();
    e.same_screen = True;
}

XEvent pointer_event(const MsgContext& m, int type, int x, int y) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    set_pointer_fields(ev.xbutton, m, x, y);
    return ev;
}

// A button or motion event at lParam's client point; x_root/y_root on screen.
XEvent client_point_event(const MsgContext& m, int type) {
    POINT p = {short(LOWORD(m.lparam)), short(HIWORD(m.lparam))};
    XEvent ev = pointer_event(m, type, p.x, p.y);
    ClientToScreen(m.hwnd, &p);
    ev.xbutton.x_root = p.x;
    ev.xbutton.y_root = p.y;
    return ev;
}

LRESULT on_size(const MsgContext& m) {
    int w = LOWORD(m.lparam), h = HIWORD(m.lparam);
    DrawableImpl* rec = m.rec;
    if (!rec || w == 0 || h == 0 || (w == rec->width && h == rec->height)) return 0;
    resize_dib(*rec, w, h);
    if (rec->event_mask & StructureNotifyMask) {
        XEvent ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = ConfigureNotify;
        ev.xconfigure.event = ev.xconfigure.window = m.id;
        ev.xconfigure.width = w;
        ev.xconfigure.height = h;
        enqueue(ev);
    }
    return 0;
}

// Every paint copies the whole buffer, whatever the paint rectangle.
LRESULT on_paint(const MsgContext& m) {
    PAINTSTRUCT ps;
    HDC pdc = BeginPaint(m.hwnd, &ps);
    DrawableImpl* rec = m.rec;
    if (rec && rec->dc) {
        BitBlt(pdc, 0, 0, rec->width, rec->height, rec->dc, 0, 0, SRCCOPY);
        ++g_presents;
    }
    EndPaint(m.hwnd, &ps);
    if (rec && (rec->event_mask & ExposureMask)) {
        XEvent ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = Expose;
        ev.xexpose.window = m.id;
        ev.xexpose.x = ps.rcPaint.left;
        ev.xexpose.y = ps.rcPaint.top;
        ev.xexpose.width = std::max(0L, ps.rcPaint.right - ps.rcPaint.left);
        ev.xexpose.height = std::max(0L, ps.rcPaint.bottom - ps.rcPaint.top);
        enqueue(ev);
    }
    return 0;
}

XEvent delete_request(Window id, Atom protocol) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = intern("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(protocol ? protocol : intern("WM_DELETE_WINDOW"));
    return ev;
}

// The window stays: closing is the application's decision.
LRESULT on_close(const MsgContext& m) {
    XEvent ev = delete_request(m.id, m.rec ? m.rec->protocol : 0);
    ev.xclient.data.l[1] = long(GetTickCount());
    enqueue(ev);
    return 0;
}

KeySym keysym_for_vk(unsigned vk, LPARAM lparam);
void record_key_text(unsigned vk, LPARAM lparam, bool press, KeySym sym);

LRESULT on_key(const MsgContext& m, UINT msg, bool press) {
    unsigned vk = unsigned(m.wparam);
    KeySym sym = keysym_for_vk(vk, m.lparam);
    if (sym == NoSymbol) return DefWindowProcW(m.hwnd, msg, m.wparam, m.lparam);
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(m.hwnd, &p);
    XEvent ev = pointer_event(m, press ? KeyPress : KeyRelease, p.x, p.y);
    ev.xkey.x_root = ev.xkey.y_root = 0;
    ev.xkey.keycode = vk;
    enqueue(ev);
    record_key_text(vk, m.lparam, press, sym);
    return 0;
}

LRESULT on_motion(const MsgContext& m) {
    enqueue(client_point_event(m, MotionNotify));
    // Asks for WM_MOUSELEAVE when the pointer leaves the client area; the
    // request ends with that message, so every motion renews it.
    if (m.rec && (m.rec->event_mask & LeaveWindowMask)) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, m.hwnd, 0};
        TrackMouseEvent(&track);
    }
    return 0;
}

// The pointer left the client area: LeaveNotify at the last known point.
// The keyboard focus is never an ancestor of a top-level window here, so
// `focus` is False.
LRESULT on_mouse_leave(const MsgContext& m) {
    if (!m.rec || !(m.rec->event_mask & LeaveWindowMask)) return 0;
    POINT p;
    GetCursorPos(&p);
    POINT client = p;
    ScreenToClient(m.hwnd, &client);
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = LeaveNotify;
    set_pointer_fields(ev.xcrossing, m, client.x, client.y);
    ev.xcrossing.x_root = p.x;
    ev.xcrossing.y_root = p.y;
    ev.xcrossing.mode = NotifyNormal;
    ev.xcrossing.detail = NotifyAncestor;
    ev.xcrossing.focus = False;
    enqueue(ev);
    return 0;
}

// The window got (FocusIn) or lost (FocusOut) the keyboard focus.
LRESULT on_focus(const MsgContext& m, bool in) {
    if (!m.rec || !(m.rec->event_mask & FocusChangeMask)) return 0;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = in ? FocusIn : FocusOut;
    ev.xfocus.window = m.id;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    enqueue(ev);
    return 0;
}

LRESULT on_button_down(const MsgContext& m, unsigned button) {
    SetCapture(m.hwnd);
    XEvent ev = client_point_event(m, ButtonPress);
    ev.xbutton.button = button;
    enqueue(ev);
    return 0;
}

LRESULT on_button_up(const MsgContext& m, unsigned button) {
    if ((m.wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ReleaseCapture();
    XEvent ev = client_point_event(m, ButtonRelease);
    ev.xbutton.button = button;
    enqueue(ev);
    return 0;
}

// One press/release pair of button 4 (up) or 5 (down) per 120 units of delta;
// deltas below 240 in size count as one click.
LRESULT on_wheel(const MsgContext& m) {
    int delta = short(HIWORD(m.wparam));
    int size = std::abs(delta);
    int clicks = size > 239 ? size / 120 : 1;
    POINT p = {short(LOWORD(m.lparam)), short(HIWORD(m.lparam))};
    ScreenToClient(m.hwnd, &p);
    XEvent ev = pointer_event(m, ButtonPress, p.x, p.y);
    ev.xbutton.button = delta > 0 ? Button4 : Button5;
    for (int i = 0; i < clicks; ++i) {
        ev.type = ButtonPress;
        enqueue(ev);
        ev.type = ButtonRelease;
        enqueue(ev);
    }
    return 0;
}

LRESULT pass_on(const MsgContext& m, UINT msg) { return DefWindowProcW(m.hwnd, msg, m.wparam, m.lparam); }

// Win32 message to X event: one row per message the layer answers itself.
struct MessageRow {
    UINT msg;
    LRESULT (*handle)(const MsgContext&, UINT);
};
const MessageRow kMessageTable[] = {
    {WM_DESTROY, [](const MsgContext&, UINT) -> LRESULT { return 0; }},
    {WM_SIZE, [](const MsgContext& m, UINT) { return on_size(m); }},
    {WM_PAINT, [](const MsgContext& m, UINT) { return on_paint(m); }},
    {WM_CLOSE, [](const MsgContext& m, UINT) { return on_close(m); }},
    {WM_KEYDOWN, [](const MsgContext& m, UINT msg) { return on_key(m, msg, true); }},
    {WM_SYSKEYDOWN, [](const MsgContext& m, UINT msg) { return on_key(m, msg, true); }},  // Alt+F4 too
    {WM_KEYUP, [](const MsgContext& m, UINT msg) { return on_key(m, msg, false); }},
    {WM_SYSKEYUP, [](const MsgContext& m, UINT msg) { return on_key(m, msg, false); }},
    {WM_MOUSEMOVE, [](const MsgContext& m, UINT) { return on_motion(m); }},
    {WM_LBUTTONDOWN, [](const MsgContext& m, UINT) { return on_button_down(m, Button1); }},
    {WM_MBUTTONDOWN, [](const MsgContext& m, UINT) { return on_button_down(m, Button2); }},
    {WM_RBUTTONDOWN, [](const MsgContext& m, UINT) { return on_button_down(m, Button3); }},
    {WM_LBUTTONUP, [](const MsgContext& m, UINT) { return on_button_up(m, Button1); }},
    {WM_MBUTTONUP, [](const MsgContext& m, UINT) { return on_button_up(m, Button2); }},
    {WM_RBUTTONUP, [](const MsgContext& m, UINT) { return on_button_up(m, Button3); }},
    // The second press of a double click yields no ButtonPress; its release does.
    {WM_LBUTTONDBLCLK, pass_on},
    {WM_MBUTTONDBLCLK, pass_on},
    {WM_RBUTTONDBLCLK, pass_on},
    {WM_MOUSEWHEEL, [](const MsgContext& m, UINT) { return on_wheel(m); }},
    {WM_MOUSELEAVE, [](const MsgContext& m, UINT) { return on_mouse_leave(m); }},
    {WM_SETFOCUS, [](const MsgContext& m, UINT) { return on_focus(m, true); }},
    {WM_KILLFOCUS, [](const MsgContext& m, UINT) { return on_focus(m, false); }},
};
static_assert(sizeof kMessageTable / sizeof kMessageTable[0] == 22, "one row per handled message");

// Runs on the thread that created the window, mostly inside a locked call
// (DispatchMessageW in pump_messages, or a Win32 call that sends messages).
// The system may also call it from inside an unlocked wait: a message sent
// by another thread, or under Wine the window driver's own event handling,
// which turns a resize from outside into WM_SIZE there. Taking the lock here
// (free when the thread holds it already) makes such a run wait for a thread
// that holds XLockDisplay instead of resizing buffers and queueing events
// under its hands.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Locked lock(display_mutex());
    Window id = Window(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    DrawableImpl* rec = find_drawable(id);
    MsgContext m = {hwnd, rec, id, wparam, lparam};
    for (const MessageRow& row : kMessageTable)
        if (row.msg == msg) return row.handle(m, msg);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Drains the calling thread's message queue; the lock is held.
void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            enqueue(delete_request(0, 0));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

long mask_of_event_type(int type) {
    switch (type) {
        case KeyPress: return KeyPressMask;
        case KeyRelease: return KeyReleaseMask;
        case ButtonPress: return ButtonPressMask;
        case ButtonRelease: return ButtonReleaseMask;
        case MotionNotify: return PointerMotionMask;
        case Expose: return ExposureMask;
        case ConfigureNotify: return StructureNotifyMask;
        case EnterNotify: return EnterWindowMask;
        case LeaveNotify: return LeaveWindowMask;
        case FocusIn:
        case FocusOut: return FocusChangeMask;
        default: return 0;  // never selected by a mask, ClientMessage included
    }
}

template <typename Match>
Bool take_first(XEvent* out, Match match) {
    Locked lock(display_mutex());
    pump_messages();
    if (!g_display) return False;
    auto& q = g_display->queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!match(*it)) continue;
        if (out) *out = *it;
        q.erase(it);
        return True;
    }
    return False;
}

}  // namespace

extern "C" int XPending(Display*) {
    Locked lock(display_mutex());
    pump_messages();
    return g_display ? int(g_display->queue.size()) : 0;
}

extern "C" int XNextEvent(Display*, XEvent* event_return) {
    for (;;) {
        {
            Locked lock(display_mutex());
            pump_messages();
            if (g_display && !g_display->queue.empty()) {
                if (event_return) *event_return = g_display->queue.front();
                g_display->queue.pop_front();
                return 0;
            }
        }
        // Without the lock, so other threads can draw meanwhile. Unlike
        // WaitMessage, this wait dispatches no sent message itself: those
        // run in the next pump, under the lock.
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

extern "C" int XPeekEvent(Display* display, XEvent* event_return) {
    XEvent ev;
    XNextEvent(display, &ev);
    Locked lock(display_mutex());
    if (g_display) g_display->queue.push_front(ev);
    if (event_return) *event_return = ev;
    return 0;
}

extern "C" Bool XCheckTypedEvent(Display*, int event_type, XEvent* event_return) {
    return take_first(event_return, [event_type](const XEvent& ev) { return ev.type == event_type; });
}

extern "C" Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event_return) {
    return take_first(event_return,
                      [event_mask](const XEvent& ev) { return (mask_of_event_type(ev.type) & event_mask) != 0; });
}

// The main loop's idle wait (the display has no descriptor to select on):
// sleeps until a message reaches this thread's queue or `usec` passes.
// 0 on timeout, 1 when input is there, -1 when the wait failed.
extern "C" int tn_win32_wait_input(long usec) {
    DWORD ms = usec <= 0 ? 0 : DWORD((usec + 999) / 1000);
    DWORD got = MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (got == WAIT_TIMEOUT) return 0;
    return got == WAIT_OBJECT_0 ? 1 : -1;
}

extern "C" int XSync(Display* display, Bool discard) {
    {
        Locked lock(display_mutex());
        pump_messages();
        if (discard && g_display) g_display->queue.clear();
    }
    return XFlush(display);
}

// A null name names no atom (None) instead of crashing the caller.
extern "C" Atom XInternAtom(Display*, const char* atom_name, Bool only_if_exists) {
    if (!atom_name) return None;
    Locked lock(display_mutex());
    auto found = g_atoms.find(atom_name);
    if (found != g_atoms.end()) return found->second;
    if (only_if_exists) return None;
    Atom atom = g_next_atom++;
    g_atoms[atom_name] = atom;
    g_atom_names[atom] = atom_name;
    return atom;
}

extern "C" char* XGetAtomName(Display*, Atom atom) {
    Locked lock(display_mutex());
    auto found = g_atom_names.find(atom);
    if (found == g_atom_names.end()) return nullptr;
    char* copy = static_cast<char*>(std::malloc(found->second.size() + 1));  // released with XFree
    if (copy) std::memcpy(copy, found->second.c_str(), found->second.size() + 1);
    return copy;
}

// ============================================================================
// GCs and drawing
// ============================================================================

namespace {

// X raster function to ROP2; functions without a row draw as GXcopy.
struct RopRow {
    int function;
    int rop2;
};
const RopRow kRopTable[] = {
    {GXxor, R2_XORPEN},
    {GXinvert, R2_NOT},
    {GXclear, R2_BLACK},
    {GXset, R2_WHITE},
    {GXnoop, R2_NOP},
};
static_assert(sizeof kRopTable / sizeof kRopTable[0] == 5, "one row per translated raster function");

int rop2_for(int function) {
    for (const RopRow& row : kRopTable)
        if (row.function == function) return row.rop2;
    return R2_COPYPEN;
}

HPEN make_pen(const _XGC& gc, COLORREF colour) {
    DWORD style = (gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash) ? PS_DASH : PS_SOLID;
    style |= gc.cap_style == CapRound ? PS_ENDCAP_ROUND : gc.cap_style == CapProjecting ? PS_ENDCAP_SQUARE
                                                                                         : PS_ENDCAP_FLAT;
    style |= gc.join_style == JoinRound ? PS_JOIN_ROUND : gc.join_style == JoinBevel ? PS_JOIN_BEVEL
                                                                                       : PS_JOIN_MITER;
    int width = std::max(gc.line_width, 1);
    if (width == 1 && style == (PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER)) return CreatePen(PS_SOLID, 1, colour);
    LOGBRUSH brush = {BS_SOLID, colour, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | style, DWORD(width), &brush, 0, nullptr);
    return pen ? pen : CreatePen(PS_SOLID, width, colour);
}

// The clip region of a mask pixmap: one rectangle per run of non-zero pixels.
HRGN region_from_mask(DrawableImpl& mask, int ox, int oy) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const uint32_t* bits = direct_pixels(mask);
    for (int y = 0; y < mask.height; ++y) {
        const uint32_t* row = bits + size_t(y) * mask.width;
        for (int x0 = 0; x0 < mask.width;) {
            if (!row[x0]) {
                ++x0;
                continue;
            }
            int x1 = x0;
            while (x1 < mask.width && row[x1]) ++x1;
            HRGN run = CreateRectRgn(x0 + ox, y + oy, x1 + ox, y + 1 + oy);
            CombineRgn(region, region, run, RGN_OR);
            DeleteObject(run);
            x0 = x1;
        }
    }
    return region;
}

HRGN region_from_rects(const _XGC& gc) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);  // an empty list hides everything
    for (const XRectangle& r : gc.clip_rects) {
        int x = r.x + gc.clip_x_origin, y = r.y + gc.clip_y_origin;
        HRGN part = CreateRectRgn(x, y, x + r.width, y + r.height);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
    return region;
}

HRGN clip_region(const _XGC& gc) {
    if (gc.clip_mask) {
        DrawableImpl* mask = find_drawable(gc.clip_mask);
        // An unknown or freed mask gives no clipping at all.
        return (mask && mask->bits) ? region_from_mask(*mask, gc.clip_x_origin, gc.clip_y_origin) : nullptr;
    }
    return gc.use_clip_rects ? region_from_rects(gc) : nullptr;
}

// What a drawing call paints with. Outlines take the GC's pen and no brush;
// area fills (arcs, polygons) take the brush and no pen, because in X their
// shape does not depend on the line width, while a GDI pen would widen the
// shape by its width; everything else takes both.
enum class Paint { pen_and_brush, pen_only, brush_only };

// A GC's state applied to a drawable's DC for one drawing call; the
// destructor puts the DC back as it was, on every path out of the call.
class Applied {
public:
    Applied(const DrawableImpl& rec, const _XGC& gc, Paint paint) : dc_(rec.dc) {
        COLORREF colour = to_colorref(gc.foreground);
        pen_owned_ = paint != Paint::brush_only;
        pen_ = pen_owned_ ? make_pen(gc, colour) : HPEN(GetStockObject(NULL_PEN));
        brush_owned_ = paint != Paint::pen_only;
        brush_ = brush_owned_ ? CreateSolidBrush(colour) : HBRUSH(GetStockObject(NULL_BRUSH));
        old_pen_ = SelectObject(dc_, pen_);
        old_brush_ = SelectObject(dc_, brush_);
        SetTextColor(dc_, colour);
        SetBkColor(dc_, to_colorref(gc.background));
        SetBkMode(dc_, TRANSPARENT);
        region_ = clip_region(gc);
        SelectClipRgn(dc_, region_);
        old_rop2_ = SetROP2(dc_, rop2_for(gc.function));
    }
    ~Applied() {
        SelectObject(dc_, old_pen_);
        SelectObject(dc_, old_brush_);
        SelectClipRgn(dc_, nullptr);
        SetROP2(dc_, old_rop2_);
        if (pen_owned_) DeleteObject(pen_);
        if (brush_owned_) DeleteObject(brush_);
        if (region_) DeleteObject(region_);
    }
    Applied(const Applied&) = delete;
    Applied& operator=(const Applied&) = delete;
    HBRUSH brush() const { return brush_; }

private:
    HDC dc_;
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
    bool pen_owned_ = false, brush_owned_ = false;
    HRGN region_ = nullptr;
    HGDIOBJ old_pen_ = nullptr, old_brush_ = nullptr;
    int old_rop2_ = R2_COPYPEN;
};

// Selects a GC's font (the DC's own font for none or an unknown one) into a
// drawable's DC for text and leaves it there: selecting a font costs more
// than a whole fill, so the DC keeps it until another font is asked for or
// the font is freed.
void select_font(DrawableImpl& rec, Font font) {
    auto found = g_fonts.find(font);
    Font want = (font && found != g_fonts.end()) ? font : 0;
    if (want == rec.font_selected) return;
    SelectObject(rec.dc, want ? HGDIOBJ(found->second.hfont) : rec.default_font);
    rec.font_selected = want;
}

GC resolve_gc(GC gc) { return gc ? gc : (g_display ? g_display->default_gc : nullptr); }

// A GC that copies without clipping fills straight into the buffer: the
// same pixels as GDI's fill, without creating and selecting a pen and a
// brush around each of the many small fills of a frame.
bool fills_directly(const _XGC& gc) { return gc.function == GXcopy && !gc.clip_mask && !gc.use_clip_rects; }

// Sets the pixels of each rectangle inside the buffer to `pixel`.
void fill_directly(DrawableImpl& rec, const RECT* rects, size_t count, unsigned long pixel) {
    uint32_t* bits = direct_pixels(rec);
    for (size_t i = 0; i < count; ++i) {
        LONG x0 = std::max(rects[i].left, 0L), x1 = std::min(rects[i].right, LONG(rec.width));
        LONG y0 = std::max(rects[i].top, 0L), y1 = std::min(rects[i].bottom, LONG(rec.height));
        if (x0 >= x1 || y0 >= y1) continue;
        uint32_t* first = bits + size_t(y0) * rec.width + x0;
        std::fill(first, first + (x1 - x0), uint32_t(pixel & 0xffffff));
        for (LONG row = y0 + 1; row < y1; ++row)  // the runtime's copy is quicker than a fill loop
            std::memcpy(bits + size_t(row) * rec.width + x0, first, size_t(x1 - x0) * 4);
        mark_written(rec, int(x0), int(y0), int(x1), int(y1));
    }
}

// The drawable and GC of a fill that can go straight into the buffer, or
// null when it must go through GDI.
DrawableImpl* direct_fill_target(Drawable d, GC gc, GC& use) {
    DrawableImpl* rec = find_drawable(d);
    use = resolve_gc(gc);
    return (rec && rec->bits && use && fills_directly(*use)) ? rec : nullptr;
}

// A rectangle from X's signed position and unsigned size, held inside the
// LONG range (the buffer clips it further).
RECT clamped_rect(int x, int y, unsigned width, unsigned height) {
    auto far_edge = [](int from, unsigned size) { return LONG(std::min<int64_t>(int64_t(from) + size, INT32_MAX)); };
    return RECT{x, y, far_edge(x, width), far_edge(y, height)};
}

// The frame of every single-item drawing call: lock, resolve drawable and GC,
// apply the GC, draw, restore. 0 when there is nothing to draw into or with.
template <typename Draw>
int draw_with(Drawable d, GC gc, Paint paint, Draw draw) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(d);
    GC use = resolve_gc(gc);
    if (!rec || !rec->dc || !use) return 0;
    Applied applied(*rec, *use, paint);
    draw(rec->dc, to_colorref(use->foreground), *use, applied);
    return 1;
}

std::vector<POINT> absolute_points(const XPoint* points, int npoints, int mode) {
    std::vector<POINT> out(size_t(std::max(npoints, 0)));
    for (int i = 0; i < npoints; ++i) {
        out[i] = POINT{points[i].x, points[i].y};
        if (mode == CoordModePrevious && i > 0) {
            out[i].x += out[i - 1].x;
            out[i].y += out[i - 1].y;
        }
    }
    return out;
}

// Start and end points of an X arc on its ellipse, for GDI's Arc/Pie/Chord.
void arc_points(int x, int y, unsigned width, unsigned height, int angle1, int angle2, POINT& start,
                POINT& end) {
    const double kPi = 3.14159265358979323846;
    double rx = width * 0.5, ry = height * 0.5, cx = x + rx, cy = y + ry;
    double a1 = angle1 * (1.0 / 64) * kPi / 180;
    double a2 = (angle1 + angle2) * (1.0 / 64) * kPi / 180;
    start = POINT{LONG(std::lround(cx + rx * std::cos(a1))), LONG(std::lround(cy - ry * std::sin(a1)))};
    end = POINT{LONG(std::lround(cx + rx * std::cos(a2))), LONG(std::lround(cy - ry * std::sin(a2)))};
    if (end.x == start.x && end.y == start.y && angle2 != 0) end.x += 1;  // not a full ellipse
    if (angle2 < 0) std::swap(start, end);
}

// An elliptical arc outline through GDI's Arc, or a full ellipse.
void draw_arc_outline(HDC dc, int x, int y, unsigned width, unsigned height, int angle1, int angle2) {
    int right = x + int(width) + 1, bottom = y + int(height) + 1;
    if (std::abs(angle2) >= 360 * 64) {
        Ellipse(dc, x, y, right, bottom);
        return;
    }
    POINT s, e;
    arc_points(x, y, width, height, angle1, angle2, s, e);
    Arc(dc, x, y, right, bottom, s.x, s.y, e.x, e.y);
}

// The pixels of a filled arc, by X's rule: pixel (i, j) is the point (i, j),
// inside when it lies inside the ellipse inscribed in (x, y)-(x + w, y + h)
// and in the pie slice or on the arc's side of the chord. A point on the
// boundary counts when the inside lies just to its right, or just below it
// where the boundary runs horizontally (as if the point were moved right by
// a tiny e and down by e * e). GDI's Pie and Chord rasterise differently and
// would widen the shape by the pen, so the arc is filled as a region of
// spans. Coordinates are doubled to keep the ellipse test exact in integers.
class ArcFill {
public:
    ArcFill(int x, int y, unsigned width, unsigned height, int angle1, int angle2, bool pie)
        : x_(x), y_(y), w_(int64_t(width)), h_(int64_t(height)), pie_(pie) {
        full_ = std::abs(angle2) >= 360 * 64;
        empty_ = angle2 == 0 || width == 0 || height == 0;
        if (full_ || empty_) return;
        int from = angle2 < 0 ? angle1 + angle2 : angle1, extent = std::abs(angle2);
        start_ = on_ellipse(from);
        end_ = on_ellipse(from + extent);
        wide_ = extent > 180 * 64;
        Vec mid = on_ellipse(from + extent / 2);
        arc_side_ = side(start_, end_, mid) > 0;
    }

    // Appends the spans of every row as rectangles.
    void spans(std::vector<RECT>& out) const {
        if (empty_) return;
        for (int j = 0; j <= int(h_); ++j) {
            int run = -1;
            for (int i = 0; i <= int(w_) + 1; ++i) {
                bool in = i <= int(w_) && inside(i, j);
                if (in && run < 0) run = i;
                if (!in && run >= 0) {
                    out.push_back(RECT{x_ + run, y_ + j, x_ + i, y_ + j + 1});
                    run = -1;
                }
            }
        }
    }

private:
    // A point relative to the centre, in doubled pixel units.
    struct Vec {
        double x, y;
    };

    // The point of the ellipse at an angle in 1/64 degree (y grows down);
    // the quarter angles are exact, so that slices meet the axes exactly.
    Vec on_ellipse(int angle) const {
        int a = ((angle % 23040) + 23040) % 23040;
        double c, s;
        if (a % 5760 == 0) {
            const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            c = cs[a / 5760][0];
            s = cs[a / 5760][1];
        } else {
            const double kPi = 3.14159265358979323846;
            double r = a * (1.0 / 64) * kPi / 180;
            c = std::cos(r);
            s = std::sin(r);
        }
        return Vec{double(w_) * c, -double(h_) * s};
    }

    // Which side of the line a -> b the point p lies on, with the tie rule:
    // a point on the line counts as moved right by e and down by e * e. A
    // cross product within rounding of 0 is a point on the line: cos and
    // sin of 45 degrees differ in their last bit, yet the diagonal's pixels
    // lie exactly on it.
    static double side(Vec a, Vec b, Vec p) {
        double dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
        double cross = dx * py - dy * px;
        double scale = (std::fabs(dx) + std::fabs(dy)) * (std::fabs(px) + std::fabs(py));
        if (std::fabs(cross) > 1e-9 * scale) return cross;
        return dy != 0 ? -dy : dx;
    }

    bool in_ellipse(int64_t u, int64_t v) const {
        int64_t f = u * u * h_ * h_ + v * v * w_ * w_, r = w_ * w_ * h_ * h_;
        if (f != r) return f < r;
        return u != 0 ? u < 0 : v < 0;  // the inside lies to the right, or below
    }

    bool inside(int i, int j) const {
        int64_t u = 2 * int64_t(i) - w_, v = 2 * int64_t(j) - h_;
        if (!in_ellipse(u, v)) return false;
        if (full_) return true;
        Vec p{double(u), double(v)};
        if (!pie_) return (side(start_, end_, p) > 0) == arc_side_;
        Vec centre{0, 0};
        // Counter-clockwise on the screen is clockwise in y-down coordinates.
        bool after_start = side(centre, start_, p) < 0, before_end = side(centre, end_, p) > 0;
        return wide_ ? (after_start || before_end) : (after_start && before_end);
    }

    int x_, y_;
    int64_t w_, h_;
    bool pie_, full_ = false, empty_ = false, wide_ = false, arc_side_ = true;
    Vec start_{0, 0}, end_{0, 0};
};

std::vector<RECT> arc_spans(int x, int y, unsigned width, unsigned height, int angle1, int angle2, bool pie) {
    std::vector<RECT> rects;
    ArcFill(x, y, width, height, angle1, angle2, pie).spans(rects);
    return rects;
}

// Paints the spans of a filled arc with the DC's brush, raster operation and clip.
void paint_spans(HDC dc, const std::vector<RECT>& rects, int x, int y, unsigned width, unsigned height) {
    if (rects.empty()) return;
    std::vector<char> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = DWORD(rects.size());
    header->nRgnSize = DWORD(rects.size() * sizeof(RECT));
    header->rcBound = RECT{x, y, x + int(width) + 1, y + int(height) + 1};
    std::memcpy(data.data() + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    HRGN region = ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
    if (!region) return;
    PaintRgn(dc, region);
    DeleteObject(region);
}

}  // namespace

extern "C" GC XCreateGC(Display* display, Drawable, unsigned long valuemask, XGCValues* values) {
    Locked lock(display_mutex());
    g_gcs.push_back(std::make_unique<_XGC>());
    GC gc = g_gcs.back().get();
    if (values && valuemask) XChangeGC(display, gc, valuemask, values);
    return gc;
}

// partial: plane mask, fill style and rule, tiles, stipples, subwindow mode,
// graphics exposures and dashes are accepted and ignored.
extern "C" int XChangeGC(Display*, GC gc, unsigned long valuemask, XGCValues* values) {
    if (!gc || !values) return 0;
    Locked lock(display_mutex());
    if (valuemask & GCFunction) gc->function = values->function;
    if (valuemask & GCForeground) gc->foreground = values->foreground;
    if (valuemask & GCBackground) gc->background = values->background;
    if (valuemask & GCLineWidth) gc->line_width = values->line_width;
    if (valuemask & GCLineStyle) gc->line_style = values->line_style;
    if (valuemask & GCCapStyle) gc->cap_style = values->cap_style;
    if (valuemask & GCJoinStyle) gc->join_style = values->join_style;
    if (valuemask & GCFont) gc->font = values->font;
    if (valuemask & GCClipXOrigin) gc->clip_x_origin = values->clip_x_origin;
    if (valuemask & GCClipYOrigin) gc->clip_y_origin = values->clip_y_origin;
    if (valuemask & GCClipMask) {
        gc->clip_mask = values->clip_mask;
        gc->use_clip_rects = false;
    }
    if (valuemask & GCArcMode) gc->arc_mode = values->arc_mode;
    return 1;
}

extern "C" int XFreeGC(Display*, GC gc) {
    Locked lock(display_mutex());
    for (auto it = g_gcs.begin(); it != g_gcs.end(); ++it) {
        if (it->get() != gc) continue;
        if (g_display && g_display->default_gc == gc) g_display->default_gc = nullptr;
        g_gcs.erase(it);
        return 1;
    }
    return 0;
}

namespace {
template <typename Set>
int set_gc(GC gc, Set set) {
    if (!gc) return 0;
    Locked lock(display_mutex());
    set(*gc);
    return 1;
}
}  // namespace

extern "C" int XSetForeground(Display*, GC gc, unsigned long pixel) {
    return set_gc(gc, [=](_XGC& g) { g.foreground = pixel; });
}
extern "C" int XSetBackground(Display*, GC gc, unsigned long pixel) {
    return set_gc(gc, [=](_XGC& g) { g.background = pixel; });
}
extern "C" int XSetFont(Display*, GC gc, Font font) {
    return set_gc(gc, [=](_XGC& g) { g.font = font; });
}
extern "C" int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style,
                                  int join_style) {
    return set_gc(gc, [=](_XGC& g) {
        g.line_width = int(line_width);
        g.line_style = line_style;
        g.cap_style = cap_style;
        g.join_style = join_style;
    });
}
extern "C" int XSetFunction(Display*, GC gc, int function) {
    return set_gc(gc, [=](_XGC& g) { g.function = function; });
}
extern "C" int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
    return set_gc(gc, [=](_XGC& g) {
        g.clip_mask = pixmap;
        g.use_clip_rects = false;
    });
}
extern "C" int XSetClipOrigin(Display*, GC gc, int x, int y) {
    return set_gc(gc, [=](_XGC& g) {
        g.clip_x_origin = x;
        g.clip_y_origin = y;
    });
}
extern "C" int XSetClipRectangles(Display*, GC gc, int x, int y, XRectangle* rectangles, int n, int) {
    return set_gc(gc, [=](_XGC& g) {
        g.clip_x_origin = x;
        g.clip_y_origin = y;
        g.clip_rects.assign(rectangles, rectangles + ((rectangles && n > 0) ? n : 0));
        g.clip_mask = None;
        g.use_clip_rects = true;
    });
}

extern "C" Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height, unsigned int depth) {
    Locked lock(display_mutex());
    auto rec = std::make_unique<DrawableImpl>();
    rec->depth = depth;
    if (!make_dib(*rec, int(width), int(height))) return 0;
    fill_buffer(*rec, 0);
    return append_drawable(std::move(rec));
}

// Rows are padded to whole bytes, least significant bit first. Null data
// gives an all-zero bitmap rather than a read through a null pointer.
extern "C" Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                                        unsigned int height) {
    Locked lock(display_mutex());
    Pixmap id = XCreatePixmap(display, d, width, height, 1);
    DrawableImpl* rec = find_drawable(id);
    if (!rec || !data) return id;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t stride = (width + 7) / 8;
    uint32_t* bits = direct_pixels(*rec);
    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c < width; ++c)
            bits[size_t(r) * width + c] = (bytes[r * stride + c / 8] >> (c % 8)) & 1;
    return id;
}

extern "C" int XFreePixmap(Display*, Pixmap pixmap) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(pixmap);
    if (!rec || rec->is_window || rec->is_root) return 0;
    free_dib(*rec);  // the id stays allocated and dead
    return 1;
}

extern "C" int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
    return draw_with(d, gc, Paint::pen_and_brush, [=](HDC dc, COLORREF c, const _XGC&, const Applied&) { SetPixelV(dc, x, y, c); });
}

extern "C" int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
    std::vector<POINT> abs = points ? absolute_points(points, npoints, mode) : std::vector<POINT>();
    for (const POINT& p : abs) XDrawPoint(display, d, gc, p.x, p.y);
    return 1;
}

// GDI leaves out a line's last pixel; X draws both end points.
extern "C" int XDrawLine(Display*, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
    return draw_with(d, gc, Paint::pen_and_brush, [=](HDC dc, COLORREF c, const _XGC&, const Applied&) {
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        SetPixelV(dc, x2, y2, c);
    });
}

extern "C" int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
    if (!points || npoints < 2) return 0;
    std::vector<POINT> abs = absolute_points(points, npoints, mode);
    return draw_with(d, gc, Paint::pen_and_brush, [&](HDC dc, COLORREF c, const _XGC&, const Applied&) {
        Polyline(dc, abs.data(), npoints);
        SetPixelV(dc, abs.back().x, abs.back().y, c);
    });
}

extern "C" int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height) {
    return draw_with(d, gc, Paint::pen_only, [=](HDC dc, COLORREF, const _XGC&, const Applied&) {
        Rectangle(dc, x, y, x + int(width) + 1, y + int(height) + 1);
    });
}

extern "C" int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n) {
    for (int i = 0; rectangles && i < n; ++i)
        XDrawRectangle(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    return 1;
}

extern "C" int XFillRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height) {
    Locked lock(display_mutex());
    GC use;
    if (DrawableImpl* rec = direct_fill_target(d, gc, use)) {
        RECT r = clamped_rect(x, y, width, height);
        fill_directly(*rec, &r, 1, use->foreground);
        return 1;
    }
    return draw_with(d, gc, Paint::pen_and_brush, [=](HDC dc, COLORREF, const _XGC&, const Applied& applied) {
        RECT r = {x, y, x + int(width), y + int(height)};
        FillRect(dc, &r, applied.brush());
    });
}

extern "C" int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n) {
    for (int i = 0; rectangles && i < n; ++i)
        XFillRectangle(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    return 1;
}

extern "C" int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
                        int angle1, int angle2) {
    return draw_with(d, gc, Paint::pen_only, [=](HDC dc, COLORREF, const _XGC&, const Applied&) {
        draw_arc_outline(dc, x, y, width, height, angle1, angle2);
    });
}

extern "C" int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
                        int angle1, int angle2) {
    Locked lock(display_mutex());
    GC use;
    if (DrawableImpl* rec = direct_fill_target(d, gc, use)) {
        std::vector<RECT> spans = arc_spans(x, y, width, height, angle1, angle2, use->arc_mode != ArcChord);
        fill_directly(*rec, spans.data(), spans.size(), use->foreground);
        return 1;
    }
    return draw_with(d, gc, Paint::brush_only, [=](HDC dc, COLORREF, const _XGC& g, const Applied&) {
        paint_spans(dc, arc_spans(x, y, width, height, angle1, angle2, g.arc_mode != ArcChord), x, y, width,
                    height);
    });
}

// partial: the shape hint is ignored; the fill rule is GDI's default, alternate.
extern "C" int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
    if (!points || npoints < 3) return 0;
    std::vector<POINT> abs = absolute_points(points, npoints, mode);
    return draw_with(d, gc, Paint::brush_only,
                     [&](HDC dc, COLORREF, const _XGC&, const Applied&) { Polygon(dc, abs.data(), npoints); });
}

// Text is drawn transparently with its baseline at y.
extern "C" int XDrawString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
    if (!string) return 0;
    std::wstring text = widen_bytes(string, length);
    return draw_with(d, gc, Paint::pen_and_brush, [&](HDC dc, COLORREF, const _XGC& g, const Applied&) {
        select_font(*find_drawable(d), g.font);
        SetTextAlign(dc, TA_BASELINE);
        TextOutW(dc, x, y, text.c_str(), int(text.size()));
    });
}

// partial: no background box is filled; the same as XDrawString.
extern "C" int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length) {
    return XDrawString(display, d, gc, x, y, string, length);
}

extern "C" int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y, unsigned int width,
                         unsigned int height, int dest_x, int dest_y) {
    Locked lock(display_mutex());
    DrawableImpl* from = find_drawable(src);
    if (!from || !from->dc) return 0;
    HDC src_dc = from->dc;
    return draw_with(dest, gc, Paint::pen_and_brush, [=](HDC dc, COLORREF, const _XGC&, const Applied&) {
        BitBlt(dc, dest_x, dest_y, int(width), int(height), src_dc, src_x, src_y, SRCCOPY);
    });
}

// partial: a width or height of 0 clears nothing (Xlib extends it to the edge).
extern "C" int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
                          Bool exposures) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(w);
    if (!rec || !rec->bits) return 0;
    int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + width, rec->width);
    int64_t y1 = std::min<int64_t>(int64_t(y) + height, rec->height);
    uint32_t* bits = direct_pixels(*rec);
    for (int64_t row = y0; row < y1; ++row)
        std::fill(bits + row * rec->width + x0, bits + row * rec->width + std::max(x0, x1),
                  uint32_t(rec->background));
    mark_written(*rec, int(x0), int(y0), int(x1), int(y1));
    if (exposures) {
        XEvent ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = Expose;
        ev.xexpose.window = w;
        ev.xexpose.x = x;
        ev.xexpose.y = y;
        ev.xexpose.width = int(width);
        ev.xexpose.height = int(height);
        enqueue(ev);
    }
    return 1;
}

// ============================================================================
// Images
// ============================================================================

namespace {

bool inside_image(const XImage* image, int x, int y) {
    return image && image->data && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

XImage* new_image() {
    auto* image = static_cast<XImage*>(std::calloc(1, sizeof(XImage)));
    if (!image) return nullptr;
    image->bitmap_unit = 32;
    image->red_mask = 0xff0000;
    image->green_mask = 0x00ff00;
    image->blue_mask = 0x0000ff;
    return image;
}

void put_pixels_direct(DrawableImpl& rec, XImage* image, int src_x, int src_y, int dest_x, int dest_y,
                       unsigned width, unsigned height) {
    uint32_t* bits = direct_pixels(rec);
    for (unsigned j = 0; j < height; ++j) {
        int64_t row = int64_t(dest_y) + j;
        if (row < 0 || row >= rec.height) continue;
        for (unsigned i = 0; i < width; ++i) {
            int64_t col = int64_t(dest_x) + i;
            if (col < 0 || col >= rec.width) continue;
            bits[row * rec.width + col] = uint32_t(XGetPixel(image, src_x + int(i), src_y + int(j)));
        }
    }
    int64_t right = int64_t(dest_x) + width, bottom = int64_t(dest_y) + height;
    mark_written(rec, dest_x, dest_y, int(std::min<int64_t>(right, rec.width)), int(std::min<int64_t>(bottom, rec.height)));
}

}  // namespace

extern "C" XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data,
                                unsigned int width, unsigned int height, int bitmap_pad, int bytes_per_line) {
    XImage* image = new_image();
    if (!image) return nullptr;
    image->width = int(width);
    image->height = int(height);
    image->xoffset = offset;
    image->format = format;
    image->data = data;  // owned by the image from now on
    image->depth = int(depth);
    image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
    if (depth < 2) {
        image->bits_per_pixel = 1;
        image->bytes_per_line = bytes_per_line ? bytes_per_line : int((width + 7) / 8);
    } else {
        image->bits_per_pixel = 32;
        image->bytes_per_line = bytes_per_line ? bytes_per_line : int(width * 4);
    }
    return image;
}

extern "C" int XDestroyImage(XImage* image) {
    if (!image) return 0;
    std::free(image->data);
    std::free(image);
    return 1;
}

extern "C" unsigned long XGetPixel(XImage* image, int x, int y) {
    if (!inside_image(image, x, y)) return 0;
    const auto* row = reinterpret_cast<const unsigned char*>(image->data) + size_t(y) * image->bytes_per_line;
    if (image->bits_per_pixel == 1) return (row[x / 8] >> (x % 8)) & 1;
    uint32_t word;
    std::memcpy(&word, row + size_t(x) * 4, 4);
    return word & 0xffffff;
}

extern "C" int XPutPixel(XImage* image, int x, int y, unsigned long pixel) {
    if (!inside_image(image, x, y)) return 0;
    auto* row = reinterpret_cast<unsigned char*>(image->data) + size_t(y) * image->bytes_per_line;
    if (image->bits_per_pixel == 1) {
        unsigned char bit = static_cast<unsigned char>(1u << (x % 8));
        row[x / 8] = pixel ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
        return 1;
    }
    uint32_t word = uint32_t(pixel);
    std::memcpy(row + size_t(x) * 4, &word, 4);
    return 1;
}

// Points outside the drawable read as 0. The size is computed in 64 bits so
// a huge request fails instead of overflowing into a short allocation.
extern "C" XImage* XGetImage(Display*, Drawable d, int x, int y, unsigned int width, unsigned int height,
                             unsigned long, int format) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(d);
    uint64_t bytes = uint64_t(width) * height * 4;
    if (!rec || !rec->bits || bytes > uint64_t(INT32_MAX)) return nullptr;
    XImage* image = new_image();
    if (!image) return nullptr;
    image->data = static_cast<char*>(std::malloc(size_t(std::max<uint64_t>(bytes, 1))));
    if (!image->data) {
        std::free(image);
        return nullptr;
    }
    image->width = int(width);
    image->height = int(height);
    image->format = format;
    image->depth = 32;
    image->bits_per_pixel = 32;
    image->bytes_per_line = int(width * 4);
    image->bitmap_pad = 32;
    auto* out = reinterpret_cast<uint32_t*>(image->data);
    const uint32_t* bits = direct_pixels(*rec);
    for (unsigned j = 0; j < height; ++j)
        for (unsigned i = 0; i < width; ++i) {
            int64_t bx = int64_t(x) + i, by = int64_t(y) + j;
            bool in = bx >= 0 && by >= 0 && bx < rec->width && by < rec->height;
            out[size_t(j) * width + i] = in ? bits[by * rec->width + bx] : 0;
        }
    return image;
}

extern "C" int XPutImage(Display*, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x, int dest_y,
                         unsigned int width, unsigned int height) {
    Locked lock(display_mutex());
    DrawableImpl* rec = find_drawable(d);
    if (!rec || !rec->bits || !image || !image->data) return 0;
    GC use = resolve_gc(gc);
    if (!use || (!use->clip_mask && !use->use_clip_rects)) {
        put_pixels_direct(*rec, image, src_x, src_y, dest_x, dest_y, width, height);
        return 1;
    }
    DrawableImpl scratch;
    if (!make_dib(scratch, int(width), int(height))) return 0;
    put_pixels_direct(scratch, image, src_x, src_y, 0, 0, width, height);
    {
        Applied applied(*rec, *use, Paint::pen_and_brush);
        BitBlt(rec->dc, dest_x, dest_y, int(width), int(height), scratch.dc, 0, 0, SRCCOPY);
    }
    free_dib(scratch);
    return 1;
}

// ============================================================================
// Fonts and colours
// ============================================================================

namespace {

// Splits at every '-', keeping empty fields ("-a--b" gives "", "a", "", "b").
std::vector<std::string> dash_fields(const std::string& name) {
    std::vector<std::string> fields(1);
    for (char c : name) {
        if (c == '-')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The pixel size field of a full X name; 0 for a short name or no size.
int pixel_size(const std::string& name) {
    std::vector<std::string> fields = dash_fields(name);
    if (fields.size() < 8) return 0;
    return std::max(std::atoi(fields[7].c_str()), 0);
}

// The advance of the X server's misc-fixed font of a pixel size, the first
// font its names match: "fixed" itself is 6x13, a "normal" width at 13
// pixels 7x13. The layout was made with these cells, so the Windows font
// is asked for the same cell rather than for the character height.
int fixed_advance(int size, bool semicondensed) {
    struct Cell {
        int size, advance;
    };
    static const Cell kNormal[] = {{6, 4},  {7, 5},  {8, 5},  {9, 6},  {10, 6}, {12, 6},
                                   {13, 7}, {14, 7}, {15, 9}, {18, 9}, {20, 10}, {24, 12}};
    if (semicondensed && (size == 12 || size == 13)) return 6;  // the family's only semicondensed cells
    for (const Cell& c : kNormal)
        if (c.size == size) return c.advance;
    return (size * 7 + 6) / 13;  // a size the family lacks: the 7x13 cell's proportion
}

struct FontRequest {
    int height;  // CreateFontW's: negative a character height, positive a cell height
    int width;   // the average advance asked for; 0 leaves it to the face
    int weight;
    bool italic;
    bool fixed;
};

FontRequest parse_font_name(const char* name) {
    std::string given = name ? name : "fixed";
    std::string lower = given;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
    FontRequest req;
    int size = pixel_size(given);
    req.height = size > 0 ? -size : -13;
    req.width = 0;
    req.fixed = has("fixed") || has("courier") || has("mono");
    if (has("fixed")) {
        // The X "fixed" family: the whole cell, its height and its advance.
        int cell = size > 0 ? size : 13;
        req.height = cell;
        req.width = fixed_advance(cell, lower == "fixed" || has("semicondensed"));
    }
    req.weight = has("bold") ? FW_BOLD : FW_NORMAL;
    req.italic = has("-i-") || has("italic") || has("oblique");
    return req;
}

XFontStruct* describe_font(HFONT font, bool fixed) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm;
    std::memset(&tm, 0, sizeof tm);
    GetTextMetricsW(dc, &tm);
    SIZE m = {0, 0};
    GetTextExtentPoint32W(dc, L"M", 1, &m);
    SelectObject(dc, old);
    DeleteDC(dc);
    auto* info = static_cast<XFontStruct*>(std::calloc(1, sizeof(XFontStruct)));
    if (!info) return nullptr;
    info->min_char_or_byte2 = 32;
    info->max_char_or_byte2 = 255;
    info->min_bounds.width = fixed ? m.cx : tm.tmAveCharWidth;
    info->max_bounds.width = fixed ? m.cx : tm.tmMaxCharWidth;
    info->min_bounds.ascent = info->max_bounds.ascent = info->ascent = tm.tmAscent;
    info->min_bounds.descent = info->max_bounds.descent = info->descent = tm.tmDescent;
    return info;
}

}  // namespace

// partial: no per-character metrics or properties; the family is Consolas or
// Tahoma by the name's words, the size from its pixel-size field, and the
// X fixed family gets the cell of the X server's font of that name.
extern "C" XFontStruct* XLoadQueryFont(Display*, const char* name) {
    Locked lock(display_mutex());
    FontRequest req = parse_font_name(name);
    HFONT font = CreateFontW(req.height, req.width, 0, 0, req.weight, req.italic, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             req.fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS),
                             req.fixed ? L"Consolas" : L"Tahoma");
    if (!font) return nullptr;
    XFontStruct* info = describe_font(font, req.fixed);
    if (!info) {
        DeleteObject(font);
        return nullptr;
    }
    info->fid = g_next_font++;
    g_fonts[info->fid] = FontImpl{font, info};
    return info;
}

extern "C" int XFreeFont(Display*, XFontStruct* font_struct) {
    if (!font_struct) return 0;
    Locked lock(display_mutex());
    auto found = g_fonts.find(font_struct->fid);
    if (found != g_fonts.end()) {
        for (auto& rec : g_drawables)  // a selected font must not be deleted
            if (rec->dc && rec->font_selected == font_struct->fid) select_font(*rec, 0);
        DeleteObject(found->second.hfont);
        std::free(found->second.info);
        g_fonts.erase(found);
    }
    return 1;
}

extern "C" unsigned long tn_win32_key_text_entries(void) {
    Locked lock(display_mutex());
    return (unsigned long)g_key_text.size();
}

extern "C" unsigned long tn_win32_present_count(void) {
    Locked lock(display_mutex());
    return g_presents;
}

extern "C" HFONT tn_win32_font_handle(Font fid) {
    Locked lock(display_mutex());
    auto found = g_fonts.find(fid);
    return found == g_fonts.end() ? nullptr : found->second.hfont;
}

extern "C" int XTextWidth(XFontStruct* font_struct, const char* string, int count) {
    if (!font_struct || !string || count <= 0) return 0;
    Locked lock(display_mutex());
    auto found = g_fonts.find(font_struct->fid);
    if (found == g_fonts.end()) return count * font_struct->max_bounds.width;
    std::wstring text = widen_bytes(string, count);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, found->second.hfont);
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    SelectObject(dc, old);
    DeleteDC(dc);
    return extent.cx;
}

// Colours convert; nothing is allocated (TrueColor, 0x00RRGGBB pixels).
extern "C" Status XAllocColor(Display*, Colormap, XColor* c) {
    if (!c) return 0;
    c->pixel = (unsigned long)(c->red >> 8) << 16 | (unsigned long)(c->green >> 8) << 8 | (c->blue >> 8);
    return 1;
}

namespace {
void channels_from_pixel(XColor* c, unsigned long pixel) {
    c->pixel = pixel;
    c->red = static_cast<unsigned short>(((pixel >> 16) & 0xff) * 257);
    c->green = static_cast<unsigned short>(((pixel >> 8) & 0xff) * 257);
    c->blue = static_cast<unsigned short>((pixel & 0xff) * 257);
}

struct NamedColour {
    const char* name;
    unsigned long pixel;
};
const NamedColour kNamedColours[] = {
    {"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},    {"green", 0x00ff00},
    {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"cyan", 0x00ffff},   {"magenta", 0xff00ff},
    {"gray", 0x808080},  {"grey", 0x808080},   {"orange", 0xffa500}, {"purple", 0x800080},
};
static_assert(sizeof kNamedColours / sizeof kNamedColours[0] == 12, "twelve named colours");

const std::map<std::string, unsigned long>& named() {
    static const std::map<std::string, unsigned long> table = [] {
        std::map<std::string, unsigned long> t;
        for (const NamedColour& c : kNamedColours) t[c.name] = c.pixel;
        return t;
    }();
    return table;
}
}  // namespace

extern "C" int XQueryColor(Display*, Colormap, XColor* c) {
    if (!c) return 0;
    channels_from_pixel(c, c->pixel);
    return 1;
}

// Exact, case-sensitive names only.
extern "C" Status XAllocNamedColor(Display*, Colormap, const char* color_name, XColor* screen_def,
                                   XColor* exact_def) {
    auto found = color_name ? named().find(color_name) : named().end();
    bool known = found != named().end();
    for (XColor* out : {screen_def, exact_def})
        if (out) channels_from_pixel(out, known ? found->second : 0);
    return known ? 1 : 0;
}

// ============================================================================
// Keys: virtual keys to keysyms, the per-event key text, keysym names
// ============================================================================

namespace {

// Virtual key to keysym for the keys outside the contiguous ranges; `shifted`
// is the keysym while Shift is down (US layout whatever the active one).
struct VkRow {
    unsigned vk;
    KeySym plain;
    KeySym shifted;
};
const VkRow kVkTable[] = {
    {VK_BACK, XK_BackSpace, XK_BackSpace},
    {VK_TAB, XK_Tab, XK_ISO_Left_Tab},
    {VK_RETURN, XK_Return, XK_Return},
    {VK_SHIFT, XK_Shift_L, XK_Shift_L},
    {VK_CONTROL, XK_Control_L, XK_Control_L},
    {VK_MENU, XK_Alt_L, XK_Alt_L},
    {VK_CAPITAL, XK_Caps_Lock, XK_Caps_Lock},
    {VK_ESCAPE, XK_Escape, XK_Escape},
    {VK_SPACE, XK_space, XK_space},
    {VK_PRIOR, XK_Page_Up, XK_Page_Up},
    {VK_NEXT, XK_Page_Down, XK_Page_Down},
    {VK_END, XK_End, XK_End},
    {VK_HOME, XK_Home, XK_Home},
    {VK_LEFT, XK_Left, XK_Left},
    {VK_UP, XK_Up, XK_Up},
    {VK_RIGHT, XK_Right, XK_Right},
    {VK_DOWN, XK_Down, XK_Down},
    {VK_INSERT, XK_Insert, XK_Insert},
    {VK_DELETE, XK_Delete, XK_Delete},
    {VK_MULTIPLY, XK_KP_Multiply, XK_KP_Multiply},
    {VK_ADD, XK_KP_Add, XK_KP_Add},
    {VK_SUBTRACT, XK_KP_Subtract, XK_KP_Subtract},
    {VK_DECIMAL, XK_KP_Decimal, XK_KP_Decimal},
    {VK_DIVIDE, XK_KP_Divide, XK_KP_Divide},
    {VK_OEM_1, XK_semicolon, XK_colon},
    {VK_OEM_PLUS, XK_equal, XK_plus},
    {VK_OEM_COMMA, XK_comma, XK_less},
    {VK_OEM_MINUS, XK_minus, XK_underscore},
    {VK_OEM_PERIOD, XK_period, XK_greater},
    {VK_OEM_2, XK_slash, XK_question},
    {VK_OEM_3, XK_grave, XK_asciitilde},
    {VK_OEM_4, XK_bracketleft, XK_braceleft},
    {VK_OEM_5, XK_backslash, XK_bar},
    {VK_OEM_6, XK_bracketright, XK_braceright},
    {VK_OEM_7, XK_apostrophe, XK_quotedbl},
};
static_assert(sizeof kVkTable / sizeof kVkTable[0] == 35, "one row per single virtual key");

bool shift_down() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// NoSymbol for a key the layer does not recognise.
KeySym keysym_for_vk(unsigned vk, LPARAM lparam) {
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') {
        bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
        bool upper = shift_down() != caps;  // exactly one of the two holds
        return (upper ? XK_A : XK_a) + (vk - 'A');
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return XK_KP_0 + (vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F24) return XK_F1 + (vk - VK_F1);
    if (vk == VK_RETURN && (lparam & (1 << 24))) return XK_KP_Enter;  // an extended Return
    for (const VkRow& row : kVkTable)
        if (row.vk == vk) return shift_down() ? row.shifted : row.plain;
    return NoSymbol;
}

// The text a key press typed, as the active layout translates it; empty for
// keys without a character, dead keys and failed conversions.
std::string typed_text(unsigned vk, LPARAM lparam) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return std::string();
    wchar_t units[7];
    UINT scan = (UINT(lparam) >> 16) & 0xff;
    int n = ToUnicodeEx(vk, scan, state, units, 7, 0, GetKeyboardLayout(0));
    if (n <= 0) return std::string();
    char bytes[31];
    int m = WideCharToMultiByte(CP_UTF8, 0, units, n, bytes, sizeof bytes, nullptr, nullptr);
    return m > 0 ? std::string(bytes, size_t(m)) : std::string();
}

// Keeps the text and keysym of the last TN_WIN32_KEY_EVENTS_KEPT key events:
// the application looks an event up as it takes it from the queue, and a
// long session must not grow the table by two entries per key for ever.
void forget_oldest_key_events() {
    while (g_key_serials.size() >= TN_WIN32_KEY_EVENTS_KEPT) {
        uint32_t oldest = g_key_serials.front();
        g_key_serials.pop_front();
        g_key_text.erase(oldest);
        g_key_text.erase(oldest + kKeysymKeyBit);
    }
}

// Right after the key event is queued, so g_serial is that event's serial.
void record_key_text(unsigned vk, LPARAM lparam, bool press, KeySym sym) {
    uint32_t serial = uint32_t(g_serial);
    forget_oldest_key_events();
    g_key_serials.push_back(serial);
    if (press) g_key_text[serial] = typed_text(vk, lparam);
    g_key_text[serial + kKeysymKeyBit] = std::to_string(sym);
}

KeySym recorded_keysym(const XKeyEvent* ev) {
    auto found = g_key_text.find(uint32_t(ev->serial) + kKeysymKeyBit);
    return found == g_key_text.end() ? NoSymbol : KeySym(std::strtoul(found->second.c_str(), nullptr, 10));
}

struct KeyName {
    KeySym sym;
    const char* name;
};
const KeyName kKeyNames[] = {
    {XK_BackSpace, "BackSpace"},
    {XK_Tab, "Tab"},
    {XK_Return, "Return"},
    {XK_Escape, "Escape"},
    {XK_Home, "Home"},
    {XK_Left, "Left"},
    {XK_Up, "Up"},
    {XK_Right, "Right"},
    {XK_Down, "Down"},
    {XK_Page_Up, "Page_Up"},
    {XK_Page_Down, "Page_Down"},
    {XK_End, "End"},
    {XK_Insert, "Insert"},
    {XK_Delete, "Delete"},
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == 14, "fixed keysym names");

// XStringToKeysym's table: the fixed names plus "space"; no function keys.
const std::map<std::string, KeySym>& names() {
    static const std::map<std::string, KeySym> table = [] {
        std::map<std::string, KeySym> t;
        for (const KeyName& k : kKeyNames) t[k.name] = k.sym;
        t["space"] = XK_space;
        return t;
    }();
    return table;
}

}  // namespace

// No terminating zero is written; a key release returns no text.
extern "C" int XLookupString(XKeyEvent* event, char* buffer_return, int bytes_buffer, KeySym* keysym_return,
                             XComposeStatus*) {
    if (!event) return 0;
    Locked lock(display_mutex());
    if (keysym_return) *keysym_return = recorded_keysym(event);
    auto found = g_key_text.find(uint32_t(event->serial));
    if (found == g_key_text.end() || !buffer_return || bytes_buffer <= 0) return 0;
    size_t count = std::min(size_t(bytes_buffer), found->second.size());
    std::memcpy(buffer_return, found->second.data(), count);
    return int(count);
}

extern "C" KeySym XLookupKeysym(XKeyEvent* key_event, int) {
    if (!key_event) return NoSymbol;
    Locked lock(display_mutex());
    return recorded_keysym(key_event);
}

// The result lives in a per-thread buffer overwritten by the next call.
extern "C" char* XKeysymToString(KeySym keysym) {
    thread_local char buf[16];
    if (keysym >= XK_space && keysym <= XK_asciitilde) {
        buf[0] = char(keysym);
        buf[1] = '\0';
        return buf;
    }
    for (const KeyName& k : kKeyNames)
        if (k.sym == keysym) return std::strcpy(buf, k.name);
    if (keysym >= XK_F1 && keysym <= XK_F35) {
        std::snprintf(buf, sizeof buf, "F%lu", keysym - XK_F1 + 1);
        return buf;
    }
    return nullptr;
}

extern "C" KeySym XStringToKeysym(const char* string) {
    if (!string || !string[0]) return NoSymbol;
    if (!string[1]) return static_cast<unsigned char>(string[0]);
    auto found = names().find(string);
    return found == names().end() ? NoSymbol : found->second;
}

namespace {

std::wstring widen(const char* text) {
    if (!text) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    out.resize(size_t(n - 1));  // drop the terminator
    return out;
}

// The first `length` bytes of text, ending early at a zero byte.
std::wstring widen_bytes(const char* text, int length) {
    if (!text || length <= 0) return std::wstring();
    size_t n = 0;
    while (n < size_t(length) && text[n]) ++n;
    return widen(std::string(text, n).c_str());
}

}  // namespace

// ============================================================================
// Child processes
// ============================================================================

extern "C" void tn_win32_register_child(int pid, HANDLE process) {
    Locked lock(display_mutex());
    g_children[pid] = process;  // a replaced handle is left open
}

// Exit code 259 (STILL_ACTIVE) cannot be told from a running child.
extern "C" int tn_win32_child_exited(int pid, int* status) {
    Locked lock(display_mutex());
    auto found = g_children.find(pid);
    if (found == g_children.end()) return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(found->second, &code)) return -1;
    if (code == STILL_ACTIVE) return 0;
    if (status) *status = int(code & 0xff);  // a plain number, not a wait status
    CloseHandle(found->second);
    g_children.erase(found);
    return pid;
}

extern "C" int tn_win32_kill_child(int pid) {
    Locked lock(display_mutex());
    auto found = g_children.find(pid);
    if (found != g_children.end()) return TerminateProcess(found->second, 1) ? 0 : -1;  // entry stays
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process) return -1;
    BOOL ok = TerminateProcess(process, 1);
    CloseHandle(process);
    return ok ? 0 : -1;
}
