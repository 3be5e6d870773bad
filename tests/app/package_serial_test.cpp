// The Debian package, built the way a release is: a Release configure of the
// source tree, cpack, then the real dpkg tools. The package is unpacked into a
// scratch root with dpkg -x and what it installs is checked there: control
// fields, the file list, the desktop entry (desktop-file-validate), the manual
// page (groff with every warning on, and its contents against the installed
// binary's own --help and the theme table) and the binary itself.
//
// Serial: the release build keeps several cores busy, which would disturb the
// tests that measure the machine's CPU.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "framework/themes.h"
#include "command.h"
#include "harness.h"
#include "image_util.h"
#include "spikewatch.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

using Result = CommandResult;

// Reports one check with the outcome of the assertions made since the last
// report of the same test.
void checked(const std::string& what) {
    static const ::testing::TestInfo* test = nullptr;
    static int seen = 0;
    const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
    if (now != test) {
        test = now;
        seen = 0;
    }
    const ::testing::TestResult* result = now->result();
    bool failed = false;
    for (; seen < result->total_part_count(); ++seen) failed |= result->GetTestPartResult(seen).failed();
    std::cout << "package: " << (failed ? "FAILED " : "checked ") << what << std::endl;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Runs of blanks and line breaks become one blank, so texts can be compared
// with a page rendered at any width.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

class Package : public ::testing::Test {
protected:
    // Builds the package once per test program. The build directory lives in
    // the test build tree and is reused, so later runs rebuild only what
    // changed; the .deb itself is always made afresh.
    static void SetUpTestSuite() {
        build_dir_ = std::string(TEST_TOOLS_DIR) + "/package-build";
        root_ = new TempDir;
        std::string top = source_dir() + "/..";
        std::vector<std::vector<std::string>> steps = {
            {"cmake", "-S", top, "-B", build_dir_, "-DCMAKE_BUILD_TYPE=Release", "-DSPIKEWATCH_TESTS=OFF",
             "-DSPIKEWATCH_BENCH=OFF", "-DSPIKEWATCH_FUZZ=OFF", "-DSPIKEWATCH_SANITIZE=OFF"},
            {"cmake", "--build", build_dir_, "-j4"},
            {"cmake", "-E", "rm", "-f", build_dir_ + "/spikewatch_1.0.0_" + arch() + ".deb"},
            {"cpack", "-G", "DEB", "-B", build_dir_, "--config", build_dir_ + "/CPackConfig.cmake"},
        };
        for (const auto& step : steps) {
            Result r = run_command(step, kMaintainerSetting);
            if (!r.ok()) {
                setup_error_ = describe(step, r);
                return;
            }
        }
        deb_ = build_dir_ + "/spikewatch_1.0.0_" + arch() + ".deb";
        std::vector<std::string> unpack = {"dpkg", "-x", deb_, root_->path()};
        Result r = run_command(unpack);
        if (!r.ok()) setup_error_ = describe(unpack, r);
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << setup_error_; }

    static std::string arch() {
        static std::string a = trim(run_command({"dpkg", "--print-architecture"}).out);
        return a;
    }
    static std::string installed(const std::string& rel) { return root_->path() + "/" + rel; }
    static std::string field(const std::string& name) {
        return trim(run_command({"dpkg-deb", "-f", deb_, name}).out);
    }

    static const Env kMaintainerSetting;
    static std::string build_dir_, deb_, setup_error_;
    static TempDir* root_;
};

// The Debian tools' own settings name the maintainer of the package.
const Env Package::kMaintainerSetting = {{"DEBFULLNAME", "Package Test"}, {"DEBEMAIL", "package-test@spikewatch.test"}};
const char* const kMaintainer = "Package Test <package-test@spikewatch.test>";

std::string Package::build_dir_, Package::deb_, Package::setup_error_;
TempDir* Package::root_ = nullptr;

TEST_F(Package, ControlFieldsDescribeTheProgram) {
    struct Field {
        const char* name;
        std::string pattern;  // the whole value must match
    } fields[] = {
        {"Package", "spikewatch"},
        {"Version", "1\\.0\\.0"},
        {"Architecture", arch()},
        {"Section", "utils"},
        {"Priority", "optional"},
        {"Maintainer", "Package Test <package-test@spikewatch\\.test>"},
        // A one-line summary, then an extended description of indented lines.
        {"Description", "[^\n]+(\n [^\n]+)+"},
        {"Homepage", ""},
    };
    for (const auto& f : fields) {
        std::string value = field(f.name);
        EXPECT_TRUE(std::regex_match(value, std::regex(f.pattern))) << f.name << ": '" << value << "'";
        checked(std::string("control field ") + f.name + ": " +
                (value.empty() ? "(none)" : value.substr(0, value.find('\n'))));
    }

    // Depends must name the X11 client library the binary links.
    std::string depends = field("Depends");
    std::set<std::string> names;
    std::stringstream items(depends);
    std::string item;
    while (std::getline(items, item, ',')) names.insert(trim(item.substr(0, item.find('('))));
    EXPECT_TRUE(names.count("libx11-6")) << "Depends: " << depends;
    checked("Depends names libx11-6: " + depends);
}

TEST_F(Package, AptCanInstallIt) {
    // A dry run of what `apt-get install ./spikewatch_*.deb` does: every
    // dependency resolves and the package itself would be set up.
    std::vector<std::string> argv = {"apt-get", "-s", "-q", "install", deb_};
    Result r = run_command(argv);
    ASSERT_TRUE(r.ok()) << describe(argv, r);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("(^|\n)Inst spikewatch ")) &&
                std::regex_search(r.out, std::regex("(^|\n)Conf spikewatch ")))
        << r.out;
    checked("apt-get resolves the dependencies of " + deb_.substr(deb_.rfind('/') + 1));
}

