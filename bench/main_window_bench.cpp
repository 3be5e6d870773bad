// The main window's per-sample costs on the X server named by DISPLAY:
//   tick + refresh_view with 1,000 and with 1,000,000 samples of history
//   (must not grow with the history: ratio <= 1.2);
//   draw_all of the whole window, plain beside its floor (clearing the back
//   buffer and copying it to the window), and with github-dark cards against
//   the floor of a themed frame: the clipped read-back and write of every
//   card's padded rectangle in the back buffer plus the one copy to the
//   window (themed <= 1.0 x floor: cheaper than reading the cards back);
//   one pointer move over the graph's plot (its partial frame), beside the
//   whole frame.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "draw/render_mode.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "spikewatch.h"

namespace {

// A fake /proc with a fixed stat file: every tick reads it and records a
// sample (of 0 %), so the file system's write cost stays out of the figures.
struct FakeProc {
    std::string root;
    unsigned long long idle = 0, total = 0;
    FakeProc() {
        char pattern[] = "/tmp/spikewatch-bench-XXXXXX";
        root = mkdtemp(pattern);
        advance(10);
    }
    ~FakeProc() { std::filesystem::remove_all(root); }
    void advance(double usage) {
        total += 1000;
        idle += static_cast<unsigned long long>(std::llround(1000 - usage * 10));
        FILE* f = std::fopen((root + "/stat").c_str(), "w");
        std::fprintf(f, "cpu  %llu 0 0 %llu 0 0 0 0 0 0\n", total - idle, idle);
        std::fclose(f);
    }
};

// Builds the main window (styles and widgets) for the theme, or none,
// mapped and exposed once.
void build_window(Display* dpy, const char* theme_id) {
    MainWindowVariant variant;
    variant.theme = theme_id ? find_theme(theme_id) : nullptr;
    tn_theme_active_ref() = variant.theme;
    xf::design_ref() = xf::Design();
    tn_apply_design(variant.theme);
    variant.show = MainWindowVariant::kExposed;
    build_main_window(dpy, variant);
}

// tick + refresh_view with `history` samples already recorded; drawing is
// left out (no display while measuring).
double tick_cost(FakeProc& proc, size_t history) {
    do_track();
    g_hist_usage.assign(history, 10.0);
    g_sample_count = static_cast<int>(history);
    Display* saved = g_display;
    g_display = nullptr;
    (void)proc;
    double ms = bench::median_ms([] {
        tick();
        refresh_view();
    }, 2001);
    g_display = saved;
    return ms;
}

// The boxes drawn as cards in one frame, with their shadow pad of 24.
struct Box {
    int x, y, w, h;
};
const Box kCards[] = {
    {20, 100, 920, 190},                                                // graph panel
    {22, 301, 110, 19},  {132, 301, 80, 19}, {212, 301, 90, 19}, {302, 301, 640, 19},  // headings
    {105, 545, 60, 34},  {220, 545, 60, 34},                            // entries
    {300, 545, 100, 34}, {410, 545, 80, 34}, {500, 545, 180, 34}, {690, 545, 165, 34},  // buttons
};

// The floor of a themed frame: the read-back and write of every card's
// padded rectangle (clipped) in the back buffer, and the one copy of the
// frame to the window.
void floor_frame() {
    Pixmap buffer = xf::retained_scene().back_buffer;
    for (const Box& b : kCards) {
        int sx = std::max(b.x - 24, 0), sy = std::max(b.y - 24, 0);
        int ex = std::min(g_window_width, b.x + b.w + 24), ey = std::min(g_window_height, b.y + b.h + 24);
        XImage* img = XGetImage(g_display, buffer, sx, sy, static_cast<unsigned>(ex - sx),
                                static_cast<unsigned>(ey - sy), AllPlanes, ZPixmap);
        if (!img) continue;
        XPutImage(g_display, buffer, g_gc, img, 0, 0, sx, sy, static_cast<unsigned>(ex - sx),
                  static_cast<unsigned>(ey - sy));
        XDestroyImage(img);
    }
    XCopyArea(g_display, buffer, g_window, g_gc, 0, 0, g_window_width, g_window_height, 0, 0);
    XSync(g_display, False);
}

// The floor of a plain frame: clearing the back buffer and the one copy.
void fill_floor() {
    Pixmap buffer = xf::retained_scene().back_buffer;
    XSetForeground(g_display, g_gc, WhitePixel(g_display, DefaultScreen(g_display)));
    XFillRectangle(g_display, buffer, g_gc, 0, 0, g_window_width, g_window_height);
    XCopyArea(g_display, buffer, g_window, g_gc, 0, 0, g_window_width, g_window_height, 0, 0);
    XSync(g_display, False);
}

// One pointer move over the plot: the crosshair's partial frame.
void hover_step() {
    static int i = 0;
    XMotionEvent ev{};
    ev.type = MotionNotify;
    ev.window = g_window;
    ev.x = 100 + (i++ * 37) % 800;
    ev.y = 120 + (i * 13) % 130;
    route_motion(ev);
    XSync(g_display, False);
}

void whole_frame() {
    draw_all();
    XSync(g_display, False);
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "main_window_bench: cannot open display\n");
        return 1;
    }
    FakeProc proc;
    g_proc_root = proc.root.c_str();

    build_window(dpy, nullptr);
    double small = tick_cost(proc, 1000);
    double large = tick_cost(proc, 1000000);
    do_example();
    // Frame and floor are timed in turns, so that the machine's load meets
    // both alike and their ratio stays fair.
    auto [plain, fill] = bench::paired_medians_ms(whole_frame, fill_floor, 200);
    double plain_hover = bench::median_ms(hover_step, 500);
    build_window(dpy, "github-dark");
    do_example();
    auto [themed, floor] = bench::paired_medians_ms(whole_frame, floor_frame, 200);
    double themed_hover = bench::median_ms(hover_step, 500);

    bench::report("tick + refresh_view, 1e3 samples", small);
    bench::report("tick + refresh_view, 1e6 samples", large);
    bool ok = bench::report_ratio("1e6 / 1e3 samples", large / small, 1.2);
    bench::report("draw_all, no theme", plain);
    bench::report("floor: back buffer fill + copy", fill);
    std::printf("%-34s %10.3f\n", "plain draw_all / fill floor", plain / fill);
    bench::report("draw_all, github-dark", themed);
    bench::report("floor: card read-backs + copy", floor);
    ok = bench::report_ratio("themed draw_all / floor", themed / floor, 1.0) && ok;
    bench::report("pointer move over plot, no theme", plain_hover);
    bench::report("pointer move over plot, dark", themed_hover);
    std::printf("%-34s %10.3f\n", "dark move / themed draw_all", themed_hover / themed);
    return ok ? 0 : 1;
}
