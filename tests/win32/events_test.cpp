// Events under Wine: real Win32 messages posted to a real layer window come
// out of the queue as X events (wheel clicks, double clicks, sizes, paints,
// close requests, keys with Shift and Caps Lock, motion with hints asked
// for), the retrieval calls, the bounded key text table, XQueryPointer, and
// what reaches the screen.
#include "layer_fixture.h"

#include <X11/keysym.h>

#include <algorithm>

#include "framework/idle_wait.h"
#include "tn_win32.h"

using fixture::display;

namespace {

// Leaves out key releases, focus changes and pointer leaving. The tests for unselected focus and
// leave messages depend on that, so adding those bits here would break them.
const long kAllInput = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                       StructureNotifyMask;

// Packs two 16-bit halves, x in the low one. Mouse messages carry a position this way, and WM_SIZE
// carries width and height the same way, so the helper serves both.
LPARAM point(int x, int y) { return MAKELPARAM(x, y); }

// Writes the type numbers in queue order, with a space after each one, the last included: a press,
// a release and a motion give "4 5 6 ".
std::string types_of(const std::vector<XEvent>& evs) {
    std::string out;
    for (const XEvent& e : evs) out += std::to_string(e.type) + " ";
    return out;
}

// Keyboard state of this thread as GetKeyState reports it to wnd_proc.
void set_keys(bool shift, bool caps, bool alt) {
    BYTE state[256] = {};
    if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (caps) state[VK_CAPITAL] = 0x01;
    if (alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
    SetKeyboardState(state);
}

}  // namespace

WTEST(wheel_deltas_become_button_4_and_5_clicks) {
    HWND hwnd;
    Window w = fixture::window("wheel", 100, 80, kAllInput, &hwnd);
    // One pair of events stands for a full 120 of the delta, and the rest is dropped: 200 gives 1
    // pair, -239 gives 1 and -360 gives 3. The sign picks the button, 4 for positive and 5 for
    // negative.
    struct Row {
        const char* name;
        int delta;
        size_t pairs;
        unsigned button;
    } rows[] = {{"120", 120, 1, 4}, {"200", 200, 1, 4}, {"240", 240, 2, 4}, {"-239", -239, 1, 5}, {"-360", -360, 3, 5}};
    for (const Row& r : rows) {
        // Wheel messages carry screen coordinates, unlike the button messages, so the point is
        // converted first. The event must give it back as 5,7 in the window.
        POINT screen = {5, 7};
        ClientToScreen(hwnd, &screen);
        // The delta travels in the high word. The cast to short keeps its sign within 16 bits.
        PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, short(r.delta)), point(screen.x, screen.y));
        std::vector<XEvent> evs = fixture::drain();
        WCHECK_EQ(evs.size(), 2 * r.pairs, r.name);
        for (size_t i = 0; i < evs.size(); ++i) {
            const XButtonEvent& b = evs[i].xbutton;
            WCHECK_EQ(b.type, i % 2 ? ButtonRelease : ButtonPress, r.name);
            WCHECK_EQ(b.button, r.button, r.name);
            WCHECK(b.window == w && b.x == 5 && b.y == 7 && b.root == 1, r.name);
        }
    }
    XDestroyWindow(display(), w);
}

WTEST(double_click_gives_press_release_release) {
    HWND hwnd;
    Window w = fixture::window("double click", 100, 80, kAllInput, &hwnd);
    // Windows replaces the second press of a double click with WM_LBUTTONDBLCLK, so four messages
    // go in. That message must yield no event of its own, which leaves one press and two releases.
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, point(3, 4));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, point(3, 4));
    PostMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, point(3, 4));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, point(3, 4));
    std::vector<XEvent> evs = fixture::drain();
    WCHECK_EQ(types_of(evs), std::string("4 5 5 "), "types");
    POINT screen = {3, 4};
    ClientToScreen(hwnd, &screen);
    for (const XEvent& e : evs) {
        WCHECK(e.xbutton.button == 1 && e.xbutton.x == 3 && e.xbutton.y == 4, "button 1 at 3,4");
        WCHECK(e.xbutton.x_root == screen.x && e.xbutton.y_root == screen.y, "root point");
    }
    // Serials have to rise by exactly one from event to event, so the swallowed double click must
    // not use up a number either.
    for (size_t i = 1; i < evs.size(); ++i) WCHECK_EQ(evs[i].xany.serial, evs[i - 1].xany.serial + 1, "serials");
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(10, 11));
    evs = fixture::drain();
    WCHECK(evs.size() == 1 && evs[0].type == MotionNotify && evs[0].xmotion.x == 10 && evs[0].xmotion.y == 11,
           "motion");
    XDestroyWindow(display(), w);
}

