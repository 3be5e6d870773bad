// The Windows zip, made by cpack from the Windows build tree and unpacked into
// a scratch directory as a user would: it holds spikewatch.exe, README.md and
// LICENSE and nothing else, the text files with CR LF line ends, the program
// carries an icon and a version resource, needs no DLL that Windows itself
// lacks, and the unpacked program runs under Wine.
// Runs alone: cpack installs from the shared Windows build tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>

#include "command.h"
#include "harness.h"
#include "wine_session.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const std::string kTop = "spikewatch-1.0.0-win64";

class Zip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new TempDir;
        std::string win64 = win64_dir();
        std::vector<std::vector<std::string>> steps = {
            {"cpack", "-G", "ZIP", "--config", win64 + "/CPackConfig.cmake", "-B", scratch_->path()},
            {"cmake", "-E", "make_directory", scratch_->file("unpacked")},
        };
        for (const auto& step : steps) {
            CommandResult r = run_command(step);
            if (!r.ok()) {
                setup_error_ = describe(step, r);
                return;
            }
        }
        zip_ = scratch_->file(kTop + ".zip");
        std::vector<std::string> unpack = {"cmake", "-E", "tar", "xf", zip_};
        CommandResult r = run_command(unpack, {}, scratch_->file("unpacked"));
        if (!r.ok()) setup_error_ = describe(unpack, r);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << setup_error_; }

    static std::string unpacked(const std::string& rel) { return scratch_->file("unpacked/" + rel); }

    static TempDir* scratch_;
    static std::string zip_, setup_error_;
};

TempDir* Zip::scratch_ = nullptr;
std::string Zip::zip_, Zip::setup_error_;

// The text with every line ended by CR LF, as a Windows editor expects.
std::string with_crlf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

TEST_F(Zip, HoldsTheProgramItsReadmeAndItsLicence) {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(unpacked("")))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), unpacked("")).string());
    std::set<std::string> expected = {kTop + "/spikewatch.exe", kTop + "/README.md", kTop + "/LICENSE"};
    EXPECT_EQ(files, expected);
    for (const char* text : {"README.md", "LICENSE"}) {
        std::string source = read_file(source_dir() + "/../" + text), zipped = read_file(unpacked(kTop + "/" + text));
        source.erase(std::remove(source.begin(), source.end(), '\r'), source.end());
        ASSERT_NE(source.find('\n'), std::string::npos) << text;
        EXPECT_EQ(zipped, with_crlf(source)) << text << ": the source's text with CR LF line ends";
    }
}

// The resource types of the program's .rsrc section as objdump lists them:
// the entries of the top table, indented by three spaces.
std::set<int> resource_types(const std::string& objdump) {
    std::set<int> types;
    size_t rsrc = objdump.find("The .rsrc Resource Directory section");
    if (rsrc == std::string::npos) return types;
    std::string section = objdump.substr(rsrc);
    std::regex top_entry("\\n[0-9a-f]+   Entry: ID: 0x([0-9a-f]+)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), top_entry); it != std::sregex_iterator(); ++it)
        types.insert(std::stoi((*it)[1].str(), nullptr, 16));
    return types;
}

// The pixels and the version string are checked where Windows reads them
// (tests/win32/program_resources_test); here, that the zipped program,
// stripped by cpack, still carries them.
TEST_F(Zip, ProgramCarriesAnIconAndAVersion) {
    std::vector<std::string> argv = {"x86_64-w64-mingw32-objdump", "-p", unpacked(kTop + "/spikewatch.exe")};
    CommandResult r = run_command(argv);
    ASSERT_TRUE(r.ok()) << describe(argv, r);
    std::set<int> types = resource_types(r.out);
    EXPECT_TRUE(types.count(3)) << "RT_ICON: the icon images";
    EXPECT_TRUE(types.count(14)) << "RT_GROUP_ICON: the icon";
    EXPECT_TRUE(types.count(16)) << "RT_VERSION: the version";
}

TEST_F(Zip, ProgramNeedsNoMinGWRuntimeDlls) {
    std::vector<std::string> argv = {"x86_64-w64-mingw32-objdump", "-p", unpacked(kTop + "/spikewatch.exe")};
    CommandResult r = run_command(argv);
    ASSERT_TRUE(r.ok()) << describe(argv, r);
    std::set<std::string> dlls;
    std::regex import("DLL Name: (\\S+)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), import); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        dlls.insert(name);
    }
    // Only libraries every Windows has; libstdc++-6.dll, libgcc_s_seh-1.dll
    // and libwinpthread-1.dll would have to travel in the zip, and do not.
    std::regex system("(kernel32|user32|gdi32|msvcrt|ucrtbase|ws2_32|advapi32|shell32|ole32|oleaut32|"
                      "comdlg32|comctl32|imm32|winmm|shlwapi|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\\.dll");
    EXPECT_TRUE(dlls.count("kernel32.dll")) << r.out;
    for (const auto& dll : dlls) EXPECT_TRUE(std::regex_match(dll, system)) << "spikewatch.exe imports " << dll;
}

TEST_F(Zip, UnpackedProgramRunsUnderWine) {
    Env env = wine_env("");
    std::vector<std::string> argv = {"wine", unpacked(kTop + "/spikewatch.exe"), "--version"};
    CommandResult r = run_command(argv, env, unpacked(kTop), 120s);
    ASSERT_TRUE(r.ok()) << describe(argv, r);
    // The Windows C runtime ends lines with a carriage return.
    EXPECT_EQ(std::regex_replace(r.out, std::regex("\r\n"), "\n"), "spikewatch 1.0.0\n");
}

}  // namespace
