// The common command-line options of every Tansy application: parsing into
// TnOptions, help, version and the theme list, the theme choice (command line,
// then TANSY_THEME), the render mode and the usage text.
#pragma once

#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/render_mode.h"
#include "framework/themes.h"

// What "--geometry WxH[+X+Y]" asked for.
struct TnGeometry {
    int width = 0;  // 0 = not given
    int height = 0;
    // The position of "--geometry WxH+X+Y" (or -X, -Y), when one was given.
    // A negative side counts from the right or bottom edge of the screen, as
    // X geometry strings do: x_from_right means the window's right edge lies
    // x pixels left of the screen's right edge.
    bool position = false;
    int x = 0;
    int y = 0;
    bool x_from_right = false;
    bool y_from_bottom = false;
};

struct TnOptions {
    const TnTheme* theme = nullptr;  // null: the plain built-in look
    TnGeometry geometry;             // from --geometry
    bool fullscreen = false;
    std::string screenshot;  // PNG path; empty = no screenshot
    int verbosity = 0;       // 1 --verbose, -1 --quiet; the last one wins
    std::string logging;     // CSV path; empty = no log
    // JSON Lines path of --burst-log, offered by an application that names
    // "--burst-log" among its own options; empty = none.
    std::string burst_log;
    double interval = 5.0;   // CSV sample interval in seconds
    std::string render_mode;  // the word given to --render-mode, as typed
    bool prerender = false;
    std::vector<std::string> rest;  // arguments for the application itself
    // What the application told the parser about itself, kept for the common
    // runtime: its name and CSV columns (the log's header and rows), and the
    // function that gives the columns' current values. The application sets
    // log_values itself before tn_start_common; the toolkit never names it.
    // An empty vector from log_values means its reading failed: no row is
    // written then, and log_source (what the values are read from, "/proc/stat")
    // is named in the notice that says so.
    std::string app_name;
    std::vector<std::string> log_columns;
    std::vector<std::string> (*log_values)() = nullptr;
    std::string log_source;
};

inline TnOptions g_opts;

// The shortest --interval: the worker counts time in whole milliseconds.
constexpr double kTnShortestInterval = 0.001;

// Results of tn_options_parse.
enum { kTnOptionsGoOn = 0, kTnOptionsExitOk = 1, kTnOptionsExitError = 2 };

inline std::string tn_options_usage(const char* app_name, const char* app_help,
                                    const std::vector<std::string>& log_columns) {
    std::string u = std::string("usage: ") + app_name + " [common options] [app options]\n";
    if (app_help && *app_help) u += std::string(app_help) + "\n";
    u += "common options:\n"
         "  --help                 show this help and exit 0 (no GUI)\n"
         "  --version              print app name + version and exit 0\n"
         "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
         "  --theme=<name>         same; TANSY_THEME env fallback, CLI wins\n"
         "  --geometry WxH         window size, 200x150..7680x4320\n"
         "  --fullscreen           fullscreen window\n"
         "  --screenshot FILE.png  capture own window after settle, then exit\n"
         "  --verbose / --quiet    log verbosity\n"
         "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
         "                         TANSY_RENDER_MODE env fallback)\n"
         "  --prerender            retained + warm caches on first frame\n";
    if (log_columns.empty()) {
        u += "  --logging/--interval   not supported by this app: one-shot file/content\n"
             "operation, no sampled state (see README)\n";
        return u;
    }
    u += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& column : log_columns) u += "," + column;
    u += ")\n  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    return u;
}

inline void tn_print_theme_list(FILE* out) {
    std::fprintf(out, "Available themes (--theme <name> or TANSY_THEME=<name>):\n");
    for (const TnTheme& theme : kTnThemes)
        std::fprintf(out, "  %-20s %s (%s)\n", theme.id, theme.description, theme.dark ? "dark" : "light");
}

namespace tn_detail {

// One left-to-right walk over the arguments; each handler returns -1 to go
// on or a final result of tn_options_parse.
struct OptionWalk {
    int argc;
    const char* const* argv;
    const char* app_name;
    const char* app_help;
    const std::vector<std::string>& app_options;
    const std::vector<std::string>& log_columns;
    TnOptions& opts;
    int i = 1;

    int fail(const std::string& message) const {
        std::fprintf(stderr, "error: %s\n%s", message.c_str(),
                     tn_options_usage(app_name, app_help, log_columns).c_str());
        return kTnOptionsExitError;
    }

