// Typing 20,000 characters into one entry on the X server in $DISPLAY, each
// key taken and the entry redrawn as the monitor does. Goals: under 10 ms per
// key at the end of the text and under 20 MB of memory growth.
//   floor: the least work a key of a long text needs: one XTextWidth of the
//          whole text (where the caret is) and one XDrawString of the part
//          that shows, with the flush;
//   peer:  the same entry's keys while its text is short (the first 100).

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "widgets/gtk_entry.h"

namespace {

constexpr int kKeys = 20000;
constexpr int kTail = 1000;  // keys timed at the end of the text
constexpr int kHead = 100;   // keys timed at its start

// Resident memory of this process in kilobytes, from /proc/self/status.
long resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One typed key, as the application handles it: the entry takes it, then
// the entry is drawn again.
void type_key(GtkEntry& entry, int i) {
    char c = static_cast<char>('a' + i % 26);
    entry.on_key(static_cast<unsigned long>(c), std::string(1, c));
    entry.draw();
}

// Milliseconds per key of the floor for a text of `length` bytes.
double floor_per_key(Display* dpy, Window win, GC gc, const SStyle& style, int length) {
    std::string text(static_cast<size_t>(length), 'm');
    double t0 = now_ms();
    for (int i = 0; i < kTail; ++i) {
        int w = XTextWidth(style.font, text.data(), static_cast<int>(text.size()));
        XSetForeground(dpy, gc, style.fg_pixel);
        XDrawString(dpy, win, gc, 8 + (w & 1), 22, text.data() + text.size() - 8, 8);
        XFlush(dpy);
    }
    XSync(dpy, False);
    return (now_ms() - t0) / kTail;
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "error: entry_typing_bench needs an X display\n");
        return 1;
    }
    int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 300, 60, 0, 0, 0xffffff);
    XMapWindow(dpy, win);
    XSync(dpy, False);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    SStyle_Manager styles{{}, dpy, win, screen, gc, 0};
    styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1,
                        "-misc-fixed-medium-r-normal--13-*");
    SStyle style = styles.resolve("");
    if (!style.font) return 1;
    GtkEntry entry(dpy, screen, win, gc, &styles, 20, 10, 240, 34);
    entry.set_text("");
    entry.focused = true;

    long rss_before = resident_kb();
    double head = 0, tail = 0, start = now_ms();
    for (int i = 0; i < kKeys; ++i) {
        if (i == kHead) {
            XSync(dpy, False);
            head = (now_ms() - start) / kHead;
        }
        if (i == kKeys - kTail) {
            XSync(dpy, False);
            start = now_ms();
        }
        type_key(entry, i);
    }
    XSync(dpy, False);
    tail = (now_ms() - start) / kTail;
    long growth_kb = resident_kb() - rss_before;
    double floor = floor_per_key(dpy, win, gc, style, kKeys);

    std::printf("%d keys typed into one entry, each followed by a redraw\n", kKeys);
    bench::report("per key, first 100 keys", head);
    bench::report("per key, last 1000 keys", tail);
    bench::report("floor per key at 20,000 chars", floor);
    std::printf("%-34s %10.1f MB   (target < 20: %s)\n", "memory growth", growth_kb / 1024.0,
                growth_kb < 20 * 1024 ? "met" : "MISSED");
    std::printf("%-34s %10zu\n", "text-width cache entries", xf::text_width_cache().size());
    bool ok = bench::report_ratio("last keys, ms / 10 ms goal", tail / 10.0, 1.0);
    std::printf("%-34s %10.3f\n", "last keys / floor", tail / floor);
    std::printf("%-34s %10.3f\n", "last keys / first keys", tail / head);
    ok = ok && growth_kb < 20 * 1024;
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
