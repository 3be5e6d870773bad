// Drives the layer's event wait while a second thread holds the display lock:
// the main thread sits in XNextEvent, the second thread takes XLockDisplay in
// rounds, draws, presents and reads back as a worker does, and checks that
// nothing of the window changed while it held the lock (queue length and
// buffer size). The window is resized from outside
// (the host test does it with xdotool) meanwhile. Prints "ready" once the
// window is mapped, then "holds H changed C configures K": C holds saw a
// change (the window procedure ran under the holder's hands), K
// ConfigureNotify events reached the main thread in all.

#include <windows.h>  // before the X headers, whose macros would break it

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRounds = 16;
constexpr DWORD kHoldMs = 250;
const char kTitle[] = "window lock probe";

struct Snapshot {
    int queued = 0;
    unsigned width = 0, height = 0;
    bool operator!=(const Snapshot& o) const { return queued != o.queued || width != o.width || height != o.height; }
};

Snapshot snapshot(Display* d, Window w) {
    Snapshot s;
    s.queued = XPending(d);  // pumps only this thread's (empty) message queue
    Window root;
    int x, y;
    unsigned border, depth;
    XGetGeometry(d, w, &root, &x, &y, &s.width, &s.height, &border, &depth);
    return s;
}

// The second thread: kRounds holds of the lock; the number that saw a change.
int hold_in_rounds(Display* d, Window w) {
    int changed = 0;
    for (int round = 0; round < kRounds; ++round) {
        XLockDisplay(d);
        Snapshot before = snapshot(d, w);
        // What a worker does under the lock: draw, present and read back.
        XSetForeground(d, DefaultGC(d, 0), 0x102030u * unsigned(round % 8));
        XFillRectangle(d, w, DefaultGC(d, 0), 0, 0, 50, 50);
        XFlush(d);
        XImage* image = XGetImage(d, w, 0, 0, 50, 50, ~0ul, ZPixmap);
        if (image) XDestroyImage(image);
        Sleep(kHoldMs);
        Snapshot after = snapshot(d, w);
        XUnlockDisplay(d);
        if (after != before) {
            ++changed;
            std::printf("changed while held: queue %d -> %d, buffer %ux%u -> %ux%u\n", before.queued, after.queued,
                        before.width, before.height, after.width, after.height);
        }
        Sleep(30);
    }
    return changed;
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    Window w = XCreateSimpleWindow(d, RootWindow(d, 0), 40, 40, 200, 150, 1, 0, 0xffffff);
    XStoreName(d, w, kTitle);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, True);
    std::printf("ready\n");
    std::fflush(stdout);
    std::atomic<bool> done{false};
    int changed = 0;
    std::thread holder([&] {
        changed = hold_in_rounds(d, w);
        done = true;
        // Any X event ends the main thread's wait; a pointer motion is one.
        wchar_t title[64];
        MultiByteToWideChar(CP_UTF8, 0, kTitle, -1, title, 64);
        PostMessageW(FindWindowW(L"TansyXWin32", title), WM_MOUSEMOVE, 0, 0);
    });
    int configures = 0;
    while (!done) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ConfigureNotify) ++configures;
    }
    holder.join();
    std::printf("holds %d changed %d configures %d\n", kRounds, changed, configures);
    std::fflush(stdout);
    XCloseDisplay(d);
    return 0;
}