    // The value after "=" in the argument itself, else the next argument
    // (consumed, whatever it looks like). False when there is neither.
    bool take_value(const char* arg, std::string& out) {
        if (const char* eq = std::strchr(arg, '=')) {
            out = eq + 1;
            return true;
        }
        if (i + 1 >= argc) return false;
        out = argv[++i];
        return true;
    }
};

// The argument is `name` itself or `name` followed by "=" and a value.
inline bool is_option(const char* arg, const char* name) {
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

inline bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A decimal int as "%d" reads one: blanks, an optional sign, digits. Unlike
// sscanf, a value beyond int range is refused instead of being wrapped.
inline bool scan_int(const char*& p, int& out) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// One offset of an X geometry string: "+" or "-" and at least one digit, no
// blanks, within int range. The sign says which edge the offset counts from.
inline bool scan_offset(const char*& p, int& out, bool& from_far_edge) {
    if (*p != '+' && *p != '-') return false;
    from_far_edge = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno == ERANGE || v > INT_MAX) return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// "WxH" exactly as "%dx%d%c" yields two numbers, optionally followed by an X
// position "+X+Y" (either sign on each), and nothing after that.
inline bool parse_geometry(const std::string& value, TnGeometry& g) {
    const char* p = value.c_str();
    if (!scan_int(p, g.width) || *p++ != 'x' || !scan_int(p, g.height)) return false;
    if (*p != '\0') {
        if (!scan_offset(p, g.x, g.x_from_right) || !scan_offset(p, g.y, g.y_from_bottom) || *p != '\0')
            return false;
        g.position = true;
    }
    return g.width >= 200 && g.width <= 7680 && g.height >= 150 && g.height <= 4320;
}

inline int take_geometry(OptionWalk& walk, const char* arg) {
    std::string value;
    if (!walk.take_value(arg, value)) return walk.fail("--geometry needs WxH");
    TnGeometry g;
    if (!parse_geometry(value, g))
        return walk.fail("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)");
    walk.opts.geometry = g;
    return -1;
}

inline int take_file(OptionWalk& walk, const char* arg, const char* needs, std::string& out) {
    std::string value;
    if (!walk.take_value(arg, value) || value.empty()) return walk.fail(needs);
    out = value;
    return -1;
}

inline int take_logging(OptionWalk& walk, const char* arg) {
    if (walk.log_columns.empty()) return walk.fail("--logging not supported by this app");
    return take_file(walk, arg, "--logging needs a file", walk.opts.logging);
}

inline int take_interval(OptionWalk& walk, const char* arg) {
    if (walk.log_columns.empty())
        return walk.fail("--interval not supported by this app (logging is N/A, see README)");
    std::string value;
    if (!walk.take_value(arg, value)) return walk.fail("--interval needs seconds");
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    // "inf" would pass "> 0" but is no interval the logger can wait for, and
    // neither is one below the worker's clock step: its wait would round to
    // nothing and the rows would follow each other as fast as they can be written.
    if (*end != '\0' || !(seconds >= kTnShortestInterval) || !std::isfinite(seconds))
        return walk.fail("invalid --interval '" + value + "' (must be a number > 0)");
    walk.opts.interval = seconds;
    return -1;
}

inline int take_render_mode(OptionWalk& walk, const char* arg) {
    std::string value;
    if (!walk.take_value(arg, value) || value.empty())
        return walk.fail("--render-mode needs immediate|dirty|retained");
    if (value != "immediate" && value != "dirty" && value != "retained" && value != "prerender")
        return walk.fail("invalid --render-mode '" + value + "' (want immediate|dirty|retained)");
    walk.opts.render_mode = value;
    return -1;
}

// Sets the theme named `id`; an unknown id prints its error and the list.
inline int choose_theme(TnOptions& opts, const char* id) {
    opts.theme = find_theme(id);
    tn_theme_active_ref() = opts.theme;
    if (opts.theme) return -1;
    std::fprintf(stderr, "error: unknown theme '%s'\n", id);
    tn_print_theme_list(stderr);
    return kTnOptionsExitError;
}

inline int take_theme(OptionWalk& walk, const char* arg) {
    if (arg[7] == '=') return choose_theme(walk.opts, arg + 8);
    if (walk.i + 1 >= walk.argc || starts_with(walk.argv[walk.i + 1], "--")) {
        tn_print_theme_list(stdout);
        return kTnOptionsExitOk;
    }
    return choose_theme(walk.opts, walk.argv[++walk.i]);
}

inline bool is_app_option(const std::vector<std::string>& app_options, const char* arg) {
    for (const std::string& option : app_options) {
        if (option == arg) return true;
        if (!option.empty() && option.back() == '=' && starts_with(arg, option.c_str())) return true;
    }
    return false;
}

inline int take_other(OptionWalk& walk, const char* arg) {
    if (starts_with(arg, "--") && !is_app_option(walk.app_options, arg))
        return walk.fail(std::string("unknown option ") + arg);
    walk.opts.rest.push_back(arg);
    return -1;
}

template <class T>
int set_field(T& field, T value) {
    field = value;
    return -1;
}

// Handles argv[walk.i] (and the value it consumes).
inline int take_argument(OptionWalk& walk, const char* version) {
    const char* arg = walk.argv[walk.i];
    TnOptions& o = walk.opts;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::printf("%s", tn_options_usage(walk.app_name, walk.app_help, walk.log_columns).c_str());
        return kTnOptionsExitOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s %s\n", walk.app_name, version);
        return kTnOptionsExitOk;
    }
    if (is_option(arg, "--theme")) return take_theme(walk, arg);
    if (is_option(arg, "--geometry")) return take_geometry(walk, arg);
    if (std::strcmp(arg, "--fullscreen") == 0) return set_field(o.fullscreen, true);
    if (is_option(arg, "--screenshot")) return take_file(walk, arg, "--screenshot needs a file", o.screenshot);
    if (std::strcmp(arg, "--verbose") == 0) return set_field(o.verbosity, 1);
    if (std::strcmp(arg, "--quiet") == 0) return set_field(o.verbosity, -1);
    if (is_option(arg, "--logging")) return take_logging(walk, arg);
    if (is_option(arg, "--interval")) return take_interval(walk, arg);
    if (std::strcmp(arg, "--prerender") == 0) return set_field(o.prerender, true);
    if (is_option(arg, "--burst-log") && is_app_option(walk.app_options, "--burst-log"))
        return take_file(walk, arg, "--burst-log needs a file", o.burst_log);
    if (is_option(arg, "--render-mode")) return take_render_mode(walk, arg);
    return take_other(walk, arg);
}

// A mode named on the command line overrides TANSY_RENDER_MODE; without one
// the state keeps its own default.
inline void apply_render_mode(const TnOptions& opts) {
    bool prerender = opts.prerender || opts.render_mode == "prerender";
    if (opts.render_mode.empty() && !prerender) return;
    int mode = xf::kRenderRetained;
    if (opts.render_mode == "immediate") mode = xf::kRenderImmediate;
    if (opts.render_mode == "dirty") mode = xf::kRenderDirty;
    xf::render_mode_state() = prerender ? xf::kRenderRetained : mode;
    if (prerender) xf::prerender_state() = true;
}

}  // namespace tn_detail

