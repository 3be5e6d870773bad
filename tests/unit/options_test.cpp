// The common option parser: results, the fields it fills, the theme and
// render-mode choices it makes, and its exact texts on stdout and stderr.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "framework/options.h"
#include "look_scope.h"

namespace {

// Runs tn_options_parse on argument lists and compares its result, both output streams, the filled
// TnOptions and the process-wide theme, design and render state with written-out expectations. A
// result of 0 means go on, 1 that a requested text was printed, and 2 an error on stderr. Table
// rows call reset() first, then parse into a new TnOptions with the streams captured, because
// theme and render state outlive a parse. describe() folds fields and state into one line, so a
// side effect on an unrelated option shows up too.
const char* const kHelp = "app options: none (GUI app; common options above)";
// These names appear, joined by commas, after "timestamp,app,event" in the usage text. An
// application that passes an empty list has no logging, and the parser then refuses --logging and
// --interval.
const std::vector<std::string> kColumns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                           "cpu_iowait_jiffies"};

// Written out in full rather than put together from the parser's own pieces, so a change of
// wording or spacing there fails here and has to be made in both places.
const char* const kUsage =
    "usage: spikewatch [common options] [app options]\n"
    "app options: none (GUI app; common options above)\n"
    "common options:\n"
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
    "  --prerender            retained + warm caches on first frame\n"
    "  --logging FILE.csv     CSV log (append; header timestamp,app,event,cpu_user_jiffies,"
    "cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// An application without a help line and without logging.
const char* const kUsageNoLogging =
    "usage: viewer [common options] [app options]\n"
    "common options:\n"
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
    "  --prerender            retained + warm caches on first frame\n"
    "  --logging/--interval   not supported by this app: one-shot file/content\n"
    "operation, no sampled state (see README)\n";

// Goes to stdout when a bare --theme asks for it, and to stderr below the message about an unknown
// theme. Each id is padded to 21 columns, and the dark themes stand before the light ones.
const char* const kThemeList =
    "Available themes (--theme <name> or TANSY_THEME=<name>):\n"
    "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)\n"
    "  one-dark             Atom One Dark blue-grey dark theme. (dark)\n"
    "  dracula              Dark purple-grey with candy-bright pink, purple, green and cyan. (dark)\n"
    "  monokai              Sublime-era olive-black with hot pink, lime and orange. (dark)\n"
    "  tokyo-night          Deep blue-black city-night palette with neon blue and violet. (dark)\n"
    "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)\n"
    "  nord                 Arctic north-bluish polar-night and frost palette. (dark)\n"
    "  solarized-dark       CIELAB-designed low-contrast teal-on-navy classic. (dark)\n"
    "  gruvbox-dark         Warm retro-groove browns, cream, mustard and orange. (dark)\n"
    "  github-light         GitHub Primer light; familiar white and blue-grey. (light)\n"
    "  catppuccin-latte     Pastel light flavour of Catppuccin. (light)\n"
    "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)\n";

// What describe() gives after a parse that sets nothing: a size of 0x0 for none asked, an interval
// of 5 seconds, and "state=-" because the render state is still the -1 that reset() put there.
const std::string kDefaults = "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0";

// Everything the parser decides, in one line, for whole-value comparison.
std::string describe(const TnOptions& o) {
    // Reads the render state from the process and not only from o, so it must run before the next
    // reset(). The burst log and the window position are not in the line; their own tests check
    // them.
    std::ostringstream s;
    // A null theme is written as "-". Flags come out as 0 or 1 and the interval in the stream's
    // short form, so 5 stays "5" and a millisecond is "0.001".
    s << "theme=" << (o.theme ? o.theme->id : "-") << " " << o.geometry.width << "x" << o.geometry.height
      << " fs=" << o.fullscreen << " shot=" << o.screenshot << " v=" << o.verbosity << " log=" << o.logging
      << " every=" << o.interval << " mode=" << o.render_mode << " pre=" << o.prerender << " rest=[";
    for (size_t i = 0; i < o.rest.size(); ++i) s << (i ? "," : "") << o.rest[i];
    // A negative state means that no mode was chosen. Otherwise the number shows the outcome: 0
    // for immediate, 1 for dirty, 2 for retained, and 2 as well whenever prerender is asked for,
    // even beside immediate.
    int state = xf::render_mode_state();
    s << "] | state=" << (state < 0 ? std::string("-") : std::to_string(state))
      << " flag=" << xf::prerender_state();
    return s.str();
}

