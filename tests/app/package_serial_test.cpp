// The Debian package, built the way a release is: a Release configure of the
// source tree, cpack, then the real dpkg tools. The package is unpacked into a
// scratch root with dpkg -x and what it installs is checked there: control
// fields, the file list, the desktop entry (desktop-file-validate), the
// AppStream metadata (appstreamcli), the manual page (groff with every warning
// on, and its contents against the installed binary's own --help and the theme
// table), the hardening of the binary, lintian's verdict and whether a second
// build from the same commit gives the same bytes.
//
// Serial: the release build keeps several cores busy, which would disturb the
// tests that measure the machine's CPU.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
        setup_error_ = build_package(build_dir_);
        if (!setup_error_.empty()) return;
        deb_ = deb_in(build_dir_);
        setup_error_ = unpack(deb_, root_->path());
    }
    // A Release configure and build in `dir`, then cpack: "" or what failed.
    static std::string build_package(const std::string& dir) {
        std::string top = source_dir() + "/..";
        std::vector<std::vector<std::string>> steps = {
            {"cmake", "-S", top, "-B", dir, "-DCMAKE_BUILD_TYPE=Release", "-DSPIKEWATCH_TESTS=OFF",
             "-DSPIKEWATCH_BENCH=OFF", "-DSPIKEWATCH_FUZZ=OFF", "-DSPIKEWATCH_SANITIZE=OFF"},
            {"cmake", "--build", dir, "-j4"},
            {"cmake", "-E", "rm", "-f", deb_in(dir)},
            {"cpack", "-G", "DEB", "-B", dir, "--config", dir + "/CPackConfig.cmake"},
        };
        for (const auto& step : steps) {
            Result r = run_command(step, kBuildSetting);
            if (!r.ok()) return describe(step, r);
        }
        return {};
    }
    static std::string deb_in(const std::string& dir) { return dir + "/spikewatch_1.0.0_" + arch() + ".deb"; }
    static std::string unpack(const std::string& deb, const std::string& root) {
        std::vector<std::string> argv = {"dpkg", "-x", deb, root};
        Result r = run_command(argv);
        return r.ok() ? std::string() : describe(argv, r);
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

    static const Env kBuildSetting;
    static std::string build_dir_, deb_, setup_error_;
    static TempDir* root_;
};

// The Debian tools' own settings name the maintainer of the package; no
// SOURCE_DATE_EPOCH from outside, so the build picks its own.
const Env Package::kBuildSetting = {{"DEBFULLNAME", "Package Test"},
                                    {"DEBEMAIL", "package-test@spikewatch.test"},
                                    {"SOURCE_DATE_EPOCH", ""}};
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
        {"usr/share/icons/hicolor/128x128/apps/spikewatch.png", "-rw-r--r-- root/root"},
        {"usr/share/icons/hicolor/256x256/apps/spikewatch.png", "-rw-r--r-- root/root"},
        {"usr/share/metainfo/org.fernkit.spikewatch.metainfo.xml", "-rw-r--r-- root/root"},
        {"usr/lib/systemd/system/spikewatch.service", "-rw-r--r-- root/root"},
        {"etc/init.d/spikewatch", "-rwxr-xr-x root/root"},
        {"etc/logrotate.d/spikewatch", "-rw-r--r-- root/root"},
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

