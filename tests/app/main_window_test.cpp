// The real binary driven through its window with real clicks and keys: the
// four buttons, the threshold entry and the routing of keys to it; read back
// from the window's pixels, the burst table keeps the newest burst in view
// and later the user's place, the focus shows on one widget while the window
// has the keyboard, and the graph's crosshair goes with the pointer.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include "app_session.h"
#include "console.h"
#include "framework/themes.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Centres of the widgets in window coordinates.
constexpr int kButtonY = 562;
constexpr int kRefreshX = 350, kStopX = 450, kExampleX = 590, kSelftestX = 772, kThresholdX = 135, kTopX = 250;


bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_.start());
        ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching for usage >= 80%", 10s));
    }
    void TearDown() override {
        auto status = s_.close();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 0);
        EXPECT_TRUE(s_.no_x_errors()) << s_.app().stderr_text();
    }
    // Replaces the threshold entry's text: click it, clear it, type; the
    // text is in force once committed (Return).
    void type_threshold(const std::string& text) {
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        ASSERT_TRUE(s_.key("End"));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(s_.key("BackSpace"));
        ASSERT_TRUE(s_.type(text));
    }
    void set_threshold(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(type_threshold(text));
        ASSERT_TRUE(s_.key("Return"));
    }
    // Opens a burst through the entry (every sample is at or above 0 %),
    // clicks the button at x and expects the burst's BURST line to come
    // first.
    void click_during_a_burst(int x) {
        set_threshold("0");
        ASSERT_TRUE(s_.app().wait_for_prefix("burst started at ", 5s));
        ASSERT_TRUE(s_.click(x, kButtonY));
        auto burst = s_.app().next_line(5s);
        ASSERT_TRUE(burst);
        EXPECT_TRUE(starts_with(*burst, "BURST start=")) << *burst;
    }
    // Lines that arrive within `quiet`, none of which is awaited.
    std::vector<std::string> lines_within(std::chrono::milliseconds quiet) {
        std::vector<std::string> out;
        auto end = std::chrono::steady_clock::now() + quiet;
        while (auto l = s_.app().next_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now())))
            out.push_back(*l);
        return out;
    }
    // One burst made through the threshold entry: 0 opens it at the next
    // sample, 100 closes it at the one after (a machine at 100 % keeps it
    // open a little longer). Its BURST line's start time.
    std::string make_burst(std::chrono::milliseconds held = 0ms) {
        set_threshold("0");
        if (!s_.app().wait_for_prefix("burst started at ", 10s)) return "";
        std::this_thread::sleep_for(held);
        set_threshold("100");
        auto line = s_.app().wait_for_prefix("BURST start=", 30s);
        if (!line) return "";
        return line->substr(12, line->find(' ', 12) - 12);
    }
    RgbImage capture() {
        RgbImage img;
        XSync(s_.dpy(), False);
        EXPECT_TRUE(capture_window(s_.dpy(), s_.window(), img));
        return img;
    }
    AppSession s_;
};

TEST_F(MainWindow, ShowExampleDataPrintsItsEightLines) {
    ASSERT_TRUE(s_.click(kExampleX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("example: ok ", 10s));
    const auto& all = s_.app().lines();
    ASSERT_GE(all.size(), harness::example_lines().size());
    std::vector<std::string> last(all.end() - static_cast<std::ptrdiff_t>(harness::example_lines().size()), all.end());
    EXPECT_EQ(last, harness::example_lines());
    // Sampling has stopped: no live line follows.
    for (const auto& l : lines_within(1500ms)) EXPECT_FALSE(starts_with(l, "burst started at ")) << l;
}

TEST_F(MainWindow, RunSelftestPrintsItsReport) {
    ASSERT_TRUE(s_.click(kSelftestX, kButtonY));
    auto burst = s_.app().wait_for_prefix("BURST ", 10s);
    ASSERT_TRUE(burst);
    EXPECT_EQ(*burst,
              "BURST start=00:00:00 duration=1.0s peak=96.0% top: mockproc(100)+4000ticks otherproc(200)+100ticks "
              "idleproc(300)+10ticks");
    auto live = s_.app().next_line(5s);
    ASSERT_TRUE(live);
    EXPECT_TRUE(starts_with(*live, "selftest: live sample usage=")) << *live;
    auto ok = s_.app().next_line(5s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "selftest: ok (synthetic burst detected: 1 burst, peak 96.0%, top mockproc +4000 ticks; live "
                   "sampling works)");
}

TEST_F(MainWindow, StopTwicePrintsTheStopMessageOnce) {
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: stopped after ", 10s));
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    for (const auto& l : lines_within(1500ms)) EXPECT_FALSE(starts_with(l, "spikewatch: stopped")) << l;
}

TEST_F(MainWindow, StopDuringABurstRecordsItBeforeTheStopMessage) {
    ASSERT_NO_FATAL_FAILURE(click_during_a_burst(kStopX));
    auto stopped = s_.app().next_line(5s);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(starts_with(*stopped, "spikewatch: stopped after ")) << *stopped;
    EXPECT_NE(stopped->find("; 1 bursts detected"), std::string::npos) << *stopped;
}

TEST_F(MainWindow, RefreshDuringABurstReportsItFirst) {
    ASSERT_NO_FATAL_FAILURE(click_during_a_burst(kRefreshX));
    auto restarted = s_.app().next_line(5s);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, "spikewatch: watching for usage >= 0%, sampling every 0.5s (Ctrl-C to stop)");
    // Watching goes on with the same threshold: the next sample opens a new burst.
    ASSERT_TRUE(s_.app().wait_for_prefix("burst started at ", 5s));
}

