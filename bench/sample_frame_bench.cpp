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
#include "spawn.h"
#include "spikewatch.h"

namespace {

// A private Xvfb on the first free display number from 160 on, so that its
// CPU time can be read.
struct Server {
    pid_t pid = -1;
    std::string name;
    bool start() {
        for (int n = 160; n < 220; ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            name = ":" + std::to_string(n);
            pid = bench::spawn_quiet({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (Display* d = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(d);
                    return true;
                }
            }
            stop();
        }
        return false;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Server() { stop(); }
};

// CPU time of a process in seconds, to the nanosecond: the first field of
// /proc/<pid>/schedstat; -1 when it cannot be read.
double schedstat_seconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    int got = std::fscanf(f, "%llu", &ns);
    std::fclose(f);
    return got == 1 ? static_cast<double>(ns) / 1e9 : -1;
}

double own_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One main window per look, each with its own styles and widgets; the
// window of the look measured last is the one the frames go to.
struct Look {
    const char* theme_id;
    Window window = 0;
    SStyle_Manager* styles = nullptr;
    GtkLabel *title = nullptr, *status = nullptr, *info = nullptr, *threshold_label = nullptr, *top_label = nullptr,
             *summary = nullptr;
    XGraph* graph = nullptr;
    TListView* table = nullptr;
    GtkEntry *threshold_entry = nullptr, *top_entry = nullptr;
    GtkButton *refresh = nullptr, *stop = nullptr, *example = nullptr, *selftest = nullptr;
};

void use_theme(const char* theme_id) {
    g_theme = theme_id ? find_theme(theme_id) : nullptr;
    tn_theme_active_ref() = g_theme;
    xf::design_ref() = xf::Design();
    tn_apply_design(g_theme);
}

void save(Look& l) {
    l.title = g_title_label, l.status = g_status_label, l.info = g_info_label;
    l.threshold_label = g_threshold_label, l.top_label = g_top_label, l.summary = g_summary_label;
    l.graph = g_graph, l.table = g_table, l.threshold_entry = g_threshold_entry, l.top_entry = g_top_entry;
    l.refresh = g_refresh_button, l.stop = g_stop_button, l.example = g_example_button, l.selftest = g_selftest_button;
}

void restore(const Look& l) {
    use_theme(l.theme_id);
    g_window = l.window;
    g_styles = l.styles;
    g_title_label = l.title, g_status_label = l.status, g_info_label = l.info;
    g_threshold_label = l.threshold_label, g_top_label = l.top_label, g_summary_label = l.summary;
    g_graph = l.graph, g_table = l.table, g_threshold_entry = l.threshold_entry, g_top_entry = l.top_entry;
    g_refresh_button = l.refresh, g_stop_button = l.stop, g_example_button = l.example, g_selftest_button = l.selftest;
    g_focused_entry = l.threshold_entry;
}

void build(Look& l) {
    use_theme(l.theme_id);
    int screen = DefaultScreen(g_display);
    l.window = open_main_window(g_display);
    XSelectInput(g_display, l.window, ExposureMask);
    XMapWindow(g_display, l.window);
    XEvent ev;
    do XNextEvent(g_display, &ev);
    while (ev.type != Expose);
    g_window = l.window;
    xf::scene_repair(g_display, ev);  // arms the retained scene, as the event loop does
    l.styles = new SStyle_Manager{{}, g_display, l.window, screen, g_gc, 0};
    g_styles = l.styles;
    register_styles(*l.styles);
    build_widgets();
    save(l);
}

// `samples` samples in `look`, after a whole frame that the measurement
// leaves out; the CPU seconds of this process and of the server.
void run_turn(const Look& look, pid_t server, int samples, double& app, double& x) {
    restore(look);
    draw_all();
    XSync(g_display, False);
    double app0 = own_cpu_seconds(), x0 = schedstat_seconds(server);
    static int n = 0;
    for (int i = 0; i < samples; ++i) {
        SampleOutcome outcome;
        outcome.events = take_sample(10.0 + (n++ * 7) % 50, g_threshold);  // below the threshold of 80
        show_sample(outcome);
        XSync(g_display, False);
    }
    app += own_cpu_seconds() - app0;
    x += schedstat_seconds(server) - x0;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 200;
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "sample_frame_bench: cannot start Xvfb\n");
        return 1;
    }
    g_display = XOpenDisplay(server.name.c_str());
    if (!g_display) return 1;
    g_gc = DefaultGC(g_display, DefaultScreen(g_display));
    Look plain{nullptr}, dark{"github-dark"};
    build(plain);
    build(dark);
    double plain_app = 0, plain_x = 0, dark_app = 0, dark_x = 0;
    for (int turn = 0; turn < 10; ++turn) {  // in turns, so that the load meets both alike
        run_turn(plain, server.pid, samples, plain_app, plain_x);
        run_turn(dark, server.pid, samples, dark_app, dark_x);
    }
    double per = 1000.0 / (10.0 * samples);  // ms per sample
    bench::report("sample, no theme: program", plain_app * per);
    bench::report("sample, no theme: X server", plain_x * per);
    bench::report("sample, github-dark: program", dark_app * per);
    bench::report("sample, github-dark: X server", dark_x * per);
    bool ok = bench::report_ratio("dark / plain, program + X", (dark_app + dark_x) / (plain_app + plain_x), 1.5);
    XCloseDisplay(g_display);
    return ok ? 0 : 1;
}