// The desktop entry's icon in every size of the freedesktop theme up to the
// 256 pixels software centres show: the painter of the window's _NET_WM_ICON,
// decoded here by libpng.
TEST_F(Package, IconFilesAreTheWindowsIcon) {
    for (int size : {16, 32, 48, 64, 128, 256}) {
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
    // The template with the maintainer as the upstream contact, and nothing
    // else left to fill in.
    std::string copyright = read_file(source_dir() + "/../packaging/copyright.in");
    const std::string placeholder = "@spikewatch_maintainer@";
    ASSERT_NE(copyright.find("\nUpstream-Contact: " + placeholder + "\n"), std::string::npos);
    copyright.replace(copyright.find(placeholder), placeholder.size(), kMaintainer);
    const std::string installed_copyright = read_file(installed("usr/share/doc/spikewatch/copyright"));
    EXPECT_EQ(installed_copyright, copyright);
    checked(std::string("copyright file installed, Upstream-Contact: ") + kMaintainer);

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

// The values of `key` in a unit file, in order (every section).
std::vector<std::string> unit_values(const std::string& unit, const std::string& key) {
    std::vector<std::string> values;
    std::stringstream in(unit);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
    return values;
}

// The lines of a shell script that are not comments.
std::string script_code(const std::string& script) {
    std::stringstream in(script);
    std::string line, code;
    while (std::getline(in, line))
        if (trim(line).rfind('#', 0) != 0) code += line + "\n";
    return code;
}

const char* const kServiceCommand =
    "/usr/bin/spikewatch --no-window --quiet --burst-log /var/log/spikewatch/bursts.jsonl "
    "--logging /var/log/spikewatch/usage.csv";

// The service: a systemd unit running the watcher without a window, with a
// sandbox that still lets it read every process's /proc files and the
// cgroup tree; the same command in the init script for systems without
// systemd; and nothing in the package or its scripts enables or starts it.
TEST_F(Package, ServiceIsInstalledButNotEnabled) {
    const std::string unit = read_file(installed("usr/lib/systemd/system/spikewatch.service"));
    EXPECT_EQ(unit_values(unit, "ExecStart"), std::vector<std::string>{kServiceCommand});
    const std::pair<const char*, const char*> wanted[] = {
        {"Restart", "on-failure"},       {"NoNewPrivileges", "yes"}, {"ProtectSystem", "strict"},
        {"LogsDirectory", "spikewatch"}, {"PrivateTmp", "yes"},      {"WantedBy", "multi-user.target"},
    };
    for (const auto& [key, value] : wanted) {
        EXPECT_EQ(unit_values(unit, key), std::vector<std::string>{value}) << key;
        checked(std::string("unit: ") + key + "=" + value);
    }
    // Other processes and /proc/stat stay visible to it.
    for (const char* key : {"ProtectProc", "ProcSubset", "InaccessiblePaths", "TemporaryFileSystem"})
        EXPECT_TRUE(unit_values(unit, key).empty()) << key << " would hide what the watcher reads";
    EXPECT_EQ(unit.find("hidepid"), std::string::npos);
    checked(std::string("unit runs \"") + kServiceCommand + "\" and sees every process");

    // The init script starts the same command.
    const std::string init = script_code(read_file(installed("etc/init.d/spikewatch")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(init, m, std::regex("\nDAEMON=(\\S+)\n"))) << init;
    EXPECT_EQ(m[1].str(), "/usr/bin/spikewatch");
    ASSERT_TRUE(std::regex_search(init, m, std::regex("\nLOGDIR=(\\S+)\n"))) << init;
    const std::string logdir = m[1].str();
    ASSERT_TRUE(std::regex_search(init, m, std::regex("--exec \"\\$DAEMON\" -- \\\\\n\\s*([^\n]+)\n"))) << init;
    std::string args = std::regex_replace(m[1].str(), std::regex("\\$LOGDIR"), logdir);
    args = std::regex_replace(args, std::regex("\""), "");
    EXPECT_EQ("/usr/bin/spikewatch " + args, kServiceCommand);
    checked("init script starts the same command");

    // Not enabled: no links in the package; the scripts never enable or
    // start it (an upgrade only restarts a running one).
    Result contents = run_command({"dpkg-deb", "--contents", deb_});
    ASSERT_TRUE(contents.ok()) << contents.err;
    EXPECT_EQ(contents.out.find("etc/systemd"), std::string::npos) << contents.out;
    EXPECT_EQ(contents.out.find("etc/rc"), std::string::npos) << contents.out;
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        Result r = run_command({"dpkg-deb", "--info", deb_, script});
        ASSERT_TRUE(r.ok()) << script << ": " << r.err;
        const std::string code = script_code(r.out);
        EXPECT_FALSE(std::regex_search(code, std::regex("systemctl[^\n]*\\b(enable|start)\\b|deb-systemd-helper "
                                                        "[^\n]*\\benable\\b|invoke-rc\\.d[^\n]* start\\b|"
                                                        "update-rc\\.d[^\n]* (defaults|enable)\\b(?!-disabled)")))
            << script << ":\n" << code;
        checked(std::string(script) + " neither enables nor starts the service");
    }
    Result conffiles = run_command({"dpkg-deb", "--info", deb_, "conffiles"});
    ASSERT_TRUE(conffiles.ok()) << conffiles.err;
    EXPECT_EQ(conffiles.out, "/etc/init.d/spikewatch\n/etc/logrotate.d/spikewatch\n");
    checked("conffiles: the init script and the logrotate snippet");
}

// The logrotate snippet rotates exactly the two logs the service writes,
// by copy and truncation: the program keeps its files open and appends.
TEST_F(Package, LogrotateSnippetCoversTheServiceLogs) {
    const std::string snippet = script_code(read_file(installed("etc/logrotate.d/spikewatch")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(snippet, m, std::regex("^(\\S+) (\\S+) \\{\n"))) << snippet;
    const std::set<std::string> rotated = {m[1].str(), m[2].str()};
    std::set<std::string> written;
    std::regex log_option("--(burst-log|logging) (\\S+)");
    const std::string command = kServiceCommand;
    for (auto it = std::sregex_iterator(command.begin(), command.end(), log_option); it != std::sregex_iterator();
         ++it)
        written.insert((*it)[2].str());
    EXPECT_EQ(rotated, written);
    for (const char* directive : {"copytruncate", "missingok", "notifempty", "compress"})
        EXPECT_TRUE(std::regex_search(snippet, std::regex(std::string("\n\\s*") + directive + "\n"))) << directive;
    EXPECT_FALSE(std::regex_search(snippet, std::regex("\n\\s*create\\b"))) << "create would cut the open files off";
    checked("logrotate snippet: both logs, copytruncate");
}

// systemd's own checks of the unit, in a scratch root holding the package
// and this machine's unit files (the targets the unit is ordered against):
// systemd-analyze verify finds nothing to say, and the sandbox's exposure
// is at most 2.0 of 10 ("OK").
TEST_F(Package, ServiceUnitVerifies) {
    const std::string analyze = find_program("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed: the unit is not verified";
    const std::string host_units = "/usr/lib/systemd/system";
    if (!std::filesystem::is_directory(host_units))
        GTEST_SKIP() << "no " << host_units << " on this machine: the unit is not verified";
    TempDir scratch;
    const std::string root = scratch.file("root");
    ASSERT_EQ(unpack(deb_, root), "");
    std::filesystem::copy(host_units, root + host_units,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing |
                              std::filesystem::copy_options::copy_symlinks);
    for (const char* dir : {"bin", "lib", "sbin"})
        std::filesystem::create_directory_symlink(std::string("usr/") + dir, root + "/" + dir);
    const std::string unit = host_units + "/spikewatch.service";
    // The Documentation= page is looked up with man, in the package's pages.
    const Env env = {{"MANPATH", root + "/usr/share/man"}};
    std::vector<std::string> verify = {analyze, "verify", "--root=" + root, unit};
    Result r = run_command(verify, env, {}, 60s);
    EXPECT_TRUE(r.ok()) << describe(verify, r);
    EXPECT_EQ(r.out + r.err, "") << "systemd-analyze verify has remarks";
    checked("systemd-analyze verify: no remarks");

    std::vector<std::string> security = {analyze, "security", "--offline=yes", "--threshold=20",
                                         "--root=" + root, unit};
    Result s = run_command(security, env, {}, 60s);
    std::smatch level;
    std::regex_search(s.out, level, std::regex("Overall exposure level for spikewatch\\.service: ([0-9.]+ \\S+)"));
    EXPECT_TRUE(s.ok()) << describe(security, s);
    checked("systemd-analyze security: exposure " + (level.empty() ? std::string("?") : level[1].str()));
}

// lintian with its informational and pedantic tags on finds nothing at all:
// no error, warning, info, pedantic or experimental tag, and no override.
TEST_F(Package, LintianReportsNoTagAtAll) {
    std::vector<std::string> argv = {"lintian", "-I", "-E", "--pedantic", "--show-overrides", "--no-tag-display-limit",
                                     deb_};
    Result r = run_command(argv);
    ASSERT_TRUE(r.status.exited) << describe(argv, r);
    std::stringstream report(r.out);
    std::string line;
    int tags = 0;
    while (std::getline(report, line)) {
        if (!std::regex_match(line, std::regex("[A-Z]: .*"))) continue;
        ++tags;
        ADD_FAILURE() << "lintian: " << line;
    }
    EXPECT_TRUE(r.ok()) << describe(argv, r);
    checked("lintian -I -E --pedantic: " + std::to_string(tags) + " tags");
}

// The release binary carries the distribution's hardening: full RELRO with
// immediate binding, a position-independent executable, the stack protector
// and fortified C library calls; the compilers' .comment section is gone.
TEST_F(Package, BinaryIsHardened) {
    const std::string bin = installed("usr/bin/spikewatch");
    struct Check {
        const char* what;
        std::vector<std::string> argv;
        const char* pattern;  // searched in the output
        bool present;
    } checks[] = {
        {"immediate binding (BIND_NOW)", {"readelf", "-dW", bin}, "\\(FLAGS\\) +BIND_NOW", true},
        {"position-independent executable", {"readelf", "-hW", bin}, "Type: +DYN \\(Position-Independent", true},
        {"read-only relocations (GNU_RELRO)", {"readelf", "-lW", bin}, "\\bGNU_RELRO\\b", true},
        {"stack protector", {"readelf", "--dyn-syms", "-W", bin}, "\\b__stack_chk_fail\\b", true},
        {"fortified calls", {"readelf", "--dyn-syms", "-W", bin}, "\\b__[a-z]+_chk\\b", true},
        {"no .comment section", {"readelf", "-SW", bin}, "\\.comment\\b", false},
    };
    for (const auto& c : checks) {
        Result r = run_command(c.argv);
        ASSERT_TRUE(r.ok()) << describe(c.argv, r);
        EXPECT_EQ(std::regex_search(r.out, std::regex(c.pattern)), c.present) << c.what << "\n" << r.out;
        checked(std::string("binary: ") + c.what);
    }
}

// The hexadecimal SHA-256 of a file, through sha256sum.
std::string sha256(const std::string& path) {
    Result r = run_command({"sha256sum", path});
    return r.ok() ? r.out.substr(0, r.out.find(' ')) : "(sha256sum failed: " + r.err + ")";
}

// A second build from scratch, in another directory and at another time,
// gives the same package byte for byte.
TEST_F(Package, TwoBuildsOfOneCommitAreTheSame) {
    const std::string again = std::string(TEST_TOOLS_DIR) + "/package-build-again";
    std::filesystem::remove_all(again);
    const std::string error = build_package(again);
    ASSERT_TRUE(error.empty()) << error;
    const std::string first = sha256(deb_), second = sha256(deb_in(again));
    EXPECT_EQ(first, second) << "two builds differ; compare them with diffoscope";
    EXPECT_TRUE(read_file(deb_) == read_file(deb_in(again)));
    checked("two builds give the same package: sha256 " + first + " and " + second);
    std::filesystem::remove_all(again);
}

// The time a build takes when SOURCE_DATE_EPOCH is unset: the source tree's
// last commit, or in a tree without git the changelog template's time.
long long default_source_date() {
    Result commit = run_command({"git", "-C", source_dir(), "log", "-1", "--format=%ct"});
    if (commit.ok() && !trim(commit.out).empty()) return std::atoll(commit.out.c_str());
    struct stat st;
    if (stat((source_dir() + "/../packaging/changelog.in").c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtime);
}

// Every file of the package carries SOURCE_DATE_EPOCH as its time: the
// caller's value, else the time of the source tree's last commit. The
// compressed manual page and changelog hold no time or name of their own.
TEST_F(Package, TimesComeFromSourceDateEpoch) {
    struct Case {
        const char* what;
        std::string epoch_setting;  // "" leaves SOURCE_DATE_EPOCH unset
        long long expected;
    } cases[] = {
        {"unset: the last commit's time", "", default_source_date()},
        {"set by the caller", "1700000000", 1700000000},
    };
    for (const auto& c : cases) {
        TempDir out;
        std::string deb = deb_;
        if (!c.epoch_setting.empty()) {
            std::vector<std::string> argv = {"cpack", "-G", "DEB", "-B", out.path(), "--config",
                                             build_dir_ + "/CPackConfig.cmake"};
            Env env = kBuildSetting;
            env.push_back({"SOURCE_DATE_EPOCH", c.epoch_setting});
            Result r = run_command(argv, env);
            ASSERT_TRUE(r.ok()) << describe(argv, r);
            deb = deb_in(out.path());
        }
        const std::string root = out.file("root");
        ASSERT_EQ(unpack(deb, root), "");
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            struct stat st;
            ASSERT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
            if (!S_ISREG(st.st_mode)) continue;
            ++files;
            EXPECT_EQ(static_cast<long long>(st.st_mtime), c.expected) << entry.path();
        }
        EXPECT_GT(files, 10);
        checked(std::string("SOURCE_DATE_EPOCH ") + c.what + ": " + std::to_string(files) + " files at " +
                std::to_string(c.expected));
    }

    // gzip -n: the header's time field is zero and it names no file.
    for (const char* gz : {"usr/share/man/man1/spikewatch.1.gz", "usr/share/doc/spikewatch/changelog.gz"}) {
        const std::string bytes = read_file(installed(gz));
        ASSERT_GE(bytes.size(), 10u) << gz;
        const int flags = static_cast<unsigned char>(bytes[3]);
        EXPECT_EQ(flags & 0x08, 0) << gz << " names its original file";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << gz << " carries a time";
        checked(std::string(gz) + ": gzip header without name or time");
    }
}

// The AppStream metadata software centres read: valid for appstreamcli with
// its pedantic hints, named after its id, launching the installed desktop
// entry, and announcing this release on the changelog's date.
TEST_F(Package, AppStreamMetadataIsValid) {
    const std::string rel = "usr/share/metainfo/org.fernkit.spikewatch.metainfo.xml";
    std::vector<std::string> argv = {"appstreamcli", "validate", "--pedantic", "--no-net", installed(rel)};
    Result r = run_command(argv);
    EXPECT_TRUE(r.ok()) << describe(argv, r);
    EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|\n)[EWIP]: "))) << r.out;
    checked("appstreamcli validate --pedantic: " + trim(r.out));

    const std::string xml = read_file(installed(rel));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<component type=\"desktop-application\">")));
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<id>([^<]+)</id>")));
    EXPECT_EQ(m[1].str() + ".metainfo.xml", rel.substr(rel.rfind('/') + 1));
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<launchable type=\"desktop-id\">([^<]+)</launchable>")));
    struct stat st;
    EXPECT_EQ(stat(installed("usr/share/applications/" + m[1].str()).c_str(), &st), 0) << m[1].str();
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<release version=\"([^\"]+)\" date=\"([^\"]+)\"")));
    EXPECT_EQ(m[1].str(), "1.0.0");
    const std::string release_date = m[2].str();

    TempDir scratch;
    Result text = run_command({"gzip", "-dc", installed("usr/share/doc/spikewatch/changelog.gz")});
    ASSERT_TRUE(text.ok()) << text.err;
    ASSERT_TRUE(write_file(scratch.file("changelog"), text.out));
    Result date = run_command({"dpkg-parsechangelog", "-l", scratch.file("changelog"), "-S", "Timestamp"});
    ASSERT_TRUE(date.ok()) << date.err;
    Result day = run_command({"date", "-u", "-d", "@" + trim(date.out), "+%F"});
    ASSERT_TRUE(day.ok()) << day.err;
    EXPECT_EQ(release_date, trim(day.out)) << "the AppStream release and the changelog disagree";
    checked("metainfo: id, launchable and release 1.0.0 of " + release_date + " agree with the package");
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
