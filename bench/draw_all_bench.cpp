// One full repaint of spikewatch's main window (draw_all over the example
// data) on the display at hand: the X server named by DISPLAY, or under Wine
// the Windows layer. The floor is one fill of the whole window plus a sync,
// which on Windows also presents the window's buffer once, as draw_all does;
// the two are timed in turns, so that the machine's load weighs on both.

#include <X11/Xlib.h>

#include <cstdio>

#include "bench_util.h"
#include "draw/style_manager.h"
#include "spikewatch.h"

namespace {

constexpr int kRuns = 100;

// The display and the main window as the program opens it, mapped and
// exposed once.
bool open_display_and_window() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    MainWindowVariant variant;
    variant.show = MainWindowVariant::kExposed;
    return build_main_window(dpy, variant).window != 0;
}

}  // namespace

int main() {
    if (!open_display_and_window()) {
        std::fprintf(stderr, "draw_all_bench: cannot open display\n");
        return 1;
    }
    do_example();  // a burst table and a full graph

    auto medians = bench::paired_medians_ms(
        [] {
            XSetForeground(g_display, g_gc, WhitePixel(g_display, DefaultScreen(g_display)));
            XFillRectangle(g_display, g_window, g_gc, 0, 0, g_window_width, g_window_height);
            XSync(g_display, False);
        },
        [] {
            draw_all();
            XSync(g_display, False);
        },
        kRuns);
    double floor = medians.first, full = medians.second;
    bench::report("floor: fill 960x680 + sync", floor);
    bench::report("draw_all + sync (example data)", full);
#ifdef _WIN32
    // The Windows layer presents a frame composed off-screen with one copy.
    bench::report_ratio("draw_all / fill floor", full / floor, 4.0);
#else
    std::printf("%-34s %10.1f\n", "draw_all / fill floor", full / floor);
#endif
    XCloseDisplay(g_display);
    return 0;
}
