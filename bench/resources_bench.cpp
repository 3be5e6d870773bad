// The resource caches against the Xlib calls they stand in for, on the X
// server named by DISPLAY (scripts/bench.sh starts one when none is set):
//   colours: a warm alloc_color_cached against XAllocColor itself (a round trip);
//   fonts:   a warm load_font_cached against XLoadQueryFont + XFreeFont;
//   widths:  a warm text_width_cached against its floor, one probe of the same
//            map with a ready key; XTextWidth is shown beside it (for core
//            fonts it is computed in the client, without a round trip);
//   fitting: a repeated fit_text against the same prefix walk on XTextWidth.

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "draw/resources.h"

namespace {

constexpr int kColours = 16;  // about what one redraw of the window asks for
constexpr int kRounds = 50;

void colours_cached(Display* dpy) {
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kColours; ++i) xf::alloc_color_cached(dpy, DefaultScreen(dpy), i * 13, 40, 200);
}

void colours_direct(Display* dpy) {
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kColours; ++i) {
            XColor c{};
            c.red = static_cast<unsigned short>((i * 13) << 8);
            c.green = 40 << 8;
            c.blue = 200 << 8;
            c.flags = DoRed | DoGreen | DoBlue;
            XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
        }
}

// fit_text's walk done with XTextWidth directly: the uncached peer.
std::string fit_direct(XFontStruct* font, const std::string& text, int max_width) {
    auto width = [&](const std::string& s) { return XTextWidth(font, s.data(), static_cast<int>(s.size())); };
    if (width(text) <= max_width) return text;
    std::string prefix = text;
    while (!prefix.empty() && width(prefix + "...") > max_width) prefix.pop_back();
    return prefix + "...";
}

// Makes the compiler forget what it knows about memory, so a loop body
// cannot be hoisted out of its loop.
inline void clobber() { asm volatile("" : : : "memory"); }

bool compare(const char* name, double ours, double peer, double target) {
    std::string label = std::string(name) + " cached";
    bench::report(label.c_str(), ours);
    label = std::string(name) + " direct";
    bench::report(label.c_str(), peer);
    label = std::string(name) + " cached/direct";
    return bench::report_ratio(label.c_str(), ours / peer, target);
}

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "resources_bench: cannot open display\n");
        return 1;
    }
    bool ok = true;
    ok &= compare("colours x800", bench::median_ms([&] { colours_cached(dpy); }, 15),
                  bench::median_ms([&] { colours_direct(dpy); }, 15), 0.05);

    const char* font_name = "-misc-fixed-medium-r-normal--13-*";
    ok &= compare("font load x20",
                  bench::median_ms([&] { for (int i = 0; i < 20; ++i) xf::load_font_cached(dpy, font_name); }, 15),
                  bench::median_ms(
                      [&] {
                          for (int i = 0; i < 20; ++i) XFreeFont(dpy, XLoadQueryFont(dpy, font_name));
                      },
                      15),
                  0.05);

    XFontStruct* font = xf::load_font_cached(dpy, font_name);
    const std::string label = "Peak 97.3% at 14:02:11, top: chromium (pid 4242)";
    volatile int sink = 0;
    // A lookup builds its key and probes the map once.
    xf::text_width_cached(font, label);
    std::string ready_key = std::to_string(font->fid) + std::string(1, '\0') + label;
    double cached = bench::median_ms([&] { for (int i = 0; i < 10000; ++i) { clobber(); sink += xf::text_width_cached(font, label); } }, 15);
    double probe = bench::median_ms(
        [&] {
            for (int i = 0; i < 10000; ++i) {
                clobber();
                sink += xf::text_width_cache().find(ready_key)->second;
            }
        },
        15);
    double direct = bench::median_ms(
        [&] {
            for (int i = 0; i < 10000; ++i) sink += XTextWidth(font, label.data(), static_cast<int>(label.size()));
        },
        15);
    bench::report("width x10000 cached", cached);
    bench::report("width x10000 one probe (floor)", probe);
    bench::report("width x10000 XTextWidth", direct);
    // Building the key costs about as much as hashing it; the accessors and
    // the switch check add a little.
    ok &= bench::report_ratio("width cached/floor", cached / probe, 4.0);

    SStyle style;
    style.font = font;
    const std::string long_text(400, 'w');
    ok &= compare("fit 400 bytes x20",
                  bench::median_ms([&] { for (int i = 0; i < 20; ++i) sink += static_cast<int>(xf::fit_text(style, long_text, 120).size()); }, 15),
                  bench::median_ms([&] { for (int i = 0; i < 20; ++i) sink += static_cast<int>(fit_direct(font, long_text, 120).size()); }, 15),
                  3.0);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
