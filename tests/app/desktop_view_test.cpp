// The real binary under a window manager (openbox on the harness's Xvfb),
// driven with real keys and pointer through xdotool and read back from the
// window's pixels, as a desktop user meets it: contrast that meets the
// accessibility bars (lines, selection, entry border) in every look; the
// threshold entry as a text field (keyboard focus selects its text, a typed
// value not yet in force is marked and Escape puts the value in force back,
// a commit shows the value actually taken); the hover read-out names the
// sample under the pointer; the legend never hides a sample's point; a zoom
// stays while live samples come; the burst table shows a scroll indicator
// and scrolls with the wheel.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_session.h"
#include "command.h"
#include "framework/themes.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char* const kFont = "-misc-fixed-medium-r-normal--13-*";

// The layout: the plot of the graph (axis 56 wide, bottom band 20), the
// table, the entries and the buttons.
constexpr int kPlotX = 76, kPlotY = 106, kPlotW = 856, kPlotH = 158;
constexpr int kTableX1 = 20, kTableY1 = 300, kTableX2 = 940, kTableY2 = 530;
constexpr int kFirstRowY = kTableY1 + 22;  // rows 18 high
constexpr int kButtonY = 562, kExampleX = 590, kStopX = 450, kThresholdX = 135;
constexpr int kEntryTop = 545;  // the threshold entry's box: (105, 545)-(165, 579)

// The example data's usage per sample; sample k (from 0) was taken at
// 0.5 (k + 1) s, shown as 00:00:SS.
const double kExampleUsage[12] = {10, 95, 96, 20, 30, 85, 90, 88, 15, 92, 97, 25};