TEST_F(Package, InstallsExactlyItsFiles) {
    std::vector<std::string> argv = {"dpkg-deb", "--contents", deb_};
    Result r = run_command(argv);
    ASSERT_TRUE(r.ok()) << describe(argv, r);
    // Lines look like "-rwxr-xr-x root/root  35464 2026-12-21 23:20 ./usr/bin/spikewatch".
    std::map<std::string, std::string> files;  // path -> mode and owner
    std::regex line("([-dl][rwxsStT-]{9}) (\\S+) +\\d+ \\S+ \\S+ \\./(.*)");
    std::stringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        if (m[1].str()[0] == 'd') continue;
        files[m[3].str()] = m[1].str() + " " + m[2].str();
    }
    std::map<std::string, std::string> expected = {
        {"usr/bin/spikewatch", "-rwxr-xr-x root/root"},
        {"usr/share/applications/spikewatch.desktop", "-rw-r--r-- root/root"},
        {"usr/share/man/man1/spikewatch.1.gz", "-rw-r--r-- root/root"},
        {"usr/share/doc/spikewatch/README.md", "-rw-r--r-- root/root"},
        {"usr/share/doc/spikewatch/copyright", "-rw-r--r-- root/root"},
        {"usr/share/doc/spikewatch/changelog.gz", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/16x16/apps/spikewatch.png", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/32x32/apps/spikewatch.png", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/48x48/apps/spikewatch.png", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/64x64/apps/spikewatch.png", "-rw-r--r-- root/root"},
    };
    EXPECT_EQ(files, expected);
    for (const auto& [path, mode] : expected) {
        struct stat st;
        EXPECT_EQ(stat(installed(path).c_str(), &st), 0) << path << " missing after dpkg -x";
        checked("installed /" + path + " (" + mode + ")");
    }

    EXPECT_EQ(read_file(installed("usr/share/doc/spikewatch/README.md")), read_file(source_dir() + "/../README.md"));
    checked("README.md installed unchanged");

    // The release binary is stripped: no symbol table left.
    Result sym = run_command({"objdump", "-h", installed("usr/bin/spikewatch")});
    ASSERT_TRUE(sym.ok()) << sym.err;
    EXPECT_EQ(sym.out.find(".symtab"), std::string::npos);
    EXPECT_EQ(sym.out.find(".debug_info"), std::string::npos);
    checked("binary is stripped");
}

