// What the real binary tells a window manager, read back with xprop from a
// private Xvfb: class, owner process and host, UTF-8 title, the icon in four
// sizes, the size hints of --geometry and --fullscreen, and the fullscreen
// state, the smallest size, the input and state hints and the icon name. No
// window manager runs here, so the window stays where it asked to.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "app_session.h"
#include "command.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Formats a window id for xprop's -id option, for example 4194305 as "0x400001". The buffer has
// room for "0x", the 16 digits of a 64-bit long and the terminator.
std::string hex_id(unsigned long w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", w);
    return buf;
}

// xprop's report on the session's window: all properties, or only `names`.
std::string xprop(AppSession& s, const std::vector<std::string>& names = {}) {
    // With `names` empty, nothing follows the id and xprop prints every property.
    std::vector<std::string> argv = {"xprop", "-id", hex_id(s.window())};
    argv.insert(argv.end(), names.begin(), names.end());
    CommandResult r = run_command(argv, s.server().env(), {}, 20s);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
    // only in void functions. After a failure the caller still gets whatever was printed.
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
}

void expect_clean_close(AppSession& s) {
    auto status = s.close();
    // Guards the dereferences below when no exit status came back. It leaves only this helper, so
    // the calling test carries on.
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.app().stderr_text(), "");
}

std::string host_name() {
    char name[256] = "";
    // Passing one byte less than the zeroed buffer keeps the last byte zero, so a name cut to fit
    // is still terminated.
    gethostname(name, sizeof name - 1);
    return name;
}

TEST(WindowProperties, NameTheProgramItsOwnerAndItsTitle) {
    AppSession s;
    ASSERT_TRUE(s.start());
    const std::string props = xprop(s);
    // Each entry ends with its newline, so the value must end there too: process 123 does not
    // match a line that says 1234.
    const std::string wanted[] = {
        "WM_CLASS(STRING) = \"spikewatch\", \"Spikewatch\"\n",
        "_NET_WM_PID(CARDINAL) = " + std::to_string(s.app().pid()) + "\n",
        "WM_CLIENT_MACHINE(STRING) = \"" + host_name() + "\"\n",
        "_NET_WM_NAME(UTF8_STRING) = \"spikewatch - fernkit\"\n",
        "WM_NAME(STRING) = \"spikewatch - fernkit\"\n",
        "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW\n",
        "WM_ICON_NAME(STRING) = \"spikewatch - fernkit\"\n",
        "_NET_WM_ICON_NAME(UTF8_STRING) = \"spikewatch - fernkit\"\n",
        "WM_HINTS(WM_HINTS):\n\t\tClient accepts input or input focus: True\n\t\tInitial state is Normal State.\n",
    };
    for (const std::string& line : wanted) EXPECT_NE(props.find(line), std::string::npos) << line << "in:\n" << props;
    EXPECT_EQ(props.find("_NET_WM_STATE("), std::string::npos) << "only --fullscreen asks for a state";
    expect_clean_close(s);
}