TEST_F(MainWindow, ShowExampleDataDuringABurstReportsItFirst) {
    ASSERT_NO_FATAL_FAILURE(click_during_a_burst(kExampleX));
    auto example = s_.app().next_line(5s);
    ASSERT_TRUE(example);
    EXPECT_EQ(*example, harness::example_lines().front());
}

TEST_F(MainWindow, TypingBeforeTheFirstClickChangesNothing) {
    ASSERT_TRUE(s_.move(480, 450));  // the pointer over the window gives it the keys
    ASSERT_TRUE(s_.type("5"));
    ASSERT_TRUE(s_.key("BackSpace"));
    ASSERT_TRUE(s_.click(kRefreshX, kButtonY));
    auto restarted = s_.app().wait_for_prefix("spikewatch: watching", 5s);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, "spikewatch: watching for usage >= 80%, sampling every 0.5s (Ctrl-C to stop)");
}

// The threshold line of the fixed 0..100 graph: orange (200, 140, 20) as it
// stands out from the white plot at 3:1; plot top 106, height 158, so value
// v sits at row 106 + trunc(158 * (100 - v) / 100).
bool threshold_line_at(AppSession& s, int row) {
    Srgb orange = tn_contrasting(Srgb{255, 255, 255}, Srgb{200, 140, 20});
    unsigned long colour = static_cast<unsigned long>(orange.r) << 16 | static_cast<unsigned long>(orange.g) << 8 |
                           static_cast<unsigned long>(orange.b);
    for (int y = row - 1; y <= row + 1; ++y)
        if (s.pixel(500, y) == colour) return true;
    return false;
}