WTEST(sizes_queue_configure_notify_only_on_change) {
    HWND hwnd;
    Window w = fixture::window("sizes", 120, 90, kAllInput, &hwnd);
    // Posted without resizing anything: the size equals the one the layer already holds, so no
    // event may follow.
    PostMessageW(hwnd, WM_SIZE, SIZE_RESTORED, point(120, 90));
    WCHECK_EQ(fixture::drain().size(), size_t(0), "same size");
    // A minimised window reports a size of 0x0. Taking that at face value would shrink the buffer
    // and lose its contents, so the geometry must still answer 120x90, written below as 120090.
    PostMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, point(0, 0));
    WCHECK_EQ(fixture::drain().size(), size_t(0), "minimised");
    unsigned width = 0, height = 0;
    XGetGeometry(display(), w, nullptr, nullptr, nullptr, &width, &height, nullptr, nullptr);
    WCHECK_EQ(width * 1000 + height, 120090u, "buffer kept while minimised");
    XResizeWindow(display(), w, 150, 70);
    std::vector<XEvent> evs = fixture::drain();
    int configures = 0;
    // A real resize may bring other events as well, such as an Expose, so the ConfigureNotify
    // events are counted and the rest passed over.
    for (const XEvent& e : evs)
        if (e.type == ConfigureNotify) {
            ++configures;
            WCHECK(e.xconfigure.width == 150 && e.xconfigure.height == 70 && e.xconfigure.window == w, "new size");
        }
    WCHECK_EQ(configures, 1, "one ConfigureNotify for a real resize");
    XGetGeometry(display(), w, nullptr, nullptr, nullptr, &width, &height, nullptr, nullptr);
    WCHECK_EQ(width * 1000 + height, 150070u, "buffer resized");
    // With the mask at 0, a resize may leave neither a ConfigureNotify nor an Expose in the queue.
    XSelectInput(display(), w, 0);
    XResizeWindow(display(), w, 160, 60);
    WCHECK_EQ(fixture::drain().size(), size_t(0), "without StructureNotifyMask");
    XDestroyWindow(display(), w);
}

WTEST(paint_queues_expose_only_with_exposure_mask) {
    struct Row {
        const char* name;
        long mask;
        size_t events;
    } rows[] = {{"with ExposureMask", ExposureMask, 1}, {"without", KeyPressMask, 0}};
    for (const Row& r : rows) {
        HWND hwnd;
        Window w = fixture::window(r.name, 80, 60, r.mask, &hwnd);
        // The right and bottom of a RECT are exclusive, so this one is 30 - 10 = 20 wide and 25 -
        // 5 = 20 high, which is what the Expose must carry.
        RECT part = {10, 5, 30, 25};
        // Marks the part as needing paint; Windows makes the WM_PAINT from it when the messages
        // are fetched, which happens in the drain below.
        InvalidateRect(hwnd, &part, FALSE);
        std::vector<XEvent> evs = fixture::drain();
        WCHECK_EQ(evs.size(), r.events, r.name);
        if (!evs.empty()) {
            const XExposeEvent& e = evs[0].xexpose;
            WCHECK(e.type == Expose && e.window == w && e.x == 10 && e.y == 5 && e.width == 20 && e.height == 20,
                   r.name);
        }
        XDestroyWindow(display(), w);
    }
}