uint32_t packed(Srgb c) { return uint32_t(c.r & 255) << 16 | uint32_t(c.g & 255) << 8 | uint32_t(c.b & 255); }
Srgb unpacked(uint32_t p) { return Srgb{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }

uint32_t at(const RgbImage& img, int x, int y) {
    size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
    return uint32_t(img.rgb[i]) << 16 | uint32_t(img.rgb[i + 1]) << 8 | img.rgb[i + 2];
}

double contrast(uint32_t a, uint32_t b) { return tn_contrast(unpacked(a), unpacked(b)); }

// Where item i of n lies when the whole history is shown, and the row of
// value v on the fixed 0..100 scale (kept inside the plot's outline).
int item_x(int i, int n) { return kPlotX + static_cast<int>(std::trunc((i + 0.5) * kPlotW / n)); }
int value_y(double v) {
    int y = kPlotY + static_cast<int>(std::trunc(kPlotH * (100 - v) / 100));
    return std::clamp(y, kPlotY + 1, kPlotY + kPlotH - 1);
}

// A look: the theme (null: none) and the colours the window is built from.
struct Look {
    const char* name;
    const TnTheme* theme;
    Srgb window_bg() const { return theme ? tn_srgb(theme->bg) : Srgb{255, 255, 255}; }
    Srgb text() const { return theme ? tn_srgb(theme->fg) : Srgb{20, 20, 20}; }
    Srgb accent() const { return theme ? tn_srgb(theme->accent) : Srgb{60, 120, 200}; }
    Srgb frame() const { return theme ? tn_srgb(theme->border) : Srgb{118, 118, 118}; }
    Srgb warning() const { return theme ? tn_srgb(theme->warning) : Srgb{215, 110, 0}; }
    std::vector<std::string> args() const {
        if (!theme) return {};
        return {"--theme", theme->id};
    }
};

std::vector<Look> every_look() {
    std::vector<Look> out = {{"no theme", nullptr}};
    for (const TnTheme& t : kTnThemes) out.push_back({t.id, &t});
    return out;
}

// Window-manager properties of the root window.
std::vector<unsigned long> root_windows(Display* dpy, const char* name) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 1024, False, XA_WINDOW,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The plain look's threshold line: orange (200, 140, 20) moved the least
// way to 3:1 on the white plot.
const uint32_t kPlainThreshold = packed(tn_contrasting(Srgb{255, 255, 255}, Srgb{200, 140, 20}));

// The plain look's axis colour, also the crosshair's.
constexpr uint32_t kPlainAxis = 0x969696;

// Pixels of colour c in row y of the plot (a 2-pixel line covers y - 1 and y).
int row_pixels(const RgbImage& img, int y, uint32_t c) {
    int n = 0;
    for (int x = kPlotX + 1; x < kPlotX + kPlotW; ++x) n += at(img, x, y) == c || at(img, x, y - 1) == c;
    return n;
}

class DesktopView : public ::testing::Test {
protected:
    // openbox with the system's default settings, then the program in `look`.
    void start(const Look& look) {
        ASSERT_TRUE(s_.server().ok());
        Display* dpy = XOpenDisplay(s_.server().display().c_str());
        ASSERT_NE(dpy, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_TRUE(wm_.start({find_program("openbox"), "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
                              s_.server().env()));
        // openbox announces itself before it takes over mapping; a probe of
        // our own in its client list shows that it manages new windows.
        bool managing = false;
        for (int attempt = 0; attempt < 20 && !managing; ++attempt) {
            Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
            XMapWindow(dpy, probe);
            XSync(dpy, False);
            managing = wait_until(
                [&] {
                    std::vector<unsigned long> clients = root_windows(dpy, "_NET_CLIENT_LIST");
                    return std::find(clients.begin(), clients.end(), probe) != clients.end();
                },
                1s);
            XDestroyWindow(dpy, probe);
            XSync(dpy, False);
        }
        XCloseDisplay(dpy);
        ASSERT_TRUE(managing) << "openbox does not manage windows: " << wm_.stderr_text();
        ASSERT_TRUE(s_.start(look.args(), {{"TANSY_THEME", ""}}));
        ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching", 10s));
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        auto status = s_.close();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 0);
        EXPECT_TRUE(s_.no_x_errors()) << s_.app().stderr_text();
    }

    RgbImage capture() {
        RgbImage img;
        XSync(s_.dpy(), False);
        EXPECT_TRUE(capture_window(s_.dpy(), s_.window(), img));
        return img;
    }
    // Polls the window until `shown` holds of a capture.
    bool shows(const std::function<bool(const RgbImage&)>& shown, std::chrono::milliseconds timeout = 3s) {
        return wait_until([&] { return shown(capture()); }, timeout);
    }
    bool text_in(const RgbImage& img, const std::string& text, uint32_t ink, int x1, int y1, int x2, int y2,
                 const std::vector<uint32_t>& drawn_over = {}) {
        return shows_text(s_.dpy(), img, kFont, text, ink, x1, y1, x2, y2, drawn_over);
    }
    void example_data() {
        ASSERT_TRUE(s_.click(kExampleX, kButtonY));
        ASSERT_TRUE(s_.app().wait_for_prefix("example: ok ", 10s));
        std::this_thread::sleep_for(500ms);
    }
    // Replaces the threshold entry's text by a click and Ctrl+A, then Return.
    void set_threshold(const std::string& text) {
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        ASSERT_TRUE(s_.key("ctrl+a"));
        ASSERT_TRUE(s_.type(text));
        ASSERT_TRUE(s_.key("Return"));
    }
    // One burst: threshold 0 opens one at the next sample, 100 closes it.
    bool make_burst() {
        set_threshold("0");
        if (!s_.app().wait_for_prefix("burst started at ", 10s)) return false;
        set_threshold("100");
        return s_.app().wait_for_prefix("BURST start=", 30s).has_value();
    }

    AppSession s_;
    Process wm_;
    bool started_ = false;
};

// The graph's lines as the program colours them: the theme's error and
// warning colours (plain: red and orange), moved the least way to 3:1 on
// the plot's background where they fall short. Read from the drawn pixels
// with the example data: the usage line at the peak of sample 1 (95 %)
// against the background 6 rows below, and at sample 4 (30 %); the
// threshold line at 80 % between samples 3 and 4 (both low) against the
// background 7 rows above. The selected (newest) row's fill against an
// unselected row, its text on it; the entry's border against the window
// beside it, and in the accent colour once the entry is clicked.
class DesktopLook : public DesktopView, public ::testing::WithParamInterface<int> {};

TEST_P(DesktopLook, ContrastMeetsTheBars) {
    const Look look = every_look()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(look.name);
    {
        ASSERT_NO_FATAL_FAILURE(start(look));
        ASSERT_NO_FATAL_FAILURE(example_data());
        RgbImage img = capture();
        for (int k : {1, 4}) {  // clear of the legend, which lies over sample 0
            int x = item_x(k, 12), y = value_y(kExampleUsage[k]);
            uint32_t line = at(img, x, y), below = at(img, x, y + 6);
            EXPECT_GE(contrast(line, below), 3.0) << "usage line at sample " << k << std::hex << ": " << line << " on " << below;
        }
        int x = (item_x(3, 12) + item_x(4, 12)) / 2, y80 = value_y(80);
        uint32_t threshold = at(img, x, y80), above = at(img, x, y80 - 7);
        EXPECT_GE(contrast(threshold, above), 3.0) << "threshold line";
        EXPECT_NE(threshold, at(img, item_x(1, 12), value_y(95))) << "the two lines differ";

        // Three bursts: the newest, row 2, selected.
        int selected_y = kFirstRowY + 2 * 18, other_y = kFirstRowY;
        uint32_t fill = at(img, 900, selected_y + 9), row = at(img, 900, other_y + 9);
        EXPECT_GE(contrast(fill, row), 3.0) << "selected row";
        double worst = 21;
        int text = 0;
        for (int ty = selected_y + 1; ty < selected_y + 17; ++ty)
            for (int tx = kTableX1 + 4; tx < 700; ++tx) {
                uint32_t p = at(img, tx, ty);
                if (p == fill) continue;
                ++text;
                worst = std::min(worst, contrast(p, fill));
            }
        EXPECT_GT(text, 100) << "the selected row's text";
        EXPECT_GE(worst, 4.5) << "text on the selection";

        uint32_t window = at(img, kThresholdX, kEntryTop - 4), border = at(img, kThresholdX, kEntryTop);
        EXPECT_EQ(window, packed(look.window_bg()));
        EXPECT_GE(contrast(border, window), 3.0) << "entry border";
        EXPECT_EQ(border, packed(tn_contrasting(look.window_bg(), look.frame()))) << "the theme's border colour";
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        uint32_t focus = packed(tn_contrasting(look.window_bg(), look.accent()));
        EXPECT_TRUE(shows([&](const RgbImage& i) { return at(i, kThresholdX, kEntryTop) == focus; }))
            << "the focused entry's border in the accent colour";
        EXPECT_GE(contrast(focus, window), 3.0);
    }
}

// Every theme and none, each in a program of its own.
INSTANTIATE_TEST_SUITE_P(EveryLook, DesktopLook, ::testing::Range(0, kTnThemeCount + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = every_look()[static_cast<size_t>(info.param)].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Tab from the start reaches the threshold entry and selects its text:
// typing 50 replaces the 80 (never "8050"), and Return puts 50 in force:
// the info line says so and the threshold line lies at 50 %.
TEST_F(DesktopView, TabThenTypingReplacesTheThreshold) {
    const Look plain = every_look()[0];
    ASSERT_NO_FATAL_FAILURE(start(plain));
    std::this_thread::sleep_for(1200ms);  // a few samples: the lines are drawn
    const uint32_t ink = packed(plain.text());
    ASSERT_TRUE(s_.key("Tab"));
    ASSERT_TRUE(s_.type("50"));
    ASSERT_TRUE(s_.key("Return"));
    EXPECT_TRUE(shows([&](const RgbImage& i) { return text_in(i, "threshold 50%", ink, 20, 68, 940, 94); }))
        << "the info line";
    EXPECT_TRUE(shows([&](const RgbImage& i) { return text_in(i, "50", ink, 105, 545, 165, 579); }))
        << "the entry holds 50";
    EXPECT_TRUE(shows([&](const RgbImage& i) {
        return row_pixels(i, value_y(50), kPlainThreshold) > 100 && row_pixels(i, value_y(80), kPlainThreshold) < 10;
    })) << "the threshold line at 50 %, none at 80 %";
}

// A typed threshold not yet in force: the entry's border turns the warning
// colour (plain: orange) and the graph's line stays at 80; Escape puts 80
// back. A text that does not parse shows, once committed, the value put in
// force: 8050 becomes 100, abc (committed by leaving with Tab) 0.
TEST_F(DesktopView, PendingThresholdIsMarkedEscapeRestoresCommitShowsTheValue) {
    const Look plain = every_look()[0];
    ASSERT_NO_FATAL_FAILURE(start(plain));
    std::this_thread::sleep_for(1200ms);
    const uint32_t ink = packed(plain.text());
    const uint32_t pending = packed(tn_contrasting(plain.window_bg(), plain.warning()));
    const uint32_t focus = packed(tn_contrasting(plain.window_bg(), plain.accent()));
    EXPECT_EQ(pending, 0xd76e00u) << "orange, 3:1 on white already";
    ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
    ASSERT_TRUE(s_.key("End"));
    ASSERT_TRUE(s_.key("BackSpace"));
    ASSERT_TRUE(s_.type("5"));
    EXPECT_TRUE(shows([&](const RgbImage& i) {
        return at(i, kThresholdX, kEntryTop) == pending && text_in(i, "85", ink, 105, 545, 165, 579);
    })) << "85 typed: marked as pending";
    RgbImage img = capture();
    EXPECT_GT(row_pixels(img, value_y(80), kPlainThreshold), 100) << "the line stays at 80 %";
    EXPECT_TRUE(text_in(img, "threshold 80%", ink, 20, 68, 940, 94));
    ASSERT_TRUE(s_.key("Escape"));
    EXPECT_TRUE(shows([&](const RgbImage& i) {
        return at(i, kThresholdX, kEntryTop) == focus && text_in(i, "80", ink, 105, 545, 165, 579);
    })) << "Escape: 80 again, no longer pending";

    struct Commit { const char* typed; const char* key; const char* shown; };
    for (const Commit& c : {Commit{"8050", "Return", "100"}, Commit{"abc", "Tab", "0"}}) {
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        ASSERT_TRUE(s_.key("ctrl+a"));
        ASSERT_TRUE(s_.type(c.typed));
        ASSERT_TRUE(s_.key(c.key));
        std::string info = std::string("threshold ") + c.shown + "%";
        EXPECT_TRUE(shows([&](const RgbImage& i) {
            return text_in(i, c.shown, ink, 105, 545, 165, 579) && text_in(i, info, ink, 20, 68, 940, 94) &&
                   at(i, kThresholdX, kEntryTop) != pending;
        })) << c.typed << " committed with " << c.key << " shows " << c.shown;
    }
}

// Over the example data, the read-out names the sample under the pointer
// with its wall-clock time as the table writes a burst's start and its
// usage with one decimal, inside the plot, covering neither the legend
// (whose text stays whole) nor the sample's point. No legend pixel lies
// over any sample's point.
TEST_F(DesktopView, ReadOutNamesTheSampleAndTheLegendHidesNoPoint) {
    const Look plain = every_look()[0];
    ASSERT_NO_FATAL_FAILURE(start(plain));
    ASSERT_NO_FATAL_FAILURE(example_data());
    const uint32_t ink = packed(plain.text());
    RgbImage still = capture();
    const uint32_t usage = at(still, item_x(1, 12), value_y(95));
    EXPECT_EQ(usage, 0xc81e1eu) << "red (200, 30, 30), 3:1 on white already";
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(at(still, item_x(k, 12), value_y(kExampleUsage[k])), usage) << "sample " << k << "'s point";
    for (int k : {1, 6, 10, 11}) {
        char want[64];
        std::snprintf(want, sizeof want, "00:00:%02d  %.1f %%", (k + 1) / 2, kExampleUsage[k]);
        ASSERT_TRUE(s_.move(item_x(k, 12), 250));
        EXPECT_TRUE(shows([&](const RgbImage& i) {
            return text_in(i, want, ink, kPlotX, kPlotY, kPlotX + kPlotW, kPlotY + kPlotH);
        })) << "hover over sample " << k << ": " << want;
        RgbImage img = capture();
        EXPECT_EQ(at(img, item_x(k, 12), value_y(kExampleUsage[k])), usage) << "the read-out covers sample " << k;
        EXPECT_TRUE(text_in(img, "cpu usage % 25", ink, kPlotX, kPlotY, kPlotX + kPlotW, kPlotY + kPlotH,
                            {usage, kPlainThreshold, kPlainAxis}))
            << "the legend, whole but for the lines (and the crosshair) drawn over it, beside the read-out of sample "
            << k;
    }
}

// The usage line's pixels inside the plot, between the legend's places
// (a corner's legend, its swatch in the line's colour, reaches at most 150
// pixels in from the plot's left or right end).
std::set<std::pair<int, int>> line_pixels(const RgbImage& img, uint32_t colour) {
    std::set<std::pair<int, int>> out;
    for (int y = kPlotY + 1; y < kPlotY + kPlotH; ++y)
        for (int x = kPlotX + 150; x < kPlotX + kPlotW - 150; ++x)
            if (at(img, x, y) == colour) out.insert({x, y});
    return out;
}

// Live: zoomed in on the oldest samples with the wheel, the view keeps the
// same samples in the same places while six more samples come (the usage
// line's pixels stay as they were); a double-click on the plot shows the
// whole history again, which then follows each new sample.
TEST_F(DesktopView, ZoomStaysWhileLiveUntilADoubleClick) {
    const Look plain = every_look()[0];
    ASSERT_NO_FATAL_FAILURE(start(plain));
    std::this_thread::sleep_for(4s);  // eight samples or so
    const uint32_t usage = 0xc81e1e;  // (200, 30, 30) stands out on white
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s_.click(kPlotX + 2, 200, 4));  // zoom in at the left end
    ASSERT_TRUE(s_.move(480, 450));  // off the graph: no crosshair
    std::this_thread::sleep_for(700ms);
    std::set<std::pair<int, int>> zoomed = line_pixels(capture(), usage);
    ASSERT_GT(zoomed.size(), 150u);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(line_pixels(capture(), usage) == zoomed) << "3 s of samples moved the zoomed view";

    ASSERT_EQ(xdotool(s_.server().display(), {"mousemove", "--window", std::to_string(s_.window()), "500", "200",
                                               "click", "--repeat", "2", "--delay", "120", "1"}),
              0);
    ASSERT_TRUE(s_.move(480, 450));
    std::this_thread::sleep_for(300ms);
    std::set<std::pair<int, int>> whole = line_pixels(capture(), usage);
    EXPECT_FALSE(whole == zoomed) << "the double-click showed the whole history";
    EXPECT_TRUE(shows([&](const RgbImage& i) { return line_pixels(i, usage) != whole; }, 2s))
        << "the whole history follows new samples";
}

// The thumb of the table's scroll indicator: the rows y of column 936 (the
// thumb's middle) in a colour other than the rows' background, the text's
// and the grid's, that columns 934 and 938 do not have.
std::vector<int> thumb_rows(const RgbImage& img, uint32_t rows_bg, uint32_t text, uint32_t grid) {
    std::vector<int> out;
    for (int y = kFirstRowY; y < kTableY2 - 2; ++y) {
        uint32_t p = at(img, 936, y);
        if (p == rows_bg || p == text || p == grid) continue;
        if (at(img, 935, y) == p && at(img, 937, y) == p && at(img, 934, y) != p && at(img, 938, y) != p)
            out.push_back(y);
    }
    return out;
}

// With 20 bursts and 11 rows shown, a thin thumb at the table's right edge
// shows the shown share (11 / 20 of the track) at the bottom (the newest
// rows followed), standing out from the rows at 3:1; Home, then Page Down
// moves it down; a wheel turn over the table scrolls it too.
TEST_F(DesktopView, ScrollIndicatorShowsHiddenRowsAndTheWheelScrolls) {
    const Look plain = every_look()[0];
    ASSERT_NO_FATAL_FAILURE(start(plain));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(make_burst()) << "burst " << i;
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: stopped", 5s));
    std::this_thread::sleep_for(300ms);
    const uint32_t text = packed(plain.text()), grid = 0xd7d7d7, rows_bg = 0xffffff;
    auto thumb = [&] { return thumb_rows(capture(), rows_bg, text, grid); };
    std::vector<int> newest = thumb();
    ASSERT_FALSE(newest.empty()) << "no scroll indicator with 20 rows";
    const int track = kTableY2 - 3 - kFirstRowY;
    EXPECT_NEAR(static_cast<int>(newest.size()), track * 11 / 20, 1);
    EXPECT_EQ(newest.back(), kTableY2 - 4) << "the newest rows shown: at the bottom";
    RgbImage img = capture();
    EXPECT_GE(contrast(at(img, 936, newest.front()), rows_bg), 3.0);

    ASSERT_TRUE(s_.click(100, kFirstRowY + 9));
    ASSERT_TRUE(s_.key("Home"));
    std::vector<int> first;
    ASSERT_TRUE(wait_until([&] { return !(first = thumb()).empty() && first.front() == kFirstRowY; }, 3s))
        << "Home: at the top";
    ASSERT_TRUE(s_.key("Page_Down"));
    std::vector<int> paged;
    EXPECT_TRUE(wait_until([&] { return !(paged = thumb()).empty() && paged.front() > first.front(); }, 3s))
        << "Page Down moves the thumb down";

    ASSERT_TRUE(s_.key("Home"));
    ASSERT_TRUE(wait_until([&] { return !(first = thumb()).empty() && first.front() == kFirstRowY; }, 3s));
    RgbImage before = capture();
    ASSERT_TRUE(s_.click(500, 420, 5));
    std::vector<int> wheeled;
    EXPECT_TRUE(wait_until([&] { return !(wheeled = thumb()).empty() && wheeled.front() > first.front(); }, 3s))
        << "a wheel turn scrolls the table";
    RgbImage after = capture();
    int changed = 0;
    for (int y = kFirstRowY; y < kFirstRowY + 18; ++y)
        for (int x = kTableX1 + 2; x < kTableX1 + 110; ++x) changed += at(before, x, y) != at(after, x, y);
    EXPECT_GT(changed, 20) << "the first row shown is another burst";
}

}  // namespace
