// The common options as the real binary answers them: help, version, errors
// and the theme list with their exit statuses, and what the options change
// on screen (theme background, geometry, render mode), read back from the
// X server.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/options.h"
#include "app_session.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {


std::string spikewatch_usage() {
    return tn_options_usage("spikewatch",
                            "app options:\n"
                            "  --burst-log FILE       JSON Lines log: one line per finished burst (append)\n"
                            "  --no-window            no window, no X server: console lines and logs only",
                            {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies", "cpu_iowait_jiffies"});
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct Answer {
    int code = -1;
    std::string out, err;
};

// Runs the binary without a display: these answers need none.
Answer run(const std::vector<std::string>& args, const Env& env = {}) {
    Process app;
    std::vector<std::string> argv{spikewatch_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Env full{{"DISPLAY", ""}};
    full.insert(full.end(), env.begin(), env.end());
    Answer answer;
    if (!app.start(argv, full)) return answer;
    auto status = app.wait_exit(10s);
    if (!status || !status->exited) return answer;
    answer.code = status->code;
    answer.out = joined(app.lines());
    answer.err = app.stderr_text();
    return answer;
}

TEST(CommandLine, AnswersWithoutOpeningTheDisplay) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } rows[] = {
        {"help", {"--help"}, 0, spikewatch_usage(), ""},
        {"version", {"--version"}, 0, "spikewatch 1.0.0\n", ""},
        {"bad option", {"--bogus"}, 2, "", "error: unknown option --bogus\n" + spikewatch_usage()},
        {"bad geometry", {"--geometry", "10x10"}, 2, "",
         "error: invalid --geometry '10x10' (want WxH, 200x150..7680x4320)\n" + spikewatch_usage()},
        {"burst log without file", {"--burst-log"}, 2, "", "error: --burst-log needs a file\n" + spikewatch_usage()},
        {"burst log with empty file", {"--burst-log="}, 2, "", "error: --burst-log needs a file\n" + spikewatch_usage()},
    };
    for (const Row& row : rows) {
        Answer a = run(row.args);
        EXPECT_EQ(row.code, a.code) << row.name;
        EXPECT_EQ(row.out, a.out) << row.name;
        EXPECT_EQ(row.err, a.err) << row.name;
    }
}

TEST(CommandLine, BareThemeListsTwelveThemes) {
    Answer a = run({"--theme"});
    EXPECT_EQ(0, a.code);
    EXPECT_EQ("", a.err);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = a.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(a.out.substr(start, nl - start));
    ASSERT_EQ(13u, lines.size()) << a.out;
    EXPECT_EQ("Available themes (--theme <name> or TANSY_THEME=<name>):", lines[0]);
    EXPECT_EQ(0u, lines[1].find("  github-dark ")) << lines[1];
    EXPECT_EQ(0u, lines[12].find("  solarized-light ")) << lines[12];
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string tail = i <= 9 ? " (dark)" : " (light)";
        EXPECT_EQ(tail, lines[i].substr(lines[i].size() - tail.size())) << lines[i];
    }
}

TEST(CommandLine, UnknownThemeFromTheEnvironmentExitsTwo) {
    Answer a = run({}, {{"TANSY_THEME", "neon"}});
    EXPECT_EQ(2, a.code);
    EXPECT_EQ(0u, a.err.find("error: unknown theme 'neon'\nAvailable themes")) << a.err;
    EXPECT_EQ("", a.out);
}

// One run of the binary on its own server, with its window found; polls a
// pixel until it shows `want` or the time is up, returning the last value.
class Running : public AppSession {
public:
    XWindowAttributes attributes() {
        XWindowAttributes attrs{};
        XGetWindowAttributes(dpy(), window(), &attrs);
        return attrs;
    }
    unsigned long pixel_becomes(int x, int y, unsigned long want) {
        unsigned long p = pixel(x, y);
        for (int i = 0; i < 100 && p != want; ++i) {
            std::this_thread::sleep_for(50ms);
            p = pixel(x, y);
        }
        return p;
    }
};

TEST(CommandLine, ThemeGivesTheWindowBackground) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Env env;
        unsigned long background;
    } rows[] = {
        {"no theme: white", {}, {{"TANSY_THEME", ""}}, 0xffffff},
        {"environment theme", {}, {{"TANSY_THEME", "nord"}}, 0x2e3440},
        {"command line beats environment", {"--theme", "dracula"}, {{"TANSY_THEME", "nord"}}, 0x282a36},
        {"inline theme", {"--theme=github-light"}, {}, 0xffffff},
        {"light theme", {"--theme=solarized-light"}, {}, 0xfdf6e3},
    };
    for (const Row& row : rows) {
        Running run;
        ASSERT_TRUE(run.start(row.args, row.env)) << row.name;
        // The bottom-right corner is never drawn on: it shows the background.
        XWindowAttributes attrs = run.attributes();
        EXPECT_EQ(row.background, run.pixel_becomes(attrs.width - 2, attrs.height - 2, row.background)) << row.name;
    }
}

