// The driven spikewatch session of app_session.h.

#include "app_session.h"

#include <X11/Xutil.h>

#include <thread>

namespace harness {

using namespace std::chrono_literals;

bool AppSession::start(const std::vector<std::string>& args, const Env& env) {
    std::vector<std::string> argv{spikewatch_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_command(argv, env);
}

// Returns false at the first step that fails. What was already started stays in the members, and
// the destructor cleans it up.
bool AppSession::start_command(const std::vector<std::string>& argv, const Env& env) {
    if (!x_.ok()) return false;
    Env full = x_.env();
    full.insert(full.end(), env.begin(), env.end());
    if (!app_.start(argv, full)) return false;
    window_ = find_window(x_.display(), "spikewatch - fernkit", 10s);
    dpy_ = XOpenDisplay(x_.display().c_str());
    if (!window_ || !dpy_) return false;
    // A window can be found before it is mapped, and reading pixels needs a viewable one. Polls
    // for about 5 s: 200 tries, 25 ms apart.
    for (int i = 0; i < 200; ++i) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(dpy_, window_, &attrs) && attrs.map_state == IsViewable) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Runs before the members are destroyed, so the connection closes while the X server member still
// exists.
AppSession::~AppSession() {
    if (dpy_) XCloseDisplay(dpy_);
}

bool AppSession::run_xdotool(std::vector<std::string> args) { return xdotool(x_.display(), args) == 0; }

bool AppSession::move(int x, int y) {
    return run_xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
}

bool AppSession::click(int x, int y, int button) {
    return run_xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y),
                        "click", std::to_string(button)});
}

// Names no window, so the key goes to whichever has the focus; click an entry first.
bool AppSession::key(const std::string& keysym_name) { return run_xdotool({"key", keysym_name}); }

bool AppSession::type(const std::string& text) { return run_xdotool({"type", "--delay", "20", text}); }

// The click focuses the entry, End puts the caret behind the text, and the four BackSpaces empty
// it.
bool AppSession::commit_threshold(const std::string& digits) {
    const int entry_x = 135, entry_y = 562;  // the threshold entry's middle
    std::vector<std::string> args = {"mousemove", "--window", std::to_string(window_), std::to_string(entry_x),
                                     std::to_string(entry_y), "click", "1", "key", "End", "BackSpace", "BackSpace",
                                     "BackSpace", "BackSpace"};
    // One argument per key: "95" becomes "9", "5".
    for (char digit : digits) args.push_back(std::string(1, digit));
    args.push_back("Return");
    return run_xdotool(args);
}

unsigned long AppSession::pixel(int x, int y) {
    XSync(dpy_, False);
    XImage* img = XGetImage(dpy_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    // All bits set can't be mistaken for a colour, which is at most 0xffffff.
    if (!img) return ~0ul;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
}

// Empty when the request could not be sent, and also when the program still runs after 30 s.
std::optional<ExitStatus> AppSession::close() {
    if (!send_wm_delete(x_.display(), window_)) return std::nullopt;
    return app_.wait_exit(30s);
}

}  // namespace harness