WTEST(close_box_gives_the_protocol_client_message) {
    HWND hwnd;
    Window w = fixture::window("close", 80, 60, kAllInput, &hwnd);
    // An arbitrary name is used, so the result can come only from what was registered and not from
    // the default WM_DELETE_WINDOW.
    Atom protocol = XInternAtom(display(), "MY_CLOSE_PROTOCOL", False);
    XSetWMProtocols(display(), w, &protocol, 1);
    struct Row {
        const char* name;
        Atom expect;
    } rows[] = {{"registered protocol", protocol}};
    for (const Row& r : rows) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        std::vector<XEvent> evs = fixture::drain();
        // Skips the rest of the row when the count is off, since the lines below read evs[0].
        if (!WCHECK_EQ(evs.size(), size_t(1), r.name)) continue;
        const XClientMessageEvent& c = evs[0].xclient;
        WCHECK_EQ(c.type, ClientMessage, r.name);
        // The True asks for an existing atom only, so the layer must have interned WM_PROTOCOLS
        // already; otherwise None comes back and the comparison fails.
        WCHECK_EQ(c.message_type, XInternAtom(display(), "WM_PROTOCOLS", True), r.name);
        WCHECK_EQ(c.format, 32, r.name);
        WCHECK_EQ(Atom(c.data.l[0]), r.expect, r.name);
        WCHECK_EQ(c.window, w, r.name);
    }
    // The default handling of WM_CLOSE destroys the window. The layer has to swallow the message
    // and leave that decision to the client.
    WCHECK(IsWindow(hwnd), "the window stays open");
    // Reuses hwnd, which from here on means the second window; the first is still reached by its
    // id. The mask of 0 shows that a close request arrives without being selected.
    Window plain = fixture::window("close plain", 80, 60, 0, &hwnd);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    std::vector<XEvent> evs = fixture::drain();
    WCHECK(evs.size() == 1 && Atom(evs[0].xclient.data.l[0]) == XInternAtom(display(), "WM_DELETE_WINDOW", True),
           "no protocol set: WM_DELETE_WINDOW");
    XDestroyWindow(display(), w);
    XDestroyWindow(display(), plain);
}

WTEST(keys_with_shift_and_caps_lock) {
    HWND hwnd;
    Window w = fixture::window("keys", 80, 60, KeyPressMask, &hwnd);
    // Keysym and text are separate expectations. Shift+1 keeps the keysym of the digit while its
    // text is "!", a release has a keysym but no text, and Shift cancels Caps Lock for a letter.
    // The flags are added to the message's lParam: bit 24 marks the extended key, which tells
    // keypad Enter from Return, and bit 29 says that Alt is held.
    struct Row {
        const char* name;
        bool shift, caps, alt;
        UINT msg;
        unsigned vk;
        LPARAM flags;
        KeySym sym;
        const char* text;
        unsigned state;
    } rows[] = {
        {"a", false, false, false, WM_KEYDOWN, 'A', 0, 0x61, "a", 0},
        {"Shift+A", true, false, false, WM_KEYDOWN, 'A', 0, 0x41, "A", ShiftMask},
        {"Caps Lock A", false, true, false, WM_KEYDOWN, 'A', 0, 0x41, "A", LockMask},
        {"Caps Lock Shift+A", true, true, false, WM_KEYDOWN, 'A', 0, 0x61, "a", ShiftMask | LockMask},
        {"Shift+1", true, false, false, WM_KEYDOWN, '1', 0, 0x31, "!", ShiftMask},
        {"Shift", true, false, false, WM_KEYDOWN, VK_SHIFT, 0, 0xffe1, "", ShiftMask},
        {"Shift+Tab", true, false, false, WM_KEYDOWN, VK_TAB, 0, 0xfe20, "\t", ShiftMask},
        {"Return", false, false, false, WM_KEYDOWN, VK_RETURN, 0, 0xff0d, "\r", 0},
        {"keypad Enter", false, false, false, WM_KEYDOWN, VK_RETURN, 1 << 24, 0xff8d, "\r", 0},
        {"Shift+OEM_2", true, false, false, WM_KEYDOWN, VK_OEM_2, 0, 0x3f, "?", ShiftMask},
        {"Left has no text", false, false, false, WM_KEYDOWN, VK_LEFT, 0, 0xff51, "", 0},
        {"F12", false, false, false, WM_KEYDOWN, VK_F12, 0, 0xffc9, "", 0},
        {"Alt+F4 is a key", false, false, true, WM_SYSKEYDOWN, VK_F4, 1 << 29, 0xffc1, "", Mod1Mask},
        {"release", true, false, false, WM_KEYUP, 'A', 0, 0x41, "", ShiftMask},
    };
    for (const Row& r : rows) {
        // Must come before the drain, because the modifiers are read from the thread's keyboard
        // state and are not part of the message.
        set_keys(r.shift, r.caps, r.alt);
        UINT scan = MapVirtualKeyW(r.vk, MAPVK_VK_TO_VSC);
        // The low word is a repeat count of 1 and the scan code starts at bit 16, as in a message
        // from a real keyboard.
        PostMessageW(hwnd, r.msg, r.vk, LPARAM(1 | (scan << 16)) | r.flags);
        std::vector<XEvent> evs = fixture::drain();
        if (!WCHECK_EQ(evs.size(), size_t(1), r.name)) continue;
        XKeyEvent& k = evs[0].xkey;
        WCHECK_EQ(k.type, r.msg == WM_KEYUP ? KeyRelease : KeyPress, r.name);
        // The keycode is the Windows virtual key itself, which is why the table's vk column serves
        // as the expected value.
        WCHECK_EQ(k.keycode, r.vk, r.name);
        WCHECK_EQ(k.state, r.state, r.name);
        char buf[8];
        KeySym sym = 0;
        // The text has no terminating zero, so the returned length alone says how much of buf is
        // valid. The comparison below builds its string from that length.
        int n = XLookupString(&k, buf, sizeof buf, &sym, nullptr);
        WCHECK_EQ(sym, r.sym, r.name);
        WCHECK_EQ(XLookupKeysym(&k, 0), r.sym, r.name);
        WCHECK_EQ(std::string(buf, size_t(n)), std::string(r.text), r.name);
        // A buffer of exactly one byte must be enough for one-byte text. Keys without text are
        // left out, as they would return 0.
        if (n > 0) WCHECK_EQ(XLookupString(&k, buf, 1, nullptr, nullptr), 1, std::string(r.name) + " one byte");
    }
    // The default handling of Alt+F4 turns into a close request, so the layer must keep that key
    // press from reaching it.
    WCHECK(IsWindow(hwnd), "Alt+F4 did not close the window");
    // Lets go of the modifiers that the last row held, so they cannot leak into what follows.
    set_keys(false, false, false);
    PostMessageW(hwnd, WM_KEYDOWN, VK_LWIN, 1);
    WCHECK_EQ(fixture::drain().size(), size_t(0), "unrecognised key: no event");
    // An all-zero event with a serial far beyond those handed out, so a lookup can find no entry
    // for it. The keysym starts at 99 to prove that the call writes the 0.
    XKeyEvent foreign = {};
    foreign.serial = 0x7fffffff;
    char buf[4];
    KeySym sym = 99;
    WCHECK_EQ(XLookupString(&foreign, buf, 4, &sym, nullptr), 0, "event the layer never made");
    WCHECK_EQ(sym, KeySym(0), "its keysym");
    XDestroyWindow(display(), w);
}