TEST_F(Package, DesktopEntryIsValid) {
    std::string path = installed("usr/share/applications/spikewatch.desktop");
    std::vector<std::string> argv = {"desktop-file-validate", path};
    Result r = run_command(argv);
    EXPECT_TRUE(r.ok()) << describe(argv, r);
    EXPECT_EQ(r.out + r.err, "") << "desktop-file-validate reports hints or warnings";
    checked("desktop entry passes desktop-file-validate");

    std::map<std::string, std::string> keys;
    std::stringstream in(read_file(path));
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        if (group == "[Desktop Entry]") keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::pair<const char*, const char*> wanted[] = {
        {"Type", "Application"}, {"Name", "spikewatch"},           {"Exec", "spikewatch"},
        {"Terminal", "true"},    {"Categories", "System;Monitor;"},
        {"Icon", "spikewatch"},  {"StartupWMClass", "Spikewatch"},  // the window's WM_CLASS class
    };
    for (const auto& [key, value] : wanted) {
        EXPECT_EQ(keys[key], value) << key;
        checked(std::string("desktop entry ") + key + "=" + value);
    }
    EXPECT_FALSE(keys["Comment"].empty());
}

// The desktop entry's icon in every size of the freedesktop theme: the same
// pixels the window carries in _NET_WM_ICON, decoded here by libpng.
TEST_F(Package, IconFilesAreTheWindowsIcon) {
    for (int size : {16, 32, 48, 64}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string path = installed("usr/share/icons/hicolor/" + dim + "/apps/spikewatch.png");
        RgbImage png;
        std::string error;
        ASSERT_TRUE(decode_png(path, png, error)) << path << ": " << error;
        std::vector<uint32_t> argb(static_cast<size_t>(size * size));
        paint_spikewatch_icon(size, argb.data());
        RgbImage painted;
        painted.width = painted.height = size;
        for (uint32_t p : argb) painted.rgb.insert(painted.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        EXPECT_TRUE(png == painted) << dim << " differs from the window's icon (" << png.width << "x" << png.height
                                    << " decoded)";
        checked("icon " + dim + " installed and equal to the window's");
    }
}

TEST_F(Package, CopyrightAndChangelogAreInPlace) {
    EXPECT_EQ(read_file(installed("usr/share/doc/spikewatch/copyright")),
              read_file(source_dir() + "/../packaging/copyright"));
    checked("copyright file installed");

    // dpkg's own parser reads the installed changelog: this release, by the
    // package's maintainer.
    TempDir scratch;
    Result text = run_command({"gzip", "-dc", installed("usr/share/doc/spikewatch/changelog.gz")});
    ASSERT_TRUE(text.ok()) << text.err;
    ASSERT_TRUE(write_file(scratch.file("changelog"), text.out));
    std::vector<std::string> parse = {"dpkg-parsechangelog", "-l", scratch.file("changelog")};
    Result r = run_command(parse);
    ASSERT_TRUE(r.ok()) << describe(parse, r);
    EXPECT_NE(r.out.find("\nVersion: 1.0.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\nMaintainer: ") + kMaintainer + "\n"), std::string::npos) << r.out;
    checked("changelog parses: version 1.0.0 by " + std::string(kMaintainer));
}

// Every warning lintian may report is fixed or listed, with its reason, in
// packaging/lintian-warnings; errors are never accepted.
TEST_F(Package, LintianReportsNoErrorsAndOnlyListedWarnings) {
    std::set<std::string> listed;
    std::stringstream list(read_file(source_dir() + "/../packaging/lintian-warnings"));
    std::string line;
    while (std::getline(list, line)) {
        line = trim(line.substr(0, line.find('#')));
        if (!line.empty()) listed.insert(line.substr(0, line.find(' ')));
    }
    std::vector<std::string> argv = {"lintian", "--no-tag-display-limit", deb_};
    Result r = run_command(argv);
    ASSERT_TRUE(r.status.exited) << describe(argv, r);
    std::stringstream report(r.out);
    int findings = 0;
    std::regex finding("([EW]): spikewatch(?: \\w+)?: (\\S+).*");
    while (std::getline(report, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, finding)) continue;
        ++findings;
        if (m[1] == "E")
            ADD_FAILURE() << "lintian error: " << line;
        else
            EXPECT_TRUE(listed.count(m[2].str())) << "lintian warning not listed in packaging/lintian-warnings: " << line;
    }
    EXPECT_TRUE(r.ok() || findings > 0) << describe(argv, r);
    checked("lintian: no errors, " + std::to_string(findings) + " listed warnings");
}