// Parses the common options into `opts`, chooses the theme, fixes the render
// mode and applies the theme's design. Returns 0 to go on, 1 when help, the
// version or the theme list was printed (exit 0), 2 after an error message
// on standard error (exit 2). Arguments that are no common option go to
// opts.rest; "--logic" hands itself and everything after it through.
inline int tn_options_parse(int argc, const char* const* argv, const char* app_name, const char* version,
                            const char* app_help, const std::vector<std::string>& app_options,
                            const std::vector<std::string>& log_columns, TnOptions& opts) {
    tn_detail::OptionWalk walk{argc, argv, app_name, app_help, app_options, log_columns, opts};
    opts.app_name = app_name;
    opts.log_columns = log_columns;
    for (; walk.i < argc; ++walk.i) {
        if (std::strcmp(argv[walk.i], "--logic") == 0) {
            opts.rest.insert(opts.rest.end(), argv + walk.i, argv + argc);
            break;
        }
        int result = tn_detail::take_argument(walk, version);
        if (result >= 0) return result;
    }
    if (!opts.theme) {
        const char* env = std::getenv("TANSY_THEME");
        if (env && *env) {
            int result = tn_detail::choose_theme(opts, env);
            if (result >= 0) return result;
        }
    }
    tn_detail::apply_render_mode(opts);
    tn_apply_design(opts.theme);
    return kTnOptionsGoOn;
}
