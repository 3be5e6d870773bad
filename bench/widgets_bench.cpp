// Redraw cost of the monitor's bottom row (two labels, two entries, four
// buttons) on the X server in $DISPLAY, plain and as cards:
//   floor: the least X work that paints the same boxes and texts: plain, one
//          XFillRectangle, one XDrawString and the flush per widget; as cards,
//          the box primitives the widgets use (card read-back and write);
//   peer:  the same widgets with the caches switched off (TANSY_NO_CACHE),
//          so every colour and width costs a server round trip. As cards the
//          image transfer dominates and the caches matter little, so that
//          ratio is only shown.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "draw/design.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "widgets/gtk_button.h"
#include "widgets/gtk_entry.h"
#include "widgets/gtk_label.h"

namespace {

constexpr int kRounds = 50;  // redraws of the whole row per measurement
constexpr int kRuns = 21;    // measurements per variant

struct Row {
    GtkLabel threshold_label, top_label;
    GtkEntry threshold, top;
    GtkButton refresh, stop, mock, selftest;

    Row(Display* d, int s, Window w, GC gc, SStyle_Manager* r)
        : threshold_label(d, s, w, gc, r, 20, 45, 85, 34), top_label(d, s, w, gc, r, 175, 45, 45, 34),
          threshold(d, s, w, gc, r, 105, 45, 60, 34), top(d, s, w, gc, r, 220, 45, 60, 34),
          refresh(d, s, w, gc, r, 300, 45, 100, 34), stop(d, s, w, gc, r, 410, 45, 80, 34),
          mock(d, s, w, gc, r, 500, 45, 180, 34), selftest(d, s, w, gc, r, 690, 45, 165, 34) {
        threshold_label.text = "Threshold%:";
        top_label.text = "Top:";
        threshold.set_text("80");
        threshold.focused = true;
        top.set_text("20");
        refresh.text = "Refresh";
        stop.text = "Stop";
        mock.text = "Show example data";
        selftest.text = "Run selftest";
    }

    void draw() {
        threshold_label.draw();
        top_label.draw();
        threshold.draw();
        top.draw();
        refresh.draw();
        stop.draw();
        mock.draw();
        selftest.draw();
    }
};

// The floor: each widget's box painted and its text drawn, nothing more.
// Labels paint no box of their own.
void draw_floor(Display* dpy, Window win, GC gc, const SStyle& style, Row& row) {
    bool cards = xf::rounded_enabled();
    auto paint = [&](int x1, int y1, int x2, int y2, const std::string& text, bool box) {
        if (cards && box) {
            xf::draw_polished_control(dpy, win, gc, style, x1, y1, x2, y2);
        } else if (!cards) {
            XSetForeground(dpy, gc, style.bg_pixel);
            XFillRectangle(dpy, win, gc, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
        }
        XSetForeground(dpy, gc, style.fg_pixel);
        XDrawString(dpy, win, gc, x1 + 8, y1 + 21, text.data(), static_cast<int>(text.size()));
        XFlush(dpy);  // every widget's draw ends with a flush
    };
    for (GtkLabel* l : {&row.threshold_label, &row.top_label}) paint(l->x1, l->y1, l->x2, l->y2, l->text, false);
    for (GtkEntry* e : {&row.threshold, &row.top}) paint(e->x1, e->y1, e->x2, e->y2, e->text, true);
    for (GtkButton* b : {&row.refresh, &row.stop, &row.mock, &row.selftest})
        paint(b->x1, b->y1, b->x2, b->y2, b->text, true);
}

// Wall time in ms of kRounds calls of draw, synced with the server.
double time_rounds(Display* dpy, const std::function<void()>& draw) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) draw();
    XSync(dpy, False);
    return bench::elapsed_ms(t0);
}

// Medians of the three variants measured in turn, so that a change in the
// machine's load hits all of them alike.
struct Times {
    double floor, cached, uncached;
};
Times measure_interleaved(Display* dpy, const std::function<void()>& floor, const std::function<void()>& widgets) {
    std::vector<double> f, c, u;
    auto uncached = [&] {
        xf::no_cache() = 1;
        widgets();
        xf::no_cache() = 0;
    };
    time_rounds(dpy, floor), time_rounds(dpy, widgets);  // warm up the caches
    for (int run = 0; run < kRuns; ++run) {
        f.push_back(time_rounds(dpy, floor));
        c.push_back(time_rounds(dpy, widgets));
        u.push_back(time_rounds(dpy, uncached));
    }
    return {bench::median(f), bench::median(c), bench::median(u)};
}

// Widgets against the floor and the uncached peer, in the current look; the
// peer ratio has a target only when `peer_target` is positive.
bool run_look(const char* look, Display* dpy, Window win, GC gc, SStyle_Manager& styles, double target,
              double peer_target) {
    Row row(dpy, DefaultScreen(dpy), win, gc, &styles);
    SStyle style = styles.resolve("");
    XSetFont(dpy, gc, style.font->fid);
    Times t = measure_interleaved(dpy, [&] { draw_floor(dpy, win, gc, style, row); }, [&] { row.draw(); });
    double floor = t.floor, cached = t.cached, uncached = t.uncached;
    std::string prefix = std::string(look) + ": ";
    bench::report((prefix + "floor (boxes + strings)").c_str(), floor);
    bench::report((prefix + "widgets").c_str(), cached);
    bench::report((prefix + "widgets, no caches").c_str(), uncached);
    bool ok = bench::report_ratio((prefix + "widgets / floor").c_str(), cached / floor, target);
    if (peer_target <= 0) {
        std::printf("%-34s %10.3f\n", (prefix + "cached / uncached").c_str(), cached / uncached);
        return ok;
    }
    return bench::report_ratio((prefix + "cached / uncached").c_str(), cached / uncached, peer_target) && ok;
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "error: widgets_bench needs an X display\n");
        return 1;
    }
    int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 900, 120, 0, 0, 0);
    XMapWindow(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    SStyle_Manager styles{{}, dpy, win, screen, gc, 0};
    styles.add_style_ex("default", {246, 248, 250}, {220, 230, 240}, {208, 215, 222}, {31, 35, 40}, 6, 1,
                        "-misc-fixed-medium-r-normal--13-*");
    if (styles.styles.empty()) return 1;
    std::printf("%d redraws of 8 widgets per run, median of %d interleaved runs\n", kRounds, kRuns);
    bool ok = run_look("plain", dpy, win, gc, styles, 2.5, 0.8);
    tn_theme_active_ref() = find_theme("github-light");
    tn_apply_design(tn_theme_active_ref());
    ok = run_look("cards", dpy, win, gc, styles, 1.25, 0) && ok;
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
