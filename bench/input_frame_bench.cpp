// Frames while typing and dragging: the main window built in-process on a
// private Xvfb, and a second client sending it input at 125 Hz (keys and
// pointer motion, each 125 times a second), as a fast typist with a gaming
// mouse would. Two ways of handling that input are measured in turns in the
// same run:
//   loop:   the main loop's turns (loop_turn): input marks what it changed,
//           and each turn ends with the one frame that shows it;
//   direct: the same steps (loop_step) outside any turn, so that every
//           routing composes its frame at once, as the program did before
//           frames were left to the loop.
// Two scenes: typing into the threshold entry while the pointer hovers over
// the plot, and dragging the zoomed-in plot while keys go to the graph.
// Printed: frames per second and the CPU time of the main thread and of the
// X server per second. Targets: direct / loop frames per second <= 1.05 and
// loop / direct CPU <= 1.05.
//
//   input_frame_bench [seconds per turn]

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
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
#include "private_xvfb.h"
#include "proc_cpu.h"
#include "spawn.h"
#include "spikewatch.h"

namespace {

using Clock = std::chrono::steady_clock;

// The main thread's CPU time: the sender thread's is not the program's.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The input of one scene, sent by the second client.
class Sender {
public:
    Sender(Display* dpy, Window target, int ox, int oy) : dpy_(dpy), target_(target), ox_(ox), oy_(oy) {}

    void button(int type, int x, int y, unsigned number) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.window = target_;
        ev.xbutton.root = DefaultRootWindow(dpy_);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = number;
        ev.xbutton.same_screen = True;
        XSendEvent(dpy_, target_, False, 0, &ev);
    }
    void key(KeySym sym) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.window = target_;
        ev.xkey.root = DefaultRootWindow(dpy_);
        ev.xkey.keycode = XKeysymToKeycode(dpy_, sym);
        ev.xkey.same_screen = True;
        XSendEvent(dpy_, target_, False, 0, &ev);
    }
    // The pointer moved by the server, as a mouse moves it.
    void hover(int x, int y) { XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, ox_ + x, oy_ + y); }
    // A motion with button 1 held, as the press's grab sends it.
    void drag(int x, int y) {
        XEvent ev{};
        ev.xmotion.type = MotionNotify;
        ev.xmotion.window = target_;
        ev.xmotion.root = DefaultRootWindow(dpy_);
        ev.xmotion.x = x;
        ev.xmotion.y = y;
        ev.xmotion.state = Button1Mask;
        ev.xmotion.same_screen = True;
        XSendEvent(dpy_, target_, False, 0, &ev);
    }
    void flush() { XFlush(dpy_); }

private:
    Display* dpy_;
    Window target_;
    int ox_, oy_;
};

enum class Scene { kTyping, kDragging };

// Sends the scene's input at 125 Hz until `done` is set.
void send_scene(Sender& s, Scene scene, const std::atomic<bool>& done) {
    // Keys that keep the entry's text short: "80" -> "801" -> "8012" -> ...
    const KeySym typing[] = {XK_1, XK_2, XK_BackSpace, XK_BackSpace};
    // Keys the graph takes while it holds the focus: panning the view.
    const KeySym graph_keys[] = {XK_Left, XK_Right};
    if (scene == Scene::kTyping) {
        s.button(ButtonPress, 110, 562, 1);  // the threshold entry takes the focus
        s.button(ButtonRelease, 110, 562, 1);
        s.key(XK_End);  // the caret after the text, where the keys below type
    } else {
        for (int i = 0; i < 3; ++i) s.button(ButtonPress, 480, 200, 4);  // zoomed in: a drag pans
        s.button(ButtonPress, 480, 200, 1);
    }
    s.flush();
    auto next = Clock::now();
    for (long i = 0; !done.load(); ++i) {
        int across = static_cast<int>(i % 200);
        int x = 120 + (across < 100 ? across : 200 - across) * 7;  // back and forth over the plot
        if (scene == Scene::kTyping) {
            s.key(typing[i % 4]);
            s.hover(x, 150 + static_cast<int>(i % 60));
        } else {
            s.key(graph_keys[i % 2]);
            s.drag(x, 200);
        }
        s.flush();
        next += std::chrono::microseconds(8000);  // 125 Hz
        std::this_thread::sleep_until(next);
    }
    if (scene == Scene::kDragging) s.button(ButtonRelease, 480, 200, 1);
    s.flush();
}

