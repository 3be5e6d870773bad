// The real spikewatch binary on a private Xvfb with its window found, driven
// by real input through xdotool (XTEST), as a person at the screen would.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "harness.h"

namespace harness {

class AppSession {
public:
    // Starts spikewatch with `args` and `env` and waits until its window is
    // viewable. False when any of it failed.
    bool start(const std::vector<std::string>& args = {}, const Env& env = {});
    // The same with a whole command line that ends up running spikewatch
    // (for example through unshare).
    bool start_command(const std::vector<std::string>& argv, const Env& env = {});
    ~AppSession();

    Process& app() { return app_; }
    Xvfb& server() { return x_; }
    unsigned long window() const { return window_; }
    Display* dpy() { return dpy_; }

    // Input in window coordinates; each returns xdotool's success.
    bool click(int x, int y, int button = 1);
    bool move(int x, int y);
    bool key(const std::string& keysym_name);  // e.g. "BackSpace", "Return"
    bool type(const std::string& text);
    // Replaces the threshold entry's text (at most four characters) by
    // `digits` and commits it with Return, in one xdotool run, so that a
    // burst's edges follow a test's load closely. The digits go as keys:
    // xdotool's "type" would take the rest of the command line as text.
    bool commit_threshold(const std::string& digits);
    // The window's pixel at (x, y) as 0xRRGGBB, read through the X server.
    unsigned long pixel(int x, int y);
    // Asks the window to close as a window manager would; the exit status.
    std::optional<ExitStatus> close();
    // True when nothing the program wrote on stderr is an X error report.
    bool no_x_errors() { return app_.stderr_text().find("X Error") == std::string::npos; }

private:
    bool run_xdotool(std::vector<std::string> args);
    Xvfb x_;
    Process app_;
    unsigned long window_ = 0;
    Display* dpy_ = nullptr;
};

}  // namespace harness