// Polls `shown` until it equals `want` (a redraw follows each event).
bool becomes(const std::function<bool()>& shown, bool want) {
    for (int i = 0; i < 40; ++i) {
        if (shown() == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(MainWindow, EditedThresholdMovesTheLineWhenCommitted) {
    std::this_thread::sleep_for(1500ms);  // a few samples, so the lines are drawn
    ASSERT_TRUE(threshold_line_at(s_, 137)) << "80 %";
    type_threshold("50");
    std::this_thread::sleep_for(700ms);  // a sample and the keys' redraws
    EXPECT_TRUE(threshold_line_at(s_, 137)) << "80 % while 50 is typed";
    EXPECT_FALSE(threshold_line_at(s_, 185)) << "50 % before the commit";
    ASSERT_TRUE(s_.key("Return"));
    EXPECT_TRUE(becomes([&] { return threshold_line_at(s_, 185); }, true)) << "50 %";
    EXPECT_FALSE(threshold_line_at(s_, 137));
}

// The usage of a "burst started at" line, or -1.
double started_usage(const std::string& line) {
    if (!starts_with(line, "burst started at ")) return -1;
    size_t at = line.find("(usage ");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 7);
}

// Clearing the field and typing a new value while idle: the half-typed text
// ("", then "0") opens nothing; Return puts it in force at the next sample,
// and so does Tab. Threshold 99 before: only a machine at 99 % or more may
// open a burst of its own meanwhile.
TEST_F(MainWindow, RetypingTheThresholdInventsNoBurst) {
    for (const char* commit : {"Return", "Tab"}) {
        SCOPED_TRACE(commit);
        set_threshold("99");
        lines_within(700ms);  // what came before is not part of the check
        ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
        ASSERT_TRUE(s_.key("End"));
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(s_.key("BackSpace"));
        std::this_thread::sleep_for(1600ms);  // three samples with an empty field
        ASSERT_TRUE(s_.type("0"));
        std::this_thread::sleep_for(1100ms);  // two more with "0"
        for (const auto& l : lines_within(100ms)) {
            if (starts_with(l, "BURST ")) continue;  // a burst at 99 % or more ending
            EXPECT_GE(started_usage(l), 99.0) << "uncommitted text opened: " << l;
        }
        // A burst of a machine at 99 % or more may be open still.
        bool open = false;
        for (const auto& l : s_.app().lines()) {
            if (starts_with(l, "BURST ")) open = false;
            if (started_usage(l) >= 0) open = true;
        }
        ASSERT_TRUE(s_.key(commit));
        // Threshold 0: the next sample opens a burst, whatever the load,
        // unless the machine's own is still open.
        auto started = s_.app().wait_for_line([](const std::string& l) { return started_usage(l) >= 0; }, 3s);
        EXPECT_TRUE(started || open) << "the committed 0 opened no burst";
        set_threshold("100");
        s_.app().wait_for_prefix("BURST ", 5s);
    }
}

// ---- What the window shows, read from its pixels ----------------------------

// The burst table's box and the first report row's centre.
constexpr int kTableX1 = 20, kTableY1 = 300, kTableX2 = 940, kTableY2 = 530;
constexpr int kFirstRowY = kTableY1 + 20 + 2 + 9;
// The plain look's text colour, the entry's focus ring and the graph's axis
// colour (crosshair).
constexpr unsigned long kTextColour = 0x141414, kFocusRing = 0x3c78c8, kAxisColour = 0x969696;
const char* const kFont = "-misc-fixed-medium-r-normal--13-*";

// Which pixels `text` sets when drawn in the program's font, found by
// drawing it on the same server: a mask, `width` by `height`.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<bool> on;
};

std::optional<Glyphs> render_text(Display* dpy, const std::string& text) {
    XFontStruct* font = XLoadQueryFont(dpy, kFont);
    if (!font) return std::nullopt;
    Glyphs g;
    g.width = XTextWidth(font, text.data(), static_cast<int>(text.size()));
    g.height = font->ascent + font->descent;
    int screen = DefaultScreen(dpy);
    Pixmap pm = XCreatePixmap(dpy, RootWindow(dpy, screen), static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), static_cast<unsigned>(DefaultDepth(dpy, screen)));
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XSetForeground(dpy, gc, WhitePixel(dpy, screen));
    XFillRectangle(dpy, pm, gc, 0, 0, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height));
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    XSetFont(dpy, gc, font->fid);
    XDrawString(dpy, pm, gc, 0, font->ascent, text.data(), static_cast<int>(text.size()));
    XImage* img = XGetImage(dpy, pm, 0, 0, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height),
                            AllPlanes, ZPixmap);
    if (img) {
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.on.push_back((XGetPixel(img, x, y) & 0xffffff) == (BlackPixel(dpy, screen) & 0xffffff));
        XDestroyImage(img);
    }
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    XFreeFontInfo(nullptr, font, 1);
    if (g.on.empty()) return std::nullopt;
    return g;
}

unsigned long rgb_at(const RgbImage& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3];
    return (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
}

// True when `text` is drawn in the text colour somewhere inside the box:
// exactly its glyph pixels, and none of the pixels between them.
bool shows_text(const RgbImage& img, const Glyphs& g, int x1, int y1, int x2, int y2) {
    for (int y = y1; y + g.height <= y2 && y + g.height <= img.height; ++y) {
        for (int x = x1; x + g.width <= x2 && x + g.width <= img.width; ++x) {
            bool match = true;
            for (int gy = 0; gy < g.height && match; ++gy)
                for (int gx = 0; gx < g.width && match; ++gx)
                    match = g.on[static_cast<size_t>(gy * g.width + gx)] == (rgb_at(img, x + gx, y + gy) == kTextColour);
            if (match) return true;
        }
    }
    return false;
}

