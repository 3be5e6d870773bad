// Cards on a private Xvfb that the benchmark starts itself, dark theme:
//   render: xf::render_card_rgba of the graph panel (920 x 190, shadow 1.0);
//   draw:   xf::draw_card of that panel and of a 100 x 34 button, cached;
//   floor:  only the clipped XGetImage and an XPutImage of the same padded
//           rectangles, no blending. Target: draw <= 1.25 x floor.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "draw/card.h"
#include "framework/themes.h"

namespace {

// Starts Xvfb on a display number it picks (-displayfd); "" on failure.
std::string start_xvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

Window mapped_window(Display* dpy, int w, int h, unsigned long bg) {
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, bg);
    XSelectInput(dpy, win, ExposureMask);
    XMapWindow(dpy, win);
    XEvent ev;
    XWindowEvent(dpy, win, ExposureMask, &ev);
    return win;
}

struct Box {
    int x1, y1, x2, y2, radius;
};

// The graph panel of the main window and one action button.
const Box kPanel{20, 100, 940, 290, 18};
const Box kButton{20, 620, 120, 654, 8};

constexpr int kWindowW = 960, kWindowH = 680;

// The floor: read back and write the padded rectangle a card would touch,
// clipped to the window as draw_card clips it.
void read_and_put(Display* dpy, Window win, GC gc, const Box& b, int pad) {
    int sx = std::max(b.x1 - pad, 0), sy = std::max(b.y1 - pad, 0);
    int w = std::min(kWindowW, b.x2 + pad) - sx, h = std::min(kWindowH, b.y2 + pad) - sy;
    XImage* img = XGetImage(dpy, win, sx, sy, w, h, AllPlanes, ZPixmap);
    if (!img) return;
    XPutImage(dpy, win, gc, img, 0, 0, sx, sy, w, h);
    XDestroyImage(img);
}

double time_ms(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return bench::elapsed_ms(t0);
}


}  // namespace

int main() {
    pid_t xvfb = -1;
    std::string display = start_xvfb(xvfb);
    Display* dpy = display.empty() ? nullptr : XOpenDisplay(display.c_str());
    if (!dpy) {
        std::fprintf(stderr, "error: cannot start or open Xvfb\n");
        return 1;
    }
    const TnTheme* theme = find_theme("github-dark");
    tn_apply_design(theme);
    const xf::Design& design = xf::design_ref();
    Window win = mapped_window(dpy, kWindowW, kWindowH, 0x0d1117);
    GC gc = DefaultGC(dpy, DefaultScreen(dpy));
    Srgb surface = tn_srgb(theme->surface);
    Srgb border = tn_srgb(theme->border);
    Srgb top = xf::lightened(surface), bottom = xf::darkened(surface);

    xf::CardSpec panel{920, 190, 18, design.card_border, design.shadow_dy, design.shadow_blur,
                       1.0 * design.shadow_strength, top, bottom, border, design.window_bg};
    double render_ms = bench::median_ms([&] {
        int w = 0, h = 0;
        volatile size_t n = xf::render_card_rgba(panel, w, h).size();
        (void)n;
    }, 21);

    auto draw = [&] {
        for (const Box& b : {kPanel, kButton})
            xf::draw_card(dpy, win, gc, b.x1, b.y1, b.x2, b.y2, b.radius, top, bottom, border, 1.0);
        XSync(dpy, False);
    };
    int pad = xf::card_pad(panel);
    auto floor = [&] {
        for (const Box& b : {kPanel, kButton}) read_and_put(dpy, win, gc, b, pad);
        XSync(dpy, False);
    };
    // Alternate the two call by call, so that both see the same load on the
    // machine and the server.
    draw();
    floor();
    std::vector<double> draws, floors;
    for (int i = 0; i < 301; ++i) {
        draws.push_back(time_ms(draw));
        floors.push_back(time_ms(floor));
    }
    double draw_ms = bench::median(draws), floor_ms = bench::median(floors);

    bench::report("render panel 920x190 (uncached)", render_ms);
    bench::report("draw_card panel + button (cached)", draw_ms);
    bench::report("floor: XGetImage + XPutImage", floor_ms);
    bool ok = bench::report_ratio("draw / floor", draw_ms / floor_ms, 1.25);

    XCloseDisplay(dpy);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return ok ? 0 : 1;
}