TEST(CommandLine, GeometryAndFullscreenPlaceTheWindow) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int x, y, width, height;
    } rows[] = {
        {"default", {}, 20, 20, 960, 680},
        {"geometry", {"--geometry", "800x600"}, 20, 20, 800, 600},
        {"inline geometry", {"--geometry=320x200"}, 20, 20, 320, 200},
        {"fullscreen on 1280x1024", {"--fullscreen"}, 0, 0, 1278, 1022},
    };
    for (const Row& row : rows) {
        Running run;
        ASSERT_TRUE(run.start(row.args)) << row.name;
        XWindowAttributes attrs = run.attributes();
        EXPECT_EQ(row.x, attrs.x) << row.name;
        EXPECT_EQ(row.y, attrs.y) << row.name;
        EXPECT_EQ(row.width, attrs.width) << row.name;
        EXPECT_EQ(row.height, attrs.height) << row.name;
    }
}

// Paints the window's bottom-right corner from this client and sends the
// window an Expose for a 20 x 20 square inside the painted part.
void paint_and_expose(Running& run, unsigned long paint) {
    Display* dpy = run.dpy();
    GC gc = XCreateGC(dpy, run.window(), 0, nullptr);
    XSetForeground(dpy, gc, paint);
    XFillRectangle(dpy, run.window(), gc, 900, 640, 60, 40);
    XEvent ev{};
    ev.xexpose.type = Expose;
    ev.xexpose.window = run.window();
    ev.xexpose.x = 940;
    ev.xexpose.y = 660;
    ev.xexpose.width = 20;
    ev.xexpose.height = 20;
    XSendEvent(dpy, run.window(), False, ExposureMask, &ev);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

// Another client gives the window a new background and paints its corner
// over, then sends an Expose. In retained mode the back buffer repaints all
// of it, in dirty mode only the exposed rectangle; in immediate mode a new
// frame is composed off-screen and shown whole. Frames carry the program's
// own background, never the one the other client set. Stop is clicked
// first, so no tick redraws the window meanwhile.
TEST(CommandLine, RenderModeDecidesHowExposuresAreRepaired) {
    constexpr unsigned long kWhite = 0xffffff, kPaint = 0x00ff00, kNewBackground = 0x0000ff;
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Env env;
        unsigned long corner, beside;  // pixels at (950, 670) and (930, 670) afterwards
    } rows[] = {
        {"default retained", {}, {}, kWhite, kWhite},
        {"environment immediate", {}, {{"TANSY_RENDER_MODE", "immediate"}}, kWhite, kWhite},
        {"command line beats environment", {"--render-mode", "retained"}, {{"TANSY_RENDER_MODE", "immediate"}},
         kWhite, kWhite},
        {"dirty", {"--render-mode=dirty"}, {}, kWhite, kPaint},
        {"environment dirty", {}, {{"TANSY_RENDER_MODE", "dirty"}}, kWhite, kPaint},
        {"environment word in capitals", {}, {{"TANSY_RENDER_MODE", "IMMEDIATE"}}, kWhite, kWhite},
        {"command line immediate", {"--render-mode=immediate"}, {{"TANSY_RENDER_MODE", "retained"}}, kWhite, kWhite},
    };
    for (const Row& row : rows) {
        Running run;
        Env env = row.env;
        env.push_back({"TANSY_THEME", ""});
        ASSERT_TRUE(run.start(row.args, env)) << row.name;
        ASSERT_EQ(kWhite, run.pixel_becomes(950, 670, kWhite)) << row.name;
        ASSERT_TRUE(run.click(450, 562)) << row.name;  // Stop
        ASSERT_TRUE(run.app().wait_for_prefix("spikewatch: stopped after ", 10s)) << row.name;
        std::this_thread::sleep_for(600ms);  // the click's redraws are done and snapshotted

        XSetWindowBackground(run.dpy(), run.window(), kNewBackground);
        paint_and_expose(run, kPaint);
        run.pixel_becomes(950, 670, row.corner);
        EXPECT_EQ(row.corner, run.pixel(950, 670)) << row.name;
        std::this_thread::sleep_for(200ms);  // let a wrong repair show
        EXPECT_EQ(row.corner, run.pixel(950, 670)) << row.name;
        EXPECT_EQ(row.beside, run.pixel(930, 670)) << row.name;
    }
}

}  // namespace