WTEST(retrieval_calls) {
    HWND hwnd;
    Window w = fixture::window("retrieval", 160, 60, kAllInput, &hwnd);
    WCHECK_EQ(XPending(display()), 0, "empty queue");
    // The close request goes in first and so is the oldest event. That makes the mask calls below
    // step over it instead of just never meeting it.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(1, 2));
    PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, point(1, 2));
    WCHECK_EQ(XPending(display()), 3, "three queued");
    XEvent ev;
    // Takes the motion and leaves the ClientMessage at the front. A ClientMessage belongs to no
    // event mask, so even a mask with each bit set cannot pick it.
    WCHECK_EQ(XCheckMaskEvent(display(), ~0L, &ev), True, "mask with every bit");
    WCHECK_EQ(ev.type, MotionNotify, "oldest selectable, not the ClientMessage");
    WCHECK_EQ(XCheckMaskEvent(display(), ~0L, &ev), True, "second");
    WCHECK_EQ(ev.xbutton.button, 3u, "right button");
    WCHECK_EQ(XCheckMaskEvent(display(), ~0L, &ev), False, "ClientMessage is never taken by mask");
    WCHECK_EQ(XCheckTypedEvent(display(), KeyPress, &ev), False, "no key press");
    XPeekEvent(display(), &ev);
    WCHECK_EQ(ev.type, ClientMessage, "peek");
    // Still 1, so the peeked event was not lost, and the typed call after it can take the same
    // event.
    WCHECK_EQ(XPending(display()), 1, "peek puts it back");
    WCHECK_EQ(XCheckTypedEvent(display(), ClientMessage, &ev), True, "typed");
    // The message is posted but not yet fetched when XSync runs. Discarding must therefore cover
    // what still waits on the Windows side as well as the events already queued.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(1, 2));
    XSync(display(), True);
    WCHECK_EQ(XPending(display()), 0, "XSync with discard empties the queue");
    XWindowAttributes a;
    WCHECK_EQ(XGetWindowAttributes(display(), w, &a), 1, "attributes");
    WCHECK_EQ(a.width * 1000 + a.height, 160060, "size");
    WCHECK_EQ(a.map_state, IsViewable, "mapped");
    WCHECK_EQ(a.your_event_mask, kAllInput, "mask");
    WCHECK(a.depth == 32 && a.root == 1 && a.colormap == 1, "depth, root, colormap");
    XUnmapWindow(display(), w);
    XGetWindowAttributes(display(), w, &a);
    WCHECK_EQ(a.map_state, IsUnmapped, "unmapped");
    WCHECK_EQ(XGetWindowAttributes(display(), 9999, &a), 0, "unknown id");
    XDestroyWindow(display(), w);
}