// The table's pixels inside its frame, for comparing what it shows before
// and after; the frame's two outer pixels carry the focus mark, which goes
// when another widget takes the focus. The scroll indicator at the right
// edge (its last 5 columns) is left out: it shows where the rows in view lie
// among all the rows, which shifts when a new burst pushes the oldest out.
std::vector<unsigned long> table_pixels(const RgbImage& img) {
    std::vector<unsigned long> out;
    for (int y = kTableY1 + 2; y < kTableY2 - 2; ++y)
        for (int x = kTableX1 + 2; x < kTableX2 - 5; ++x) out.push_back(rgb_at(img, x, y));
    return out;
}

TEST_F(MainWindow, TheNewestBurstIsInViewAndAScrolledTableStaysPut) {
    std::string newest;
    for (int i = 0; i < 25; ++i) {
        newest = make_burst();
        ASSERT_FALSE(newest.empty()) << "burst " << i;
    }
    std::this_thread::sleep_for(700ms);  // a sample later
    auto glyphs = render_text(s_.dpy(), newest);
    ASSERT_TRUE(glyphs);
    EXPECT_TRUE(shows_text(capture(), *glyphs, kTableX1, kTableY1, kTableX1 + 110, kTableY2))
        << "the newest burst (" << newest << ") is not in the table's visible rows";

    // The user selects the first visible row and scrolls up three rows.
    ASSERT_TRUE(s_.click(100, kFirstRowY));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s_.key("Up"));
    std::this_thread::sleep_for(300ms);
    std::vector<unsigned long> before = table_pixels(capture());
    // Three more samples, with a new burst that pushes the oldest row out.
    ASSERT_FALSE(make_burst(1600ms).empty());
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(table_pixels(capture()) == before) << "the table moved away from where the user put it";
}