TEST_F(Package, InstalledBinaryReportsItsVersion) {
    std::vector<std::string> argv = {installed("usr/bin/spikewatch"), "--version"};
    Result r = run_command(argv, {{"DISPLAY", ""}}, {}, 20s);
    EXPECT_TRUE(r.ok()) << describe(argv, r);
    EXPECT_EQ(r.out, "spikewatch 1.0.0\n");
    checked("installed binary prints \"spikewatch 1.0.0\" for --version");
}

TEST_F(Package, ManualPageRendersCleanlyAndCoversTheProgram) {
    TempDir scratch;
    std::vector<std::string> unzip = {"gzip", "-dc", installed("usr/share/man/man1/spikewatch.1.gz")};
    Result page = run_command(unzip);
    ASSERT_TRUE(page.ok()) << describe(unzip, page);
    ASSERT_TRUE(write_file(scratch.file("spikewatch.1"), page.out));
    EXPECT_EQ(page.out, read_file(source_dir() + "/../packaging/spikewatch.1"));

    std::vector<std::string> groff = {"groff", "-man", "-Tutf8", "-ww", "-z", scratch.file("spikewatch.1")};
    Result g = run_command(groff);
    EXPECT_TRUE(g.ok()) << describe(groff, g);
    EXPECT_EQ(g.err, "") << "groff warnings";
    checked("manual page renders with groff -man -Tutf8 -ww without warnings");

    // man finds the page by name in the unpacked tree and renders it as a
    // reader sees it; wide lines keep every phrase on one line.
    std::vector<std::string> man = {"man", "--warnings", "-M", installed("usr/share/man"), "spikewatch"};
    Result m = run_command(man, {{"MANWIDTH", "250"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANOPT", ""}});
    ASSERT_TRUE(m.ok()) << describe(man, m);
    EXPECT_EQ(m.err, "") << "man warnings";
    std::string text = squeeze(m.out);
    checked("man finds and renders the installed page without warnings");

    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                                "CONSOLE OUTPUT", "CSV LOG", "THEMES", "FILES", "LIMITS"})
        EXPECT_TRUE(std::regex_search(m.out, std::regex(std::string("(^|\n)") + section + "\n")))
            << "no section " << section;

    // Every theme, with its kind and description, in table order.
    size_t at = text.rfind("THEMES");  // the section heading, after every mention
    ASSERT_NE(at, std::string::npos);
    for (const TnTheme& t : kTnThemes) {
        std::string entry = squeeze(std::string(t.id) + (t.dark ? " (dark) " : " (light) ") + t.description);
        size_t found = text.find(entry, at);
        EXPECT_NE(found, std::string::npos) << "theme entry missing or out of order: " << entry;
        if (found != std::string::npos) at = found;
    }
    checked("all " + std::to_string(kTnThemeCount) + " themes are listed in table order");

    const char* phrases[] = {
        "TANSY_THEME",
        "TANSY_RENDER_MODE",
        "TANSY_NO_CACHE",
        "TANSY_ROUNDED",
        "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies",
        "BURST start=14:03:07 duration=3.0s peak=99.2% top: make(842)+512ticks cc1plus(851)+301ticks",
        "burst started at 14:03:07 (usage 93.5%)",
        "(no process delta captured)",
        "1/CLK_TCK",
        "/proc/stat",
        "/proc/<pid>/stat",
        "spikewatch: cannot open display",
    };
    for (const char* p : phrases) EXPECT_NE(text.find(p), std::string::npos) << "missing: " << p;
    checked("environment variables, console formats, CSV columns and files are described");

    // Every option the program's own usage text lists is documented.
    std::vector<std::string> help = {installed("usr/bin/spikewatch"), "--help"};
    Result h = run_command(help, {{"DISPLAY", ""}}, {}, 20s);
    ASSERT_TRUE(h.ok()) << describe(help, h);
    std::set<std::string> options;
    std::regex opt("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(h.out.begin(), h.out.end(), opt); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    EXPECT_GE(options.size(), 12u) << h.out;
    for (const auto& o : options) EXPECT_NE(text.find(o), std::string::npos) << "option " << o << " undocumented";
    checked("all " + std::to_string(options.size()) + " options of --help are documented");
}

}  // namespace