WTEST(idle_wait_times_out_and_wakes_on_messages) {
    HWND hwnd;
    Window w = fixture::window("idle wait", 80, 60, kAllInput, &hwnd);
    DWORD t0 = GetTickCount();
    // The timeout is in microseconds, so this is 200 ms. The lower bound of 150 below leaves room
    // for the coarse steps of GetTickCount.
    int quiet = tn_wait_display_input(display(), 200000);
    DWORD quiet_ms = GetTickCount() - t0;
    WCHECK_EQ(quiet, 0, "no message: timeout result 0");
    WCHECK(quiet_ms >= 150, "it really waited");
    // Posted before the wait starts, so the wait has to notice a message that is already there and
    // not just one that arrives later. Half of the 5 second timeout is the limit for "at once".
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(1, 1));
    t0 = GetTickCount();
    int woken = tn_wait_display_input(display(), 5000000);
    WCHECK(woken > 0, "a posted message wakes it");
    WCHECK(GetTickCount() - t0 < 2500, "at once, not at the timeout");
    fixture::drain();
    XDestroyWindow(display(), w);
}

// What the screen shows: the window's own DC reads back what was presented.
WTEST(flush_presents_every_change_and_only_at_flush) {
    HWND hwnd;
    Window w = fixture::window("presenting", 160, 80, 0, &hwnd);
    GC gc = XCreateGC(display(), w, 0, nullptr);
    // Reads the window through its own DC, not through the layer, whose buffer would show a
    // drawing before it is presented. A COLORREF holds red in the lowest byte, so the bytes are
    // put back in the 0xRRGGBB order of the X colours.
    auto screen_at = [&](int x, int y) {
        HDC dc = GetDC(hwnd);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(hwnd, dc);
        return unsigned((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    XSetForeground(display(), gc, 0xff0000);
    XFillRectangle(display(), w, gc, 0, 0, 160, 80);
    XFlush(display());
    WCHECK_EQ(screen_at(100, 50), 0xff0000u, "a fill, after XFlush");
    XSetForeground(display(), gc, 0x00ff00);
    XFillRectangle(display(), w, gc, 10, 10, 5, 5);
    // The flush above left red on the screen, and the green square exists in the buffer alone
    // until the next flush.
    WCHECK_EQ(screen_at(12, 12), 0xff0000u, "drawing alone does not reach the screen");
    XFlush(display());
    WCHECK_EQ(screen_at(12, 12), 0x00ff00u, "a small fill, after XFlush");
    WCHECK_EQ(screen_at(100, 50), 0xff0000u, "the rest unchanged");
    // Each row draws at a place of its own and names one pixel inside it. The copy reads the green
    // square at 10,10, so no earlier row may draw over that; its pixel 82,42 comes from 12,12.
    struct Row {
        const char* name;
        std::function<void()> draw;
        int x, y;
        unsigned colour;
    } rows[] = {
        {"line", [&] { XSetForeground(display(), gc, 0x0000ff); XDrawLine(display(), w, gc, 20, 30, 60, 30); }, 40, 30,
         0x0000ff},
        {"point", [&] { XSetForeground(display(), gc, 0xffff00); XDrawPoint(display(), w, gc, 70, 5); }, 70, 5, 0xffff00},
        {"clear area", [&] { XSetWindowBackground(display(), w, 0x00ffff); XClearArea(display(), w, 120, 60, 4, 4, False); },
         121, 61, 0x00ffff},
        {"put image", [&] {
             // Four pixels of 4 bytes for the 2x2 image. The index i runs through it row by row: 3
             // is column 1, row 1. The image takes over the buffer and frees it.
             char* data = static_cast<char*>(std::calloc(4, 4));
             XImage* im = XCreateImage(display(), nullptr, 24, ZPixmap, 0, data, 2, 2, 32, 0);
             for (int i = 0; i < 4; ++i) XPutPixel(im, i % 2, i / 2, 0xff00ff);
             XPutImage(display(), w, nullptr, im, 0, 0, 150, 70, 2, 2);
             XDestroyImage(im);
         }, 151, 71, 0xff00ff},
        {"copy area", [&] { XCopyArea(display(), w, w, gc, 10, 10, 5, 5, 80, 40); }, 82, 42, 0x00ff00},
    };
    for (const Row& r : rows) {
        r.draw();
        XFlush(display());
        WCHECK_EQ(screen_at(r.x, r.y), r.colour, r.name);
    }
    XFreeGC(display(), gc);
    XDestroyWindow(display(), w);
}

// A frame composed in a pixmap, with a flush after every piece as the
// widgets do, reaches the screen with one copy when it is copied to the
// window and flushed; flushes that find nothing new present nothing.
WTEST(frame_composed_in_a_pixmap_is_presented_once) {
    HWND hwnd;
    Window w = fixture::window("one present", 160, 80, 0, &hwnd);
    Pixmap frame = XCreatePixmap(display(), w, 160, 80, 32);
    GC gc = XCreateGC(display(), w, 0, nullptr);
    // Without this, changes left from creating the window would be presented by a later flush and
    // counted as the frame's.
    XFlush(display());  // whatever the window still had to show
    // The counter runs on across windows and tests, so the checks below use its distance from this
    // value.
    unsigned long before = tn_win32_present_count();
    for (int piece = 0; piece < 14; ++piece) {
        // The colour grows by 0x10 for each piece, so piece 13, the last, is 0x203000 + 0xd0 =
        // 0x2030d0. It covers columns 130 to 139, which is where the screen is read at the end.
        XSetForeground(display(), gc, 0x203000 + 0x10 * unsigned(piece));
        XFillRectangle(display(), frame, gc, 10 * piece, 0, 10, 80);
        XFlush(display());
    }
    WCHECK_EQ(tn_win32_present_count() - before, 0ul, "drawing into the pixmap presents nothing");
    XCopyArea(display(), frame, w, gc, 0, 0, 160, 80, 0, 0);
    // Copying marks the window as changed but leaves the presenting to the flush, so several
    // copies could share one.
    WCHECK_EQ(tn_win32_present_count() - before, 0ul, "the copy alone presents nothing");
    XFlush(display());
    WCHECK_EQ(tn_win32_present_count() - before, 1ul, "the flush presents the frame once");
    // A flush and a sync follow with nothing drawn in between. Neither may raise the count, so
    // presenting must clear the mark that the copy set.
    XFlush(display());
    XSync(display(), False);
    WCHECK_EQ(tn_win32_present_count() - before, 1ul, "a flush with nothing new presents nothing");
    HDC dc = GetDC(hwnd);
    COLORREF shown = GetPixel(dc, 135, 40);
    ReleaseDC(hwnd, dc);
    WCHECK_EQ(unsigned((GetRValue(shown) << 16) | (GetGValue(shown) << 8) | GetBValue(shown)), 0x2030d0u,
              "the screen shows the frame's last piece");
    XFreeGC(display(), gc);
    XFreePixmap(display(), frame);
    XDestroyWindow(display(), w);
}

WTEST_MAIN()

WTEST(focus_and_leave_messages_become_events_only_when_selected) {
    struct Row {
        const char* name;
        long mask;
        UINT msg;
        int type;  // 0: nothing queued
    } rows[] = {
        {"focus gained", FocusChangeMask, WM_SETFOCUS, FocusIn},
        {"focus lost", FocusChangeMask, WM_KILLFOCUS, FocusOut},
        {"pointer left", LeaveWindowMask, WM_MOUSELEAVE, LeaveNotify},
        {"focus gained, not selected", kAllInput, WM_SETFOCUS, 0},
        {"pointer left, not selected", kAllInput, WM_MOUSELEAVE, 0},
    };
    for (const Row& r : rows) {
        HWND hwnd;
        Window w = fixture::window(r.name, 100, 80, r.mask, &hwnd);
        // Creating and showing a window can bring focus messages of its own; they are taken out so
        // that the count below belongs to the posted message.
        fixture::drain();
        PostMessageW(hwnd, r.msg, 0, 0);
        std::vector<XEvent> evs = fixture::drain();
        if (r.type == 0) {
            WCHECK_EQ(evs.size(), size_t(0), r.name);
        } else {
            WCHECK_EQ(evs.size(), size_t(1), r.name);
            // A failed check does not end the test, so the count is tested again before evs[0] is
            // read.
            if (evs.size() == 1) {
                WCHECK_EQ(evs[0].type, r.type, r.name);
                WCHECK(evs[0].xany.window == w, r.name);
                if (r.type == LeaveNotify) WCHECK(!evs[0].xcrossing.focus, "a leave carries no focus");
                if (r.type != LeaveNotify) WCHECK_EQ(evs[0].xfocus.detail, NotifyNonlinear, r.name);
            }
        }
        XDestroyWindow(display(), w);
    }
}

WTEST(motion_asks_for_the_leave_message_and_the_leave_is_queued) {
    HWND hwnd;
    Window w = fixture::window("leave tracking", 100, 80, PointerMotionMask | LeaveWindowMask, &hwnd);
    fixture::drain();
    // The pointer is over the window, moves, and then leaves it.
    POINT inside = {10, 11};
    ClientToScreen(hwnd, &inside);
    // The real pointer has to be inside first. Windows sends WM_MOUSELEAVE only to a window that
    // asked for it, and a request made with the pointer elsewhere would be answered at once.
    SetCursorPos(inside.x, inside.y);
    // Sent and not posted, so the layer has handled the movement, and asked for the leave message,
    // before the pointer is moved away.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, point(10, 11));
    // An offset of 400 both ways is well outside the 100x80 window. The test never posts the leave
    // message itself: it must come from Windows.
    SetCursorPos(inside.x + 400, inside.y + 400);
    std::vector<XEvent> evs;
    // The leave arrives at a time of Windows' choosing, so the queue is polled for up to 50 * 20
    // ms, about a second, and the loop ends as soon as the event is there.
    for (int i = 0; i < 50; ++i) {
        Sleep(20);
        for (const XEvent& e : fixture::drain()) evs.push_back(e);
        bool left = false;
        for (const XEvent& e : evs) left = left || e.type == LeaveNotify;
        if (left) break;
    }
    bool left = false;
    for (const XEvent& e : evs) left = left || (e.type == LeaveNotify && e.xany.window == w);
    WCHECK(left, "LeaveNotify after the pointer left");
    XDestroyWindow(display(), w);
}

// A long typing session: the key text table keeps the text and keysym of the
// last TN_WIN32_KEY_EVENTS_KEPT key events, at most two entries each, and
// forgets older ones; the kept events, the oldest of them included, still
// look up right.
WTEST(a_long_key_session_keeps_the_key_table_bounded) {
    HWND hwnd;
    Window w = fixture::window("long typing", 80, 60, KeyPressMask | KeyReleaseMask, &hwnd);
    set_keys(false, false, false);
    const size_t kKept = TN_WIN32_KEY_EVENTS_KEPT;
    std::vector<XKeyEvent> events;
    unsigned long most = 0;
    // Three times kKept rounds of a press and a release give 6 * kKept events, enough to push the
    // early ones out of the table.
    for (size_t i = 0; i < 3 * kKept; ++i) {
        unsigned vk = 'A' + unsigned(i % 26);
        LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
        SendMessageW(hwnd, WM_KEYDOWN, vk, 1 | scan);
        // The 3 shifted by 30 sets the top two flag bits of a key release: the key was down
        // before, and it is now going up.
        SendMessageW(hwnd, WM_KEYUP, vk, 1 | scan | (LPARAM(3) << 30));
        // The mask selects nothing but keys, so each event can be read as an XKeyEvent. The events
        // are copied and looked up after the session, when many of them have been forgotten.
        for (const XEvent& e : fixture::drain()) events.push_back(e.xkey);
        // Taken after each round and not just at the end, so that growth between two clean-ups of
        // the table would show too.
        most = std::max(most, tn_win32_key_text_entries());
    }
    WCHECK_EQ(events.size(), 6 * kKept, "every press and release queued");
    WCHECK(most <= 2 * kKept, "at most two entries per kept event: " + std::to_string(most));
    WCHECK(most >= kKept, "the kept events keep their entries: " + std::to_string(most));
    // Index 1 is the last event. Each round ends with a release, so the newest release is 1 and
    // the newest press is 2. The limit is tested from both sides: the event at kKept must still be
    // found, and the one at kKept + 1 must not.
    struct Row {
        const char* name;
        size_t index;  // into events, counted from the end
        bool kept;
    } rows[] = {{"newest release", 1, true},
                {"newest press", 2, true},
                {"oldest kept", kKept, true},
                {"just forgotten", kKept + 1, false},
                {"first of the session", events.size(), false}};
    for (const Row& r : rows) {
        // Guards the subtraction below: with too few events the unsigned index would wrap round
        // and read far outside the vector.
        if (!WCHECK(r.index <= events.size(), r.name)) continue;
        XKeyEvent& k = events[events.size() - r.index];
        KeySym want = 0;
        std::string want_text;
        if (r.kept) {
            // With no modifier held, 'A' + 2 must give XK_a + 2, the keysym of c. A press also has
            // the text "c", while a release keeps an empty text. A forgotten event answers like an
            // unknown one, with keysym 0 and no text.
            want = XK_a + (k.keycode - 'A');
            if (k.type == KeyPress) want_text = std::string(1, char('a' + (k.keycode - 'A')));
        }
        char buf[8];
        KeySym sym = 99;
        int n = XLookupString(&k, buf, sizeof buf, &sym, nullptr);
        WCHECK_EQ(sym, want, r.name);
        WCHECK_EQ(XLookupKeysym(&k, 0), want, r.name);
        WCHECK_EQ(std::string(buf, size_t(std::max(n, 0))), want_text, r.name);
    }
    XDestroyWindow(display(), w);
}

// A client may ask for motion hints and read the pointer with XQueryPointer:
// the hint bit is kept in the mask and changes nothing (every movement is
// an ordinary MotionNotify, is_hint 0), and XQueryPointer answers where the
// pointer is relative to the window, inside or outside it.
WTEST(motion_hints_change_nothing_and_the_pointer_can_be_queried) {
    HWND hwnd;
    const long mask = PointerMotionMask | PointerMotionHintMask;
    Window w = fixture::window("motion hints", 120, 90, mask, &hwnd);
    XWindowAttributes a;
    XGetWindowAttributes(display(), w, &a);
    WCHECK_EQ(a.your_event_mask, mask, "the hint bit is accepted");
    // The positions 10,20, then 11,22, then 12,24 all differ, so a movement that was merged or
    // dropped would show in the coordinates as well as in the count.
    for (int i = 0; i < 3; ++i) PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(10 + i, 20 + 2 * i));
    std::vector<XEvent> evs = fixture::drain();
    WCHECK_EQ(types_of(evs), std::string("6 6 6 "), "each movement is a MotionNotify");
    for (size_t i = 0; i < evs.size(); ++i) {
        const XMotionEvent& m = evs[i].xmotion;
        std::string row = "motion " + std::to_string(i);
        WCHECK_EQ(int(m.is_hint), 0, row);
        WCHECK(m.window == w && m.x == 10 + int(i) && m.y == 20 + 2 * int(i), row);
    }
    // The window is 120x90, so 119,89 is its last pixel. The last two points lie outside it; the
    // answer must go negative or past the size and not be clamped to the window.
    struct Row {
        const char* name;
        int x, y;  // in the window
    } rows[] = {{"inside", 5, 6}, {"far corner", 119, 89}, {"left of the window", -20, 30}, {"below", 60, 130}};
    for (const Row& r : rows) {
        POINT screen = {r.x, r.y};
        ClientToScreen(hwnd, &screen);
        SetCursorPos(screen.x, screen.y);
        // Starts at 77 so that the None expected below has to be written by the call.
        Window root = 0, child = 77;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned state = 0;
        WCHECK_EQ(XQueryPointer(display(), w, &root, &child, &rx, &ry, &wx, &wy, &state), True, r.name);
        WCHECK_EQ(wx * 1000 + wy, r.x * 1000 + r.y, std::string(r.name) + ": in the window");
        WCHECK_EQ(rx * 10000 + ry, screen.x * 10000 + screen.y, std::string(r.name) + ": on the screen");
        WCHECK(root == 1 && child == None, std::string(r.name) + ": root and no child");
        int root_x = -1, root_y = -1;
        // For the root, the window coordinates and the screen coordinates are the same point.
        WCHECK_EQ(XQueryPointer(display(), 1, &root, &child, &rx, &ry, &root_x, &root_y, &state), True, r.name);
        WCHECK_EQ(root_x * 10000 + root_y, screen.x * 10000 + screen.y, std::string(r.name) + ": in the root");
    }
    Window root = 5;
    int rx = 5, wx = 5;
    // Outputs may be null even when the call fails. The three that are given start at 5, and the
    // call must set them to 0 and not leave old values for the caller to use.
    WCHECK_EQ(XQueryPointer(display(), 9999, &root, nullptr, &rx, nullptr, &wx, nullptr, nullptr), False,
              "unknown id");
    WCHECK(root == 0 && rx == 0 && wx == 0, "an unknown id answers zeros");
    XDestroyWindow(display(), w);
    // The destroyed window's id stays taken, but there is no window left to measure the pointer
    // against, so the query fails as it does for an unknown id.
    WCHECK_EQ(XQueryPointer(display(), w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), False,
              "a destroyed window");
}
