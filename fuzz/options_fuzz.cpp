// Fuzzes the common option parser over argument vectors: the input is split
// at NUL bytes into arguments. Any result but 0, 1 or 2 aborts; the parser's
// help and error texts go to /dev/null, sanitizer reports to the real stderr.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/options.h"

namespace {

int g_stderr_fd = -1;
int g_null_fd = -1;

const std::vector<std::string> kColumns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                           "cpu_iowait_jiffies"};
const std::vector<std::string> kAppOptions = {"--count=", "--dry-run"};

void silence_once() {
    if (g_null_fd >= 0) return;
    unsetenv("TANSY_THEME");  // the environment must not decide the outcome
    g_null_fd = open("/dev/null", O_WRONLY);
    g_stderr_fd = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_stderr_fd)));
    dup2(g_null_fd, STDOUT_FILENO);
}

std::vector<std::string> split_arguments(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"/usr/bin/app"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
            continue;
        }
        args.push_back(current);
        current.clear();
    }
    args.push_back(current);
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    silence_once();
    std::vector<std::string> args = split_arguments(data, size);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    TnOptions opts;
    std::fflush(stderr);
    dup2(g_null_fd, STDERR_FILENO);
    // Alternate the application's shape so both usage layouts are built.
    bool logging_app = size % 2 == 0;
    int result = tn_options_parse(static_cast<int>(args.size()), argv.data(), "fuzzapp", "1.0",
                                  logging_app ? "app options: none" : nullptr, kAppOptions,
                                  logging_app ? kColumns : std::vector<std::string>{}, opts);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_stderr_fd, STDERR_FILENO);
    if (result < 0 || result > 2) std::abort();
    const int width = opts.geometry.width;
    if (result == 0 && width != 0 && (width < 200 || width > 7680)) std::abort();
    if (result == 0 && !(opts.interval > 0)) std::abort();
    tn_theme_active_ref() = nullptr;
    return 0;
}