// The full stderr of a refused option: one message line, then the same usage text that --help
// sends to stdout.
std::string error_with_usage(const std::string& message) { return "error: " + message + "\n" + kUsage; }
// The value is quoted just as it was given, blanks included, and the same message serves for bad
// syntax and for a size out of range.
std::string geometry_error(const std::string& value) {
    return error_with_usage("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)");
}
std::string interval_error(const std::string& value) {
    return error_with_usage("invalid --interval '" + value + "' (must be a number > 0)");
}
// A wrong theme is answered with the list of themes instead of the usage text, whether the name
// came from the command line or from TANSY_THEME.
std::string unknown_theme(const std::string& id) { return "error: unknown theme '" + id + "'\n" + kThemeList; }

// One parse and what must come of it. Both streams are compared whole, so an empty out or err
// means that nothing may be printed there.
struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program path
    const char* env_theme;          // TANSY_THEME; null: unset
    int result;
    std::string out;
    std::string err;
    std::string fields;  // describe() after a result of 0; else unchecked
};

// Some rows guard number reading. 4294968096 is 2^32 + 800 and would pass as a width of 800 if cut
// to 32 bits. "+800x 600" is accepted, as a sign or a blank before the digits is allowed in the
// size, but a blank after them is refused. An option that needs a value takes the next argument
// even if it looks like an option, so "--geometry --fullscreen" complains about the value; --theme
// differs and shows its list before anything that starts with two dashes.
const Case kCases[] = {
    {"no arguments", {}, nullptr, 0, "", "", kDefaults},
    {"help", {"--help"}, nullptr, 1, kUsage, "", ""},
    {"short help", {"-h"}, nullptr, 1, kUsage, "", ""},
    {"version", {"--version"}, nullptr, 1, "spikewatch 1.0.0\n", "", ""},
    {"bad option before help decides", {"--nope", "--help"}, nullptr, 2, "", error_with_usage("unknown option --nope"), ""},
    {"help with value is unknown", {"--help=1"}, nullptr, 2, "", error_with_usage("unknown option --help=1"), ""},
    {"geometry min inline", {"--geometry=200x150"}, nullptr, 0, "", "",
     "theme=- 200x150 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"geometry max next arg", {"--geometry", "7680x4320"}, nullptr, 0, "", "",
     "theme=- 7680x4320 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"geometry last wins", {"--geometry=300x300", "--geometry", "800x600"}, nullptr, 0, "", "",
     "theme=- 800x600 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"geometry read as numbers are", {"--geometry=+800x 600"}, nullptr, 0, "", "",
     "theme=- 800x600 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"geometry width low", {"--geometry=199x150"}, nullptr, 2, "", geometry_error("199x150"), ""},
    {"geometry height low", {"--geometry", "200x149"}, nullptr, 2, "", geometry_error("200x149"), ""},
    {"geometry width high", {"--geometry=7681x600"}, nullptr, 2, "", geometry_error("7681x600"), ""},
    {"geometry trailing x", {"--geometry=800x600x"}, nullptr, 2, "", geometry_error("800x600x"), ""},
    {"geometry capital X", {"--geometry=800X600"}, nullptr, 2, "", geometry_error("800X600"), ""},
    {"geometry trailing blank", {"--geometry", "800x600 "}, nullptr, 2, "", geometry_error("800x600 "), ""},
    {"geometry empty inline", {"--geometry="}, nullptr, 2, "", geometry_error(""), ""},
    {"geometry wrapping width", {"--geometry=4294968096x600"}, nullptr, 2, "", geometry_error("4294968096x600"), ""},
    {"geometry huge height", {"--geometry=800x99999999999999999999"}, nullptr, 2, "",
     geometry_error("800x99999999999999999999"), ""},
    {"geometry missing value", {"--geometry"}, nullptr, 2, "", error_with_usage("--geometry needs WxH"), ""},
    {"geometry takes next option", {"--geometry", "--fullscreen"}, nullptr, 2, "", geometry_error("--fullscreen"), ""},
    {"screenshot empty", {"--screenshot="}, nullptr, 2, "", error_with_usage("--screenshot needs a file"), ""},
    {"screenshot missing", {"--screenshot"}, nullptr, 2, "", error_with_usage("--screenshot needs a file"), ""},
    {"files and flags", {"--screenshot", "out/a.png", "--logging=log.csv", "--fullscreen", "--quiet", "--verbose"},
     nullptr, 0, "", "",
     "theme=- 0x0 fs=1 shot=out/a.png v=1 log=log.csv every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"verbose then quiet", {"--verbose", "--quiet"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=-1 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"logging value may look like option", {"--logging", "--x.csv"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log=--x.csv every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"logging missing", {"--logging"}, nullptr, 2, "", error_with_usage("--logging needs a file"), ""},
    {"interval accepted", {"--interval", "2.5"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=2.5 mode= pre=0 rest=[] | state=- flag=0"},
    {"interval of a millisecond", {"--interval", "0.001"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=0.001 mode= pre=0 rest=[] | state=- flag=0"},
    // Below the worker's millisecond the wait would round to nothing.
    {"interval below a millisecond", {"--interval=0.0009"}, nullptr, 2, "", interval_error("0.0009"), ""},
    {"interval subnormal", {"--interval", "1e-320"}, nullptr, 2, "", interval_error("1e-320"), ""},
    {"interval zero", {"--interval=0"}, nullptr, 2, "", interval_error("0"), ""},
    {"interval negative", {"--interval", "-1"}, nullptr, 2, "", interval_error("-1"), ""},
    {"interval with unit", {"--interval=5s"}, nullptr, 2, "", interval_error("5s"), ""},
    {"interval empty", {"--interval="}, nullptr, 2, "", interval_error(""), ""},
    {"interval nan", {"--interval=nan"}, nullptr, 2, "", interval_error("nan"), ""},
    {"interval infinite", {"--interval=inf"}, nullptr, 2, "", interval_error("inf"), ""},
    {"interval missing", {"--interval"}, nullptr, 2, "", error_with_usage("--interval needs seconds"), ""},
    {"render mode dirty", {"--render-mode", "dirty"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode=dirty pre=0 rest=[] | state=1 flag=0"},
    {"render mode immediate", {"--render-mode=immediate"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode=immediate pre=0 rest=[] | state=0 flag=0"},
    {"render mode prerender word", {"--render-mode=prerender"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode=prerender pre=0 rest=[] | state=2 flag=1"},
    {"retained with prerender", {"--render-mode", "retained", "--prerender"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode=retained pre=1 rest=[] | state=2 flag=1"},
    {"immediate loses to prerender", {"--prerender", "--render-mode=immediate"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode=immediate pre=1 rest=[] | state=2 flag=1"},
    {"prerender alone", {"--prerender"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode= pre=1 rest=[] | state=2 flag=1"},
    {"render mode unknown", {"--render-mode=fast"}, nullptr, 2, "",
     error_with_usage("invalid --render-mode 'fast' (want immediate|dirty|retained)"), ""},
    {"render mode other case", {"--render-mode", "Dirty"}, nullptr, 2, "",
     error_with_usage("invalid --render-mode 'Dirty' (want immediate|dirty|retained)"), ""},
    {"render mode empty", {"--render-mode="}, nullptr, 2, "",
     error_with_usage("--render-mode needs immediate|dirty|retained"), ""},
    {"render mode missing", {"--render-mode"}, nullptr, 2, "",
     error_with_usage("--render-mode needs immediate|dirty|retained"), ""},
    {"theme next arg", {"--theme", "nord"}, nullptr, 0, "", "",
     "theme=nord 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"theme inline", {"--theme=solarized-light"}, nullptr, 0, "", "",
     "theme=solarized-light 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"bare theme lists", {"--theme"}, nullptr, 1, kThemeList, "", ""},
    {"theme before option lists", {"--theme", "--fullscreen"}, nullptr, 1, kThemeList, "", ""},
    {"theme empty inline", {"--theme="}, nullptr, 2, "", unknown_theme(""), ""},
    {"theme case sensitive", {"--theme", "Nord"}, nullptr, 2, "", unknown_theme("Nord"), ""},
    {"theme single dash value", {"--theme", "-x"}, nullptr, 2, "", unknown_theme("-x"), ""},
    {"command line beats environment", {"--theme", "dracula"}, "nord", 0, "", "",
     "theme=dracula 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"environment theme", {}, "gruvbox-dark", 0, "", "",
     "theme=gruvbox-dark 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[] | state=- flag=0"},
    {"empty environment theme", {}, "", 0, "", "", kDefaults},
    {"unknown environment theme", {}, "neon", 2, "", unknown_theme("neon"), ""},
    {"unknown option", {"--frobnicate"}, nullptr, 2, "", error_with_usage("unknown option --frobnicate"), ""},
    {"option prefix is unknown", {"--themes"}, nullptr, 2, "", error_with_usage("unknown option --themes"), ""},
    {"single dash and word go to rest", {"-x", "word"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[-x,word] | state=- flag=0"},
    {"app option prefix needs its equals sign", {"--dry-run", "--count=3", "--count"}, nullptr, 2, "",
     error_with_usage("unknown option --count"), ""},
    {"app options accepted", {"--count=3", "--dry-run"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=0 shot= v=0 log= every=5 mode= pre=0 rest=[--count=3,--dry-run] | state=- flag=0"},
    {"logic hands the rest through", {"--fullscreen", "--logic", "--zzz", "plain", "--help"}, nullptr, 0, "", "",
     "theme=- 0x0 fs=1 shot= v=0 log= every=5 mode= pre=0 rest=[--logic,--zzz,plain,--help] | state=- flag=0"},
};

// Each case starts from fresh process-wide state: default options, no active
// theme, the initial design record and an undecided-looking render state.
class OptionParser : public ::testing::Test {
protected:
    harness::LookScope look_;  // unsets TANSY_ROUNDED; the look is back after the test

    void SetUp() override {
        xf::render_mode_state();  // let its first-use initialisation happen now
        // Otherwise a theme set in the shell that runs the tests would be picked up wherever the
        // arguments name none.
        unsetenv("TANSY_THEME");
    }
    void reset() {
        // -1 stands for undecided. Without it a mode chosen by one row would still show in the
        // next row that gives none.
        xf::render_mode_state() = -1;
        xf::prerender_state() = false;
        tn_theme_active_ref() = nullptr;
        xf::design_ref() = xf::Design{};
    }
    // argv holds pointers into args, which outlive the call. The application offers two options of
    // its own: "--count=" ends in an equals sign and matches as a prefix, so "--count=3" goes to
    // rest and a bare "--count" is unknown; "--dry-run" stands for itself. The defaulted
    // parameters let a test pose as an application without help line or log columns.
    int parse(const std::vector<std::string>& args, TnOptions& opts, const char* name = "spikewatch",
              const char* help = kHelp, const std::vector<std::string>& columns = kColumns) {
        std::vector<const char*> argv{"/usr/bin/app"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        return tn_options_parse(static_cast<int>(argv.size()), argv.data(), name, "1.0.0", help,
                                {"--count=", "--dry-run"}, columns, opts);
    }
};

TEST_F(OptionParser, Cases) {
    for (const Case& c : kCases) {
        reset();
        // Null and "" are different starting points, an unset and an empty variable, though both
        // must end with no theme.
        if (c.env_theme)
            setenv("TANSY_THEME", c.env_theme, 1);
        else
            unsetenv("TANSY_THEME");
        TnOptions opts;
        // Google Test allows one capture per stream at a time, so both are started just before the
        // call and fetched right after it; the checks then print their own failures to the real
        // streams.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = parse(c.args, opts);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.out, out) << c.name;
        EXPECT_EQ(c.err, err) << c.name;
        // After 1 or 2 the fields are left unchecked, since the program is not meant to run on
        // with them.
        if (c.result == 0) {
            EXPECT_EQ(c.fields, describe(opts)) << c.name;
            // Compares pointers, so it also holds where no theme is chosen: both must then be
            // null.
            EXPECT_EQ(opts.theme, tn_theme_active_ref()) << c.name << ": active theme follows the option";
        }
    }
    unsetenv("TANSY_THEME");
}

// The order of the checks shows in the first row: a bare --logging lacks its file, yet the answer
// is that logging is not supported and not that a file is needed. A good value, as in "--interval
// 5", does not help either.
TEST_F(OptionParser, WithoutLogColumnsLoggingIsRefusedBeforeItsValue) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {"logging", {"--logging"}, "--logging not supported by this app"},
        {"logging with file", {"--logging=x.csv"}, "--logging not supported by this app"},
        {"interval", {"--interval", "5"}, "--interval not supported by this app (logging is N/A, see README)"},
    };
    for (const Row& row : rows) {
        reset();
        TnOptions opts;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The empty column list is what switches logging off. The null help leaves out the "app
        // options" line, so the text on stderr ends with the shorter usage.
        int result = parse(row.args, opts, "viewer", nullptr, {});
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(2, result) << row.name;
        EXPECT_EQ("", out) << row.name;
        EXPECT_EQ("error: " + row.message + "\n" + kUsageNoLogging, err) << row.name;
    }
}

// --burst-log is parsed into its field for an application that names it
// among its own options (bare with the next argument, or inline); for any
// other it is an unknown option.
TEST_F(OptionParser, BurstLogOnlyForAnApplicationThatOffersIt) {
    struct Row {
        const char* name;
        std::vector<std::string> app_options;
        std::vector<std::string> args;
        int result;
        std::string burst_log;
    } rows[] = {
        {"next argument", {"--burst-log"}, {"--burst-log", "b.jsonl"}, 0, "b.jsonl"},
        {"inline", {"--burst-log"}, {"--burst-log=dir/b.jsonl"}, 0, "dir/b.jsonl"},
        {"last one wins", {"--burst-log"}, {"--burst-log=a", "--burst-log", "b"}, 0, "b"},
        {"value may look like an option", {"--burst-log"}, {"--burst-log", "--fullscreen"}, 0, "--fullscreen"},
        {"not offered", {"--dry-run"}, {"--burst-log", "b.jsonl"}, 2, ""},
    };
    // The list of application options changes from row to row, so the parser is called directly;
    // parse() would pass its fixed pair.
    for (const Row& row : rows) {
        reset();
        TnOptions opts;
        std::vector<const char*> argv{"/usr/bin/app"};
        for (const std::string& a : row.args) argv.push_back(a.c_str());
        testing::internal::CaptureStderr();
        int result = tn_options_parse(static_cast<int>(argv.size()), argv.data(), "spikewatch", "1.0.0", kHelp,
                                      row.app_options, kColumns, opts);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(row.result, result) << row.name << ": " << err;
        // In the refused row the field must still be empty, so the file name is not stored before
        // the option is known to be offered.
        EXPECT_EQ(row.burst_log, opts.burst_log) << row.name;
        // Option and value are both used up by the parser. Neither may turn up in rest, although
        // the option is named among the application's own.
        EXPECT_TRUE(opts.rest.empty()) << row.name;
        if (row.result == 2) {
            // rfind with position 0 can match only at the start, so this asks whether err begins
            // with the message. The usage text after it is not compared here.
            EXPECT_EQ(err.rfind("error: unknown option --burst-log\n", 0), 0u) << row.name << ": " << err;
        }
    }
    // A missing next argument and an empty inline value must give the same message.
    for (const char* missing : {"--burst-log", "--burst-log="}) {
        reset();
        TnOptions opts;
        const char* argv[] = {"/usr/bin/app", missing};
        testing::internal::CaptureStderr();
        EXPECT_EQ(2, tn_options_parse(2, argv, "spikewatch", "1.0.0", kHelp, {"--burst-log"}, kColumns, opts));
        // Fetching the text also ends the capture, which lets the next round start its own. kUsage
        // is made a std::string because two plain C strings cannot be added.
        EXPECT_EQ("error: --burst-log needs a file\n" + std::string(kUsage), testing::internal::GetCapturedStderr())
            << missing;
    }
}

TEST_F(OptionParser, UsageTextWithAndWithoutHelpLine) {
    EXPECT_EQ(kUsage, tn_options_usage("spikewatch", kHelp, kColumns));
    // A null help and an empty one must both drop the "app options" line, and the empty column
    // list swaps the logging lines for the note that they are not supported.
    EXPECT_EQ(kUsageNoLogging, tn_options_usage("viewer", nullptr, {}));
    EXPECT_EQ(kUsageNoLogging, tn_options_usage("viewer", "", {}));
}

TEST_F(OptionParser, ThemeAppliesItsDesign) {
    reset();
    TnOptions opts;
    ASSERT_EQ(0, parse({"--theme=github-light"}, opts));
    // Parsing --theme does more than fill opts.theme: it also writes the design record that
    // drawing and hit tests read, here with the shadow and window colour of the light theme.
    EXPECT_TRUE(xf::design_ref().enabled);
    EXPECT_DOUBLE_EQ(0.18, xf::design_ref().shadow_strength);
    EXPECT_EQ((Srgb{255, 255, 255}), xf::design_ref().window_bg);

    // Clears the design left by the first parse; it would still be enabled and the last check
    // could not tell who had set it.
    reset();
    // Set after the first parse and before the second, so the variable has to be read again each
    // time a theme is applied. The fixture's look_ puts the look back afterwards.
    setenv("TANSY_ROUNDED", "off", 1);
    TnOptions plain;
    ASSERT_EQ(0, parse({"--theme=nord"}, plain));
    EXPECT_EQ(find_theme("nord"), plain.theme) << "the theme is still chosen";
    EXPECT_FALSE(xf::design_ref().enabled) << "but the card look stays off";
}

TEST_F(OptionParser, ModeOnCommandLineBeatsTheEnvironment) {
    // The state was initialised from TANSY_RENDER_MODE already; a mode on the
    // command line overwrites it, none leaves it alone.
    reset();
    // Stands in for a start with TANSY_RENDER_MODE=immediate, since the variable itself is read
    // only at the first use of the state.
    xf::render_mode_state() = xf::kRenderImmediate;
    TnOptions opts;
    ASSERT_EQ(0, parse({"--render-mode=dirty"}, opts));
    EXPECT_EQ(xf::kRenderDirty, xf::render_mode_state());
    // The first parse left dirty behind, so immediate is put back to show that a parse without a
    // mode does not touch it.
    xf::render_mode_state() = xf::kRenderImmediate;
    TnOptions none;
    ASSERT_EQ(0, parse({}, none));
    EXPECT_EQ(xf::kRenderImmediate, xf::render_mode_state());
}

}  // namespace

// The X position convention after the size: each offset "+N" from the left
// or top, "-N" from the right or bottom. Anything else after the size is still
// refused with the geometry message that quotes the value.
TEST_F(OptionParser, GeometryTakesAnXPosition) {
    // The sign and not the number says which edge counts, so "-0" must be kept apart from "+0":
    // "800x600-0+10" is 0 from the right and 10 from the top, written "R0,10". The number itself
    // is kept without its sign.
    struct Row {
        const char* name;
        std::string value;
        std::string placed;  // "WxH at X,Y" with R/B for a far-edge offset; empty: refused
    } rows[] = {
        {"top left", "800x600+30+40", "800x600 at 30,40"},
        {"bottom right", "800x600-30-40", "800x600 at R30,B40"},
        {"right edge, top", "800x600-0+10", "800x600 at R0,10"},
        {"left edge, bottom", "200x150+0-0", "200x150 at 0,B0"},
        {"size only", "800x600", "800x600"},
        {"x without y", "800x600+30", ""},
        {"trailing blank", "800x600+30+40 ", ""},
        {"blank after sign", "800x600+ 30+40", ""},
        {"double sign", "800x600++30+40", ""},
        {"third offset", "800x600+30+40+5", ""},
        {"letter offset", "800x600+x+40", ""},
        {"offset beyond int", "800x600+99999999999+0", ""},
        {"size out of range with position", "199x150+0+0", ""},
    };
    for (const Row& row : rows) {
        reset();
        TnOptions opts;
        testing::internal::CaptureStderr();
        int result = parse({"--geometry", row.value}, opts);
        std::string err = testing::internal::GetCapturedStderr();
        // A refused position makes the whole value invalid, even with a good size in front:
        // "800x600+30" lacks its second offset and is quoted complete. The limits on the size hold
        // as before, so "199x150+0+0" fails too.
        if (row.placed.empty()) {
            EXPECT_EQ(2, result) << row.name;
            EXPECT_EQ(geometry_error(row.value), err) << row.name;
            continue;
        }
        ASSERT_EQ(0, result) << row.name << ": " << err;
        const TnGeometry& g = opts.geometry;
        std::string placed = std::to_string(g.width) + "x" + std::to_string(g.height);
        // Without a position nothing is added, so the "size only" row also proves that the flag
        // stays false. A size alone must not be taken for a place at 0,0.
        if (g.position)
            placed += " at " + std::string(g.x_from_right ? "R" : "") + std::to_string(g.x) + "," +
                      (g.y_from_bottom ? "B" : "") + std::to_string(g.y);
        EXPECT_EQ(row.placed, placed) << row.name;
    }
}
