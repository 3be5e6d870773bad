// Full redraws of the graph (demo content, hovered) and of the list view on
// the X server named by DISPLAY, each with the colour and text-width caches
// on and off; the floor is one fill of the same box with a round trip.

#include <X11/Xlib.h>

#include <cstdio>

#include "bench_util.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "widgets/t_list_view.h"
#include "widgets/x_graph.h"

namespace {

constexpr int kRuns = 200;

struct Surface {
    Display* dpy;
    int screen;
    Pixmap pixmap;
    GC gc;
    SStyle_Manager styles;
};

// Median of one draw plus a round trip, so the server's work counts too.
template <class Widget>
double draw_ms(Surface& s, Widget& w, bool cached) {
    xf::no_cache() = cached ? 0 : 1;
    double ms = bench::median_ms([&] { w.draw(); XSync(s.dpy, False); }, kRuns);
    xf::no_cache() = 0;
    return ms;
}

double fill_floor_ms(Surface& s, int w, int h) {
    return bench::median_ms([&] {
        XSetForeground(s.dpy, s.gc, WhitePixel(s.dpy, s.screen));
        XFillRectangle(s.dpy, s.pixmap, s.gc, 20, 20, unsigned(w), unsigned(h));
        XSync(s.dpy, False);
    }, kRuns);
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "widgets_draw_bench: cannot open display\n");
        return 1;
    }
    int screen = DefaultScreen(dpy);
    Pixmap pm = XCreatePixmap(dpy, RootWindow(dpy, screen), 960, 600, unsigned(DefaultDepth(dpy, screen)));
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    Surface s{dpy, screen, pm, gc, SStyle_Manager{{}, dpy, pm, screen, gc, 0}};
    s.styles.add_style_ex("default", {246, 248, 250}, {220, 224, 230}, {120, 120, 120}, {20, 20, 20}, 6, 1,
                          "-misc-fixed-medium-r-normal--13-*");

    XGraph graph(dpy, screen, pm, gc, &s.styles, 20, 20, 920, 260);
    graph.on_motion(400, 120);
    TListView list(dpy, screen, pm, gc, &s.styles, 20, 300, 920, 230);
    for (int i = 0; i < 40; ++i) list.rows.push_back({"row " + std::to_string(i), "12 KB", "a longer type text"});

    double floor_graph = fill_floor_ms(s, 920, 260);
    double graph_cached = draw_ms(s, graph, true), graph_uncached = draw_ms(s, graph, false);
    double floor_list = fill_floor_ms(s, 920, 230);
    double list_cached = draw_ms(s, list, true), list_uncached = draw_ms(s, list, false);

    bench::report("floor: fill 920x260 + sync", floor_graph);
    bench::report("graph draw, caches on", graph_cached);
    bench::report("graph draw, caches off", graph_uncached);
    bench::report("floor: fill 920x230 + sync", floor_list);
    bench::report("list view draw, caches on", list_cached);
    bench::report("list view draw, caches off", list_uncached);
    bool ok = true;
    ok &= bench::report_ratio("graph: caches on / off", graph_cached / graph_uncached, 1.0);
    ok &= bench::report_ratio("list view: caches on / off", list_cached / list_uncached, 1.0);
    std::printf("%-34s %10.1f\n", "graph draw / fill floor", graph_cached / floor_graph);
    std::printf("%-34s %10.1f\n", "list view draw / fill floor", list_cached / floor_list);
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
