// The Windows build run under Wine from the host, as app_session.h runs the
// Linux binary: the environment of a Wine program in the build's prefix, and
// a session that starts spikewatch.exe on its own Xvfb, waits until it
// watches and finds its window, and closes it as a window manager would.
// Only the tests under tests/wine include it: they define SPIKEWATCH_WIN64_DIR.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

// The Windows build tree (cmake/mingw-w64.cmake), which holds the prefix.
inline std::string win64_dir() { return SPIKEWATCH_WIN64_DIR; }

// The environment of a Wine program on `display` (empty: none), in the
// build's prefix, without Wine's debug output or its .NET and HTML installers.
inline Env wine_env(const std::string& display) {
    return {{"DISPLAY", display},
            {"WINEPREFIX", win64_dir() + "/wineprefix"},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}
inline Env wine_env(const Xvfb& x) { return wine_env(x.display()); }

// The command line running `exe` (relative to the build tree) under Wine.
inline std::vector<std::string> wine_argv(const std::string& exe, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/wine", win64_dir() + "/" + exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

class WineSession {
public:
    static constexpr const char* kTitle = "spikewatch - fernkit";

    // Starts spikewatch.exe with `args`, waits for its "watching" line and
    // then for its window. False when any of it failed; a start-up under
    // Wine can take a while on a busy machine.
    bool start(const std::vector<std::string>& args = {},
               std::chrono::milliseconds window_timeout = std::chrono::seconds(30)) {
        if (!x_.ok() || !app_.start(wine_argv("spikewatch.exe", args), wine_env(x_))) return false;
        if (!app_.wait_for_prefix("spikewatch: watching", std::chrono::seconds(60))) return false;
        window_ = find_window(x_.display(), kTitle, window_timeout);
        return window_ != 0;
    }

    Process& app() { return app_; }
    Xvfb& server() { return x_; }
    unsigned long window() const { return window_; }

    // A click in window coordinates through xdotool; its success.
    bool click(int x, int y, int button = 1) {
        return xdotool(x_.display(), {"mousemove", "--window", std::to_string(window_), std::to_string(x),
                                      std::to_string(y), "click", std::to_string(button)}) == 0;
    }
    // Asks the window to close as a window manager would; the exit status,
    // nothing when the request failed or the program still runs after 30 s.
    std::optional<ExitStatus> close() {
        if (!send_wm_delete(x_.display(), window_)) return std::nullopt;
        return app_.wait_exit(std::chrono::seconds(30));
    }

private:
    Xvfb x_;
    Process app_;
    unsigned long window_ = 0;
};

}  // namespace harness
