// What a moving pointer costs: the real binary on a private Xvfb, the
// pointer swept over it at 125 Hz for 10 s (XWarpPointer, which the server
// reports as ordinary pointer motion), and the CPU time of spikewatch and of
// the X server together from /proc, as a share of one core. Targets: over
// the graph's plot with github-dark at most 10 %, over the buttons and the
// table at most 1.5 %, over the plot without a theme at most 8 %. The same
// 10 s without motion is printed beside them (live sampling alone).
//
// The floor is the X server's own cost of moving the pointer: the same sweep
// over the main window as the program builds it (build_main_window) but
// asking for no input, measured in the same run. What the sweep over the buttons and the table adds to the
// still window is printed against it.
//
//   pointer_sweep_bench [seconds]

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "proc_cpu.h"
#include "private_xvfb.h"
#include "spawn.h"
#include "spikewatch.h"

namespace {

using Clock = std::chrono::steady_clock;

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}


// The top-level window named `title`, or 0.
Window find_named(Display* dpy, const char* title) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

struct Path {
    const char* name;
    int x0, x1, y0, y1;  // the sweep's range in window coordinates
};

// Moves the pointer along `path` (window origin at ox, oy on the root) at
// 125 Hz for `seconds`, or only waits with a null path; the seconds passed.
double sweep(Display* dpy, int ox, int oy, const Path* path, int seconds) {
    Window root = DefaultRootWindow(dpy);
    auto start = Clock::now(), end = start + std::chrono::seconds(seconds);
    auto next = start;
    for (long i = 0; Clock::now() < end; ++i) {
        if (path) {
            // Back and forth across the range, drifting up and down.
            double t = static_cast<double>(i % 250) / 250.0;
            double across = t < 0.5 ? 2 * t : 2 - 2 * t;
            double down = 0.5 + 0.5 * std::sin(static_cast<double>(i) / 37.0);
            int px = path->x0 + static_cast<int>(across * (path->x1 - path->x0));
            int py = path->y0 + static_cast<int>(down * (path->y1 - path->y0));
            XWarpPointer(dpy, None, root, 0, 0, 0, 0, ox + px, oy + py);
            XFlush(dpy);
        }
        next += std::chrono::microseconds(8000);  // 125 Hz
        std::this_thread::sleep_until(next);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the server's CPU share while the pointer sweeps `path` over the
// main window as the program opens it, but asking for no input.
bool measure_floor(const bench::PrivateXvfb& x, const Path& path, int seconds, double& server_pct) {
    Display* dpy = XOpenDisplay(x.name.c_str());
    if (!dpy) return false;
    MainWindowVariant variant;
    variant.show = MainWindowVariant::kMapped;
    Window w = build_main_window(dpy, variant).window;
    if (!w) {
        end_program();  // closes the display
        return false;
    }
    Window child;
    int ox = 0, oy = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double server0 = bench::cpu_seconds(x.pid);
    double elapsed = sweep(dpy, ox, oy, &path, seconds);
    server_pct = 100 * (bench::cpu_seconds(x.pid) - server0) / elapsed;
    end_program();  // closes the display
    return true;
}

// One run: spikewatch with `look`, swept along `path` (or still, with a
// null path) for `seconds`; the CPU share of one core, app and server.
bool measure(const bench::PrivateXvfb& x, const std::vector<std::string>& look, const Path* path, int seconds, double& app_pct,
             double& server_pct) {
    setenv("DISPLAY", x.name.c_str(), 1);
    std::vector<std::string> args{SPIKEWATCH_BIN};
    args.insert(args.end(), look.begin(), look.end());
    pid_t app = bench::spawn_quiet(args);
    Display* dpy = XOpenDisplay(x.name.c_str());
    Window w = 0;
    for (int i = 0; i < 200 && dpy && !w; ++i) {
        w = find_named(dpy, "spikewatch - fernkit");
        if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!w) {
        stop(app);
        if (dpy) XCloseDisplay(dpy);
        return false;
    }
    Window root = DefaultRootWindow(dpy), child;
    int ox = 0, oy = 0;
    XTranslateCoordinates(dpy, w, root, 0, 0, &ox, &oy, &child);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past start-up
    // Other work on the machine must not open a burst meanwhile: that
    // would measure the burst's process scans, not the pointer.
    if (!bench::raise_threshold()) std::fprintf(stderr, "pointer_sweep_bench: could not set the threshold\n");
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, ox + 5, oy + 660);  // inside, away from everything
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settled, any burst of the start-up over

    double app0 = bench::cpu_seconds(app), server0 = bench::cpu_seconds(x.pid);
    double elapsed = sweep(dpy, ox, oy, path, seconds);
    app_pct = 100 * (bench::cpu_seconds(app) - app0) / elapsed;
    server_pct = 100 * (bench::cpu_seconds(x.pid) - server0) / elapsed;
    XCloseDisplay(dpy);
    stop(app);
    return true;
}

struct Case {
    const char* name;
    std::vector<std::string> look;
    const Path* path;
    double target;  // % of one core, app and server together; 0: no target
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    bench::PrivateXvfb x;
    if (!x.start(140)) {
        std::fprintf(stderr, "pointer_sweep_bench: cannot start Xvfb\n");
        return 1;
    }
    const Path plot{"plot", 90, 920, 112, 258};
    const Path controls{"buttons and table", 300, 850, 330, 575};
    const std::vector<std::string> dark{"--theme", "github-dark"}, plain{};
    const Case cases[] = {
        {"github-dark, still", dark, nullptr, 0},
        {"github-dark, over the plot", dark, &plot, 10},
        {"github-dark, over buttons/table", dark, &controls, 1.5},
        {"no theme, still", plain, nullptr, 0},
        {"no theme, over the plot", plain, &plot, 8},
    };
    bool ok = true;
    std::printf("%-34s %8s %8s %8s\n", "pointer at 125 Hz, % of a core", "app", "X", "both");
    double both[sizeof cases / sizeof cases[0]] = {};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        double app = 0, server = 0;
        if (!measure(x, c.look, c.path, seconds, app, server)) {
            std::printf("%-34s (could not run)\n", c.name);
            ok = false;
            continue;
        }
        both[i] = app + server;
        std::printf("%-34s %8.1f %8.1f %8.1f", c.name, app, server, app + server);
        if (c.target > 0) {
            bool met = app + server <= c.target;
            ok = ok && met;
            std::printf("   (target <= %.1f: %s)", c.target, met ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    double floor = 0;
    if (!measure_floor(x, controls, seconds, floor)) {
        std::printf("%-34s (could not run)\n", "floor");
        return 1;
    }
    std::printf("%-34s %8s %8.1f %8.1f\n", "floor: X alone, same sweep", "-", floor, floor);
    // cases[0] is the still window of cases[2]'s look.
    double added = both[2] - both[0];
    std::printf("%-34s %8.2f   (floor %.2f, ratio %.2f)\n", "buttons/table: added to still", added, floor,
                floor > 0 ? added / floor : 0.0);
    return ok ? 0 : 1;
}
