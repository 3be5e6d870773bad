// What one live sample costs the machine, the program and the X server
// together: the main window built in-process on a private Xvfb, then
// samples of a changing usage (below the threshold, so no burst) taken one
// after another, each ending in the frame it causes, and the CPU time of
// this process and of the server over them. With github-dark beside no
// theme, measured in turns in the same run (target: themed <= 1.5 x plain).
//
//   sample_frame_bench [samples per turn]

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "draw/render_mode.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "private_xvfb.h"
#include "proc_cpu.h"
#include "spawn.h"
#include "spikewatch.h"

namespace {

double own_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void use_theme(const char* theme_id) {
    tn_theme_active_ref() = theme_id ? find_theme(theme_id) : nullptr;
    xf::design_ref() = xf::Design();
    tn_apply_design(tn_theme_active_ref());
}

// The main window in the look of `theme_id` (null: none), built anew,
// mapped and exposed once.
void build_look(Display* dpy, const char* theme_id) {
    use_theme(theme_id);
    MainWindowVariant variant;
    variant.theme = tn_theme_active_ref();
    variant.show = MainWindowVariant::kExposed;
    build_main_window(dpy, variant);
}

// `samples` samples in the look of `theme_id`, after the window's building
// and a whole frame, which the measurement leaves out; the CPU seconds of
// this process and of the server.
void run_turn(Display* dpy, const char* theme_id, pid_t server, int samples, double& app, double& x) {
    build_look(dpy, theme_id);
    draw_all();
    XSync(g_display, False);
    double app0 = own_cpu_seconds(), x0 = bench::schedstat_seconds(server);
    static int n = 0;
    for (int i = 0; i < samples; ++i) {
        SampleOutcome outcome;
        outcome.events = take_sample(10.0 + (n++ * 7) % 50, g_threshold);  // below the threshold of 80
        show_sample(outcome);
        XSync(g_display, False);
    }
    app += own_cpu_seconds() - app0;
    x += bench::schedstat_seconds(server) - x0;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 200;
    bench::PrivateXvfb server;
    if (!server.start(160)) {
        std::fprintf(stderr, "sample_frame_bench: cannot start Xvfb\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(server.name.c_str());
    if (!dpy) return 1;
    double plain_app = 0, plain_x = 0, dark_app = 0, dark_x = 0;
    for (int turn = 0; turn < 10; ++turn) {  // in turns, so that the load meets both alike
        run_turn(dpy, nullptr, server.pid, samples, plain_app, plain_x);
        run_turn(dpy, "github-dark", server.pid, samples, dark_app, dark_x);
    }
    double per = 1000.0 / (10.0 * samples);  // ms per sample
    bench::report("sample, no theme: program", plain_app * per);
    bench::report("sample, no theme: X server", plain_x * per);
    bench::report("sample, github-dark: program", dark_app * per);
    bench::report("sample, github-dark: X server", dark_x * per);
    bool ok = bench::report_ratio("dark / plain, program + X", (dark_app + dark_x) / (plain_app + plain_x), 1.5);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