TEST(WindowProperties, IconHoldsFourDrawnOpaqueSizes) {
    AppSession s;
    ASSERT_TRUE(s.start());
    const std::string report = xprop(s, {"_NET_WM_ICON"});
    std::vector<int> sizes;
    // Matches the heading xprop prints above each icon, such as "Icon (16 x 16):", and captures
    // width and height separately.
    std::regex icon("Icon \\((\\d+) x (\\d+)\\):");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), icon); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), (*it)[2].str()) << "icons are square";
        sizes.push_back(std::stoi((*it)[1].str()));
    }
    // Comparing whole vectors checks the number of icons and their order as well as the sizes; the
    // walk over the raw data below relies on the same order.
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64})) << report.substr(0, 400);

    // The pixels themselves: every icon opaque and drawn, not one flat colour.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom net_wm_icon = XInternAtom(s.dpy(), "_NET_WM_ICON", False);
    // The length limit counts 32-bit units. The four icons need 7688 of them (7680 pixels and two
    // size words each), so one read fetches the whole property.
    ASSERT_EQ(XGetWindowProperty(s.dpy(), s.window(), net_wm_icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                                 &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands out format-32 data as an array of long, which takes 8 bytes per value on 64-bit
    // Linux, so reading it through a 32-bit type would go wrong.
    const unsigned long* words = reinterpret_cast<const unsigned long*>(data);
    // Index of the current icon's width word; its height and then size * size ARGB pixels, row by
    // row, follow.
    unsigned long at = 0;
    for (int size : {16, 32, 48, 64}) {
        // Must come before the reads below, which would otherwise run past the end of a shortened
        // property.
        ASSERT_LE(at + 2 + static_cast<unsigned long>(size * size), count) << "icon " << size << " cut short";
        EXPECT_EQ(words[at], static_cast<unsigned long>(size));
        EXPECT_EQ(words[at + 1], static_cast<unsigned long>(size));
        std::set<unsigned long> colours;
        bool opaque = true;
        for (int i = 0; i < size * size; ++i) {
            // Where long has 64 bits, a pixel with its top bit set can arrive sign-extended.
            // Without the mask, the shift would then not give 0xff for an opaque pixel.
            unsigned long p = words[at + 2 + i] & 0xffffffffu;
            opaque = opaque && (p >> 24) == 0xff;
            colours.insert(p);
        }
        EXPECT_TRUE(opaque) << "icon " << size;
        EXPECT_GE(colours.size(), 4u) << "icon " << size << " is nearly flat";
        // Steps over the two size words and the pixels: 0, 258, 1284, 3590 and finally 7688.
        at += 2 + size * size;
    }
    EXPECT_EQ(at, count) << "nothing after the four icons";
    XFree(data);
    expect_clean_close(s);
}

struct HintsCase {
    const char* name;
    std::vector<std::string> args;
    // Looked up as substrings in any order, so a case may list only the lines that matter to it.
    // The minimum size follows the request only when that is smaller: 800x600 gives 800 by 600,
    // 1100x800 stays at 960 by 680.
    std::vector<std::string> hints;  // lines xprop prints for WM_NORMAL_HINTS
    // The position is that of the border's outer corner, while width and height leave the border
    // out. So 800x600-30-40 lands at x = 1280 - 30 - 800 - 2 = 448 and y = 1024 - 40 - 600 - 2 =
    // 382, and fullscreen is 1278 x 1022.
    int x, y, width, height;         // where the window is without a window manager
};

// The harness's Xvfb is 1280 x 1024; the window has a border of 1.
const HintsCase kHintsCases[] = {
    {"defaults are the program's choice",
     {},
     {"program specified location: 20, 20", "program specified size: 960 by 680",
      "program specified minimum size: 960 by 680"},
     20, 20, 960, 680},
    // A smaller size the user asks for is the smallest one.
    {"size only",
     {"--geometry", "800x600"},
     {"program specified location: 20, 20", "user specified size: 800 by 600",
      "program specified minimum size: 800 by 600"},
     20, 20, 800, 600},
    {"position from the top left",
     {"--geometry", "800x600+30+40"},
     {"user specified location: 30, 40", "user specified size: 800 by 600", "window gravity: NorthWest",
      "program specified minimum size: 800 by 600"},
     30, 40, 800, 600},
    {"position from the bottom right",
     {"--geometry=800x600-30-40"},
     {"user specified location: 448, 382", "user specified size: 800 by 600", "window gravity: SouthEast"},
     448, 382, 800, 600},
    {"right edge flush, near the top",
     {"--geometry=640x480-0+10"},
     {"user specified location: 638, 10", "window gravity: NorthEast", "program specified minimum size: 640 by 480"},
     638, 10, 640, 480},
    {"larger than the default",
     {"--geometry", "1100x800"},
     {"user specified size: 1100 by 800", "program specified minimum size: 960 by 680"},
     20, 20, 1100, 800},
    {"fullscreen",
     {"--fullscreen"},
     {"user specified location: 0, 0", "user specified size: 1278 by 1022",
      "program specified minimum size: 960 by 680"},
     0, 0, 1278, 1022},
};

TEST(WindowProperties, SizeHintsCarryGeometryAndFullscreen) {
    for (const HintsCase& c : kHintsCases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, since the geometry is given on the command line at start.
        AppSession s;
        ASSERT_TRUE(s.start(c.args));
        const std::string report = xprop(s, {"WM_NORMAL_HINTS"});
        for (const std::string& line : c.hints) EXPECT_NE(report.find(line), std::string::npos) << line << " in:\n" << report;
        XWindowAttributes attrs{};
        ASSERT_TRUE(XGetWindowAttributes(s.dpy(), s.window(), &attrs));
        EXPECT_EQ(attrs.x, c.x);
        EXPECT_EQ(attrs.y, c.y);
        EXPECT_EQ(attrs.width, c.width);
        EXPECT_EQ(attrs.height, c.height);
        expect_clean_close(s);
    }
}

TEST(WindowProperties, FullscreenAsksForTheFullscreenState) {
    AppSession s;
    ASSERT_TRUE(s.start({"--fullscreen"}));
    // Compares the whole output, so a second state beside fullscreen would fail too.
    EXPECT_EQ(xprop(s, {"_NET_WM_STATE"}), "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN\n");
    expect_clean_close(s);
}

}  // namespace
