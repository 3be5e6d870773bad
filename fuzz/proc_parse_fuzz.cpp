// Fuzzes the /proc parsers: a <pid>/stat line, one aggregate cpu line and a
// whole /proc/stat file read through the line reader; a command line, a
// /proc/PID/cgroup file, a cpu.stat and a mount table. A parsed name must be
// NUL-terminated within 63 bytes, a shown text must hold no control and no
// broken UTF-8; sanitizers catch any read past the input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "spikewatch.h"

namespace {

void check_stat_line(const uint8_t* data, size_t size) {
    // A heap copy of exactly `size` bytes, so any overread is caught.
    std::vector<char> line(data, data + size);
    char name[64];
    std::memset(name, 'x', sizeof name);
    uint64_t ticks = 0;
    if (parse_stat_line(line.data(), line.size(), name, &ticks)) {
        const void* nul = std::memchr(name, '\0', sizeof name);
        if (!nul || static_cast<const char*>(nul) - name > 63) std::abort();
        char shown[64];
        printable_name(name, shown);
        for (const char* p = shown; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == 0x7f) std::abort();
            // U+0080..U+009F must not survive in UTF-8 form either.
            if (c == 0xc2 && static_cast<unsigned char>(p[1]) >= 0x80 && static_cast<unsigned char>(p[1]) <= 0x9f)
                std::abort();
        }
        Proc rec{};
        if (!parse_stat_record(line.data(), line.size(), &rec) || std::strcmp(rec.name, name) != 0) std::abort();
    }
}

void check_cpu_line(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    uint64_t idle = 0, total = 0;
    parse_cpu_line(text.data(), &idle, &total);
}

void check_stat_file(const uint8_t* data, size_t size) {
    static int fd = memfd_create("stat", 0);
    if (fd < 0) return;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    uint64_t idle = 5, total = 7;
    int r = read_cpu_total_at(path, &idle, &total);
    if (r != 0 && (idle != 5 || total != 7)) std::abort();  // failure leaves outputs alone
}

// A shown text: no control byte, no C1 control, only whole UTF-8
// characters (lead byte, then exactly its continuation bytes, no overlong
// two-byte form).
void check_shown(const char* text, size_t limit) {
    size_t n = std::strlen(text);
    if (n > limit) std::abort();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x20 || c == 0x7f) std::abort();
        size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        if ((c >= 0x80 && c < 0xc2) || c > 0xf4 || i + len > n) std::abort();
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xc0) != 0x80) std::abort();
        if (c == 0xc2 && p[i + 1] < 0xa0) std::abort();
        i += len;
    }
}

void check_story_parsers(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    char shown[kCmdlineBytes + 1];
    format_cmdline(text.data(), text.size(), shown);
    check_shown(shown, kCmdlineBytes);
    std::vector<char> printable(size + 1);
    printable_text(text.data(), text.size(), printable.data());
    if (size == 0 || std::memchr(text.data(), '\0', size) == nullptr) check_shown(printable.data(), size);
    std::string path, mount, root;
    // A path is relative to the mount and never climbs out of it.
    if (parse_cgroup_file(text.data(), text.size(), &path) &&
        (path.empty() || (path != "/" && path[0] == '/') || ("/" + path + "/").find("/../") != std::string::npos))
        std::abort();
    uint64_t usec = 0;
    parse_cpu_stat_usage(text.data(), text.size(), &usec);
    parse_cgroup2_mount(text.data(), text.size(), &mount, &root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_story_parsers(data, size);
    check_stat_line(data, size);
    check_cpu_line(data, size);
    check_stat_file(data, size);
    return 0;
}