// 11 rows fit in the table. With 9 bursts the user selects the first row
// and goes to the last with Page Down: three more bursts later, 12 rows no
// longer fit, yet the newest is in view. Again with End.
TEST_F(MainWindow, PageDownOrEndToTheNewestRowFollowsTheNewestAgain) {
    for (int i = 0; i < 9; ++i) ASSERT_FALSE(make_burst().empty()) << "burst " << i;
    std::string newest;
    for (const char* to_end : {"Page_Down", "End"}) {
        SCOPED_TRACE(to_end);
        ASSERT_TRUE(s_.click(100, kFirstRowY));
        ASSERT_TRUE(s_.key(to_end));
        for (int i = 0; i < 3; ++i) {
            newest = make_burst();
            ASSERT_FALSE(newest.empty()) << "burst " << i;
        }
        auto glyphs = render_text(s_.dpy(), newest);
        ASSERT_TRUE(glyphs);
        bool shown = false;
        for (int i = 0; i < 20 && !shown; ++i) {
            shown = shows_text(capture(), *glyphs, kTableX1, kTableY1, kTableX1 + 110, kTableY2);
            if (!shown) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(shown) << "the newest burst (" << newest << ") is not in view";
    }
}

TEST_F(MainWindow, ReturnInEitherEntryRunsNothing) {
    set_threshold("100");
    // Refresh clicked first: it was the button that Return used to reach.
    ASSERT_TRUE(s_.click(kRefreshX, kButtonY));
    ASSERT_TRUE(s_.app().wait_for_prefix("spikewatch: watching for usage >= 100%", 10s));
    for (int entry_x : {kTopX, kThresholdX}) {
        ASSERT_TRUE(s_.click(entry_x, kButtonY));
        ASSERT_TRUE(s_.key("Return"));
        // Only a machine at 100 % makes bursts at this threshold.
        for (const auto& l : lines_within(1500ms))
            if (l.rfind("burst started at ", 0) != 0 && l.rfind("BURST ", 0) != 0)
                ADD_FAILURE() << "Return in the entry at x " << entry_x << " printed: " << l;
    }
}

// The threshold entry's focus ring: the 2-pixel line along its left edge.
bool threshold_ring_shown(AppSession& s) {
    for (int x = 105; x <= 108; ++x)
        if (s.pixel(x, kButtonY) == kFocusRing) return true;
    return false;
}
bool top_ring_shown(AppSession& s) {
    for (int x = 220; x <= 223; ++x)
        if (s.pixel(x, kButtonY) == kFocusRing) return true;
    return false;
}

TEST_F(MainWindow, TheFocusShowsOnOneWidgetWhileTheWindowHasTheKeyboard) {
    auto threshold = [&] { return threshold_ring_shown(s_); };
    auto top = [&] { return top_ring_shown(s_); };
    ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
    EXPECT_TRUE(becomes(threshold, true)) << "clicked entry";
    ASSERT_TRUE(s_.key("Tab"));
    EXPECT_TRUE(becomes(top, true)) << "after Tab";
    EXPECT_TRUE(becomes(threshold, false)) << "after Tab";
    ASSERT_TRUE(s_.key("shift+Tab"));
    EXPECT_TRUE(becomes(threshold, true)) << "after Shift+Tab";
    EXPECT_TRUE(becomes(top, false)) << "after Shift+Tab";
    ASSERT_TRUE(s_.click(kStopX, kButtonY));
    EXPECT_TRUE(becomes(threshold, false)) << "Stop clicked";

    // The window is given the focus, loses it and gets it back.
    ASSERT_TRUE(s_.click(kThresholdX, kButtonY));
    XSetInputFocus(s_.dpy(), s_.window(), RevertToNone, CurrentTime);
    XSync(s_.dpy(), False);
    EXPECT_TRUE(becomes(threshold, true)) << "window focused";
    XSetInputFocus(s_.dpy(), None, RevertToNone, CurrentTime);
    XSync(s_.dpy(), False);
    EXPECT_TRUE(becomes(threshold, false)) << "window lost the focus";
    XSetInputFocus(s_.dpy(), s_.window(), RevertToNone, CurrentTime);
    XSync(s_.dpy(), False);
    EXPECT_TRUE(becomes(threshold, true)) << "window focused again";
}

// Crosshair pixels in one column of the plot (the vertical dashed line).
int crosshair_pixels(const RgbImage& img, int x) {
    int n = 0;
    for (int y = 110; y < 260; ++y) n += rgb_at(img, x, y) == kAxisColour;
    return n;
}

TEST_F(MainWindow, TheCrosshairGoesWhenThePointerLeavesTheWindow) {
    std::this_thread::sleep_for(1200ms);  // a few samples in the graph
    ASSERT_TRUE(s_.move(500, 180));
    bool drawn = false;
    for (int i = 0; i < 40 && !drawn; ++i) {
        drawn = crosshair_pixels(capture(), 500) > 20;
        if (!drawn) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(drawn) << "no crosshair under the pointer";
    // Off the window, to a point of the screen outside it.
    ASSERT_EQ(xdotool(s_.server().display(), {"mousemove", "1200", "950"}), 0);
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        gone = crosshair_pixels(capture(), 500) == 0;
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the crosshair stayed after the pointer left";
    std::this_thread::sleep_for(1200ms);  // later samples redraw the graph
    EXPECT_EQ(crosshair_pixels(capture(), 500), 0);
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Without /proc (an empty one, mounted over the real one in a private mount
// namespace): live watching reports it, and the example data still works.
TEST(WithoutProc, LiveWatchReportsItAndTheExampleStillWorks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    AppSession s;
    ASSERT_TRUE(s.start_command({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t tmpfs none /proc && exec " + spikewatch_path()},
                                // The sanitizer's leak check reads /proc at exit.
                                {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    auto first = s.app().next_line(10s);
    ASSERT_TRUE(first) << s.app().stderr_text();
    EXPECT_EQ(*first, "spikewatch: /proc/stat unreadable; nothing to graph");
    ASSERT_TRUE(s.click(kExampleX, kButtonY));
    auto ok = s.app().wait_for_prefix("example: ok ", 10s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "example: ok (12 samples, 3 bursts, peak 97.0%)");
    ASSERT_TRUE(s.click(kSelftestX, kButtonY));
    auto fail = s.app().wait_for_prefix("selftest: ", 10s);
    ASSERT_TRUE(fail);
    EXPECT_EQ(*fail, "selftest: FAIL (cannot read /proc/stat)");
    auto status = s.close();
    ASSERT_TRUE(status);
    // A sanitizer build's leak checker needs /proc at exit (it even reads its
    // options from there) and fails the status without it.
    if (!kSanitized) {
        EXPECT_EQ(status->code, 0);
    }
}

}  // namespace