struct Totals {
    double seconds = 0, app = 0, x = 0;
    unsigned long frames = 0;
};

// One turn of `seconds` of the scene, handled by loop turns or by the bare
// steps; what it cost is added to `totals`.
void run_turn(Display* sender_dpy, pid_t server, Scene scene, bool loop, int seconds, Totals& totals) {
    MainWindow& w = main_window();
    int ox = 0, oy = 0;
    Window child;
    XTranslateCoordinates(w.display, w.window, DefaultRootWindow(w.display), 0, 0, &ox, &oy, &child);
    Sender sender(sender_dpy, w.window, ox, oy);
    std::atomic<bool> done{false};
    unsigned long frames0 = w.frames_shown;
    double app0 = thread_cpu_seconds(), x0 = bench::schedstat_seconds(server);
    auto start = Clock::now(), end = start + std::chrono::seconds(seconds);
    std::thread input([&] { send_scene(sender, scene, done); });
    while (Clock::now() < end) {
        if (loop)
            loop_turn();
        else
            loop_step();
    }
    totals.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    totals.app += thread_cpu_seconds() - app0;
    totals.x += bench::schedstat_seconds(server) - x0;
    totals.frames += w.frames_shown - frames0;
    done = true;
    input.join();
    // What is still queued is handled outside the measurement.
    XSync(w.display, False);
    while (XPending(w.display) > 0) loop_turn();
}

void report_scene(const char* name, const Totals& loop, const Totals& direct, bool& ok) {
    double loop_fps = loop.frames / loop.seconds, direct_fps = direct.frames / direct.seconds;
    double loop_cpu = (loop.app + loop.x) / loop.seconds, direct_cpu = (direct.app + direct.x) / direct.seconds;
    std::printf("%s\n", name);
    std::printf("  %-32s %10.1f %10.1f\n", "frames per second (loop, direct)", loop_fps, direct_fps);
    std::printf("  %-32s %10.1f %10.1f\n", "program, % of a core", 100 * loop.app / loop.seconds,
                100 * direct.app / direct.seconds);
    std::printf("  %-32s %10.1f %10.1f\n", "X server, % of a core", 100 * loop.x / loop.seconds,
                100 * direct.x / direct.seconds);
    ok = bench::report_ratio("  frames/s: direct / loop", direct_fps / loop_fps, 1.05) && ok;
    ok = bench::report_ratio("  CPU: loop / direct", loop_cpu / direct_cpu, 1.05) && ok;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    bench::PrivateXvfb server;
    if (!server.start(180)) {
        std::fprintf(stderr, "input_frame_bench: cannot start Xvfb\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(server.name.c_str());
    Display* sender_dpy = XOpenDisplay(server.name.c_str());
    if (!dpy || !sender_dpy) return 1;
    MainWindowVariant variant;
    variant.takes_input = true;
    variant.show = MainWindowVariant::kExposed;
    if (!build_main_window(dpy, variant).window) return 1;
    do_example();  // a full graph and table, not live: no sample changes a frame
    XSync(dpy, False);
    Totals typing_loop, typing_direct, drag_loop, drag_direct;
    for (int turn = 0; turn < 4; ++turn) {  // in turns, so that the load meets both alike
        run_turn(sender_dpy, server.pid, Scene::kTyping, true, seconds, typing_loop);
        run_turn(sender_dpy, server.pid, Scene::kTyping, false, seconds, typing_direct);
        run_turn(sender_dpy, server.pid, Scene::kDragging, true, seconds, drag_loop);
        run_turn(sender_dpy, server.pid, Scene::kDragging, false, seconds, drag_direct);
    }
    bool ok = true;
    report_scene("typing into the entry, hovering over the plot", typing_loop, typing_direct, ok);
    report_scene("dragging the plot, keys to the graph", drag_loop, drag_direct, ok);
    XCloseDisplay(sender_dpy);
    end_program();
    return ok ? 0 : 1;
}
