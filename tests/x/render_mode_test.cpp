// The retained scene on a real X server: what a full redraw captures, and how
// an exposure is repaired from it in each render mode, proven by reading the
// window's pixels back. Also the mode words of TANSY_RENDER_MODE.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "draw/render_mode.h"
#include "harness.h"

namespace {

// Each fixture test opens its own connection and window, sets the process-wide render mode, and
// captures a known four-colour picture. It then paints the window green and hands the scene a
// hand-built Expose event, so a pixel that is no longer green was copied from the back buffer.
// Order matters: the scene has to receive one Expose before a capture stores a picture, and a
// repair needs such a capture. The scene is a global in xf, so the fixture resets it around each
// test. The closing table test for the environment variable needs no display.
constexpr int kW = 120, kH = 90;
constexpr unsigned long kDamage = 0x00ff00;  // what a foreign drawing left behind

// The drawn scene: four quadrants of different colours around (60, 45), so
// that a copy to the wrong place shows at once.
unsigned long scene_pixel(int x, int y) {
    // Column 60 and row 45 already belong to the right and lower quadrants: (59, 44) is 0x102030
    // and (60, 45) is 0xf0e0d0. None of the four colours equals the green damage or the black
    // window background, so an uncopied pixel cannot pass for a restored one.
    if (x < 60) return y < 45 ? 0x102030 : 0xc04010;
    return y < 45 ? 0x2040f0 : 0xf0e0d0;
}

struct Rect {
    int x, y, w, h;
    // The right and bottom edges are excluded, so a rectangle without area contains no pixel;
    // kNothing relies on this to mean damage everywhere.
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class RetainedScene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness::shared_xvfb().ok());
        // A null name makes Xlib take the server from DISPLAY, so the shared server has to be up
        // before this call.
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
        ASSERT_EQ(TrueColor, visual->c_class) << "pixels below are written as 0xRRGGBB";
        xf::retained_scene() = xf::RetainedScene{};
        win_ = make_window();
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp gave up early, possibly with no connection
        // open.
        if (!dpy_) return;
        // The pixmap is freed while its id is still known and the connection is open; the
        // assignment below merely forgets the id. The window needs no call of its own, as closing
        // the connection destroys it.
        if (xf::retained_scene().back_buffer) XFreePixmap(dpy_, xf::retained_scene().back_buffer);
        xf::retained_scene() = xf::RetainedScene{};
        if (gc_) XFreeGC(dpy_, gc_);
        XCloseDisplay(dpy_);
    }

    Window make_window(int x = 10, int y = 10) {
        XSetWindowAttributes attrs{};
        // Override-redirect keeps a window manager from moving or resizing the window, which the
        // fixed size and the pixel reads depend on.
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        int screen = DefaultScreen(dpy_);
        Window w = XCreateWindow(dpy_, RootWindow(dpy_, screen), x, y, kW, kH, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        // Exposure events are selected before mapping, because the Expose caused by the mapping is
        // not reported to a client that asks later.
        XSelectInput(dpy_, w, ExposureMask);
        XMapWindow(dpy_, w);
        return w;
    }

    // The first Expose of the mapped window, as the event loop receives it.
    XEvent first_expose() {
        XEvent ev{};
        // The check does not block, so it is tried every 10 ms, at most 500 times. On a timeout
        // the test is marked failed and gets a zeroed event back.
        for (int waited = 0; waited < 5000; waited += 10) {
            if (XCheckTypedWindowEvent(dpy_, win_, Expose, &ev)) return ev;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no Expose arrived";
        return ev;
    }

    void fill(unsigned long pixel, int x, int y, int w, int h) {
        XSetForeground(dpy_, gc_, pixel);
        XFillRectangle(dpy_, win_, gc_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    // The full redraw: the scene, flushed, then the back buffer is captured.
    void full_redraw() {
        // Each quadrant takes the colour of its own top-left corner, which keeps the drawing and
        // expect_pixels in agreement. The fills cover kW by kH even if the window has grown.
        fill(scene_pixel(0, 0), 0, 0, 60, 45);
        fill(scene_pixel(0, 45), 0, 45, 60, kH - 45);
        fill(scene_pixel(60, 0), 60, 0, kW - 60, 45);
        fill(scene_pixel(60, 45), 60, 45, kW - 60, kH - 45);
        XSync(dpy_, False);
        xf::scene_capture(dpy_, win_);
        XSync(dpy_, False);
    }
    void damage() {
        fill(kDamage, 0, 0, kW, kH);
        XSync(dpy_, False);
    }
    // Arms the scene with the real first Expose and draws as the loop would.
    void start(int mode) {
        // The mode is set first so that both the arming and the capture run under it.
        xf::render_mode_state() = mode;
        XEvent ev = first_expose();
        EXPECT_FALSE(xf::scene_repair(dpy_, ev)) << "nothing to copy before the first redraw";
        full_redraw();
    }
    // The event is built locally and not sent, so a test can name rectangles partly or wholly
    // outside the window.
    XEvent expose(Window w, Rect r) {
        XEvent ev{};
        ev.xexpose.type = Expose;
        ev.xexpose.display = dpy_;
        ev.xexpose.window = w;
        ev.xexpose.x = r.x;
        ev.xexpose.y = r.y;
        ev.xexpose.width = r.w;
        ev.xexpose.height = r.h;
        return ev;
    }
    bool repair(Rect r) {
        bool repaired = xf::scene_repair(dpy_, expose(win_, r));
        XSync(dpy_, False);
        return repaired;
    }

    // Checks every pixel: the scene inside `restored`, the damage elsewhere.
    void expect_pixels(Rect restored, const std::string& what) {
        XImage* img = XGetImage(dpy_, win_, 0, 0, kW, kH, AllPlanes, ZPixmap);
        // This assertion leaves just the helper; the calling test carries on, marked as failed.
        ASSERT_NE(img, nullptr);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned long want = restored.contains(x, y) ? scene_pixel(x, y) : kDamage;
                unsigned long got = XGetPixel(img, x, y) & 0xffffff;
                // The counter rises only on a mismatch, and the text is built for the first one
                // alone, so a wholly wrong window gives one short message instead of 10800.
                if (got != want && wrong++ == 0)
                    first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(got) +
                            ", want " + std::to_string(want);
            }
        XDestroyImage(img);
        EXPECT_EQ(0, wrong) << what << ": first wrong pixel " << first;
    }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    GC gc_ = nullptr;
};

const Rect kNothing{0, 0, 0, 0};
const Rect kWhole{0, 0, kW, kH};

TEST_F(RetainedScene, DirtyModeCopiesOnlyTheExposedRectangle) {
    start(xf::kRenderDirty);
    // Clipping by example: x from -5 with width 20 ends at 15, and y from -7 with height 20 ends
    // at 13, leaving 15 by 13. At the other corner 100 + 50 is cut to 120 and 80 + 50 to 90,
    // leaving 20 by 10. The single pixel is the last of its quadrant, so a source off by one to
    // the right or down shows another colour.
    struct Row {
        const char* name;
        Rect exposed;
        Rect restored;  // the exposed rectangle clipped to the window
    } rows[] = {
        {"across the centre", {50, 35, 30, 25}, {50, 35, 30, 25}},
        {"one pixel", {59, 44, 1, 1}, {59, 44, 1, 1}},
        {"over the top-left edge", {-5, -7, 20, 20}, {0, 0, 15, 13}},
        {"over the bottom-right edge", {100, 80, 50, 50}, {100, 80, 20, 10}},
        {"whole window", kWhole, kWhole},
    };
    for (const Row& row : rows) {
        damage();
        EXPECT_TRUE(repair(row.exposed)) << row.name;
        expect_pixels(row.restored, row.name);
    }
}

TEST_F(RetainedScene, DirtyModeExposureOutsideCopiesNothingYetCountsAsRepaired) {
    start(xf::kRenderDirty);
    // The first four rectangles touch the window without overlapping it: one starts at column 120,
    // just past the last column 119, and another ends at column -1.
    const Rect outside[] = {{kW, 0, 10, 10}, {0, kH, 10, 10}, {-20, 10, 20, 10}, {10, -30, 10, 30},
                            {500, 500, 40, 40}};
    for (const Rect& r : outside) {
        damage();
        EXPECT_TRUE(repair(r)) << "rectangle at " << r.x << "," << r.y;
        expect_pixels(kNothing, "outside at " + std::to_string(r.x) + "," + std::to_string(r.y));
    }
}

TEST_F(RetainedScene, DirtyModeExposureWithoutAreaCopiesTheWholeSnapshot) {
    start(xf::kRenderDirty);
    damage();
    // An exposure with zero width is not treated like one outside the window: it falls back to the
    // whole picture.
    EXPECT_TRUE(repair({30, 30, 0, 5}));
    expect_pixels(kWhole, "zero-width exposure");
}

TEST_F(RetainedScene, RetainedModeCopiesTheWholeSnapshot) {
    start(xf::kRenderRetained);
    damage();
    EXPECT_TRUE(repair({50, 35, 30, 25}));
    expect_pixels(kWhole, "small exposure");
    damage();
    // A rectangle that dirty mode would clip to nothing still restores everything, so here the
    // exposed area plays no part.
    EXPECT_TRUE(repair({500, 500, 1, 1}));
    expect_pixels(kWhole, "exposure outside the window");
}

TEST_F(RetainedScene, ImmediateModeNeverCopies) {
    start(xf::kRenderImmediate);
    EXPECT_EQ(0u, xf::retained_scene().back_buffer) << "no back buffer is captured";
    damage();
    EXPECT_FALSE(repair({50, 35, 30, 25}));
    expect_pixels(kNothing, "immediate mode");
}

TEST_F(RetainedScene, ResizedWindowNeedsAFullRedraw) {
    start(xf::kRenderRetained);
    // The back buffer was captured at 120 by 90 and the window becomes 150 by 90, so the repair is
    // refused and the scene marked invalid until a new capture.
    XResizeWindow(dpy_, win_, kW + 30, kH);
    XSync(dpy_, False);
    EXPECT_FALSE(repair({0, 0, 10, 10}));
    EXPECT_FALSE(xf::retained_scene().valid);
    EXPECT_FALSE(repair({0, 0, 10, 10})) << "stays invalid until the next redraw";

    full_redraw();  // the back buffer follows the new size
    EXPECT_EQ(kW + 30, xf::retained_scene().width);
    EXPECT_TRUE(xf::retained_scene().valid);
    damage();
    EXPECT_TRUE(repair({0, 0, 10, 10}));
    expect_pixels(kWhole, "after the redraw at the new size");
}

TEST_F(RetainedScene, ForeignWindowNeedsAFullRedraw) {
    start(xf::kRenderRetained);
    Window other = make_window(300, 300);  // beside ours: reading pixels needs ours unobscured
    XSync(dpy_, False);
    damage();
    EXPECT_FALSE(xf::scene_repair(dpy_, expose(other, {0, 0, 10, 10})));
    XSync(dpy_, False);
    expect_pixels(kNothing, "nothing copied for another window's exposure");
}

TEST_F(RetainedScene, NothingIsCapturedBeforeTheFirstExpose) {
    xf::render_mode_state() = xf::kRenderRetained;
    // The Expose is taken off the queue and dropped: its arrival alone does not arm the scene,
    // handing it to scene_repair does.
    first_expose();  // received but not yet handed to the scene
    full_redraw();
    EXPECT_EQ(0u, xf::retained_scene().back_buffer);
    EXPECT_FALSE(xf::retained_scene().armed);
    EXPECT_FALSE(repair({0, 0, 10, 10})) << "the first Expose only arms the scene";
    EXPECT_TRUE(xf::retained_scene().armed);
    full_redraw();
    damage();
    EXPECT_TRUE(repair({0, 0, 10, 10}));
    expect_pixels(kWhole, "after the redraw that follows arming");
}

TEST_F(RetainedScene, CaptureMovesToANewWindow) {
    start(xf::kRenderRetained);
    Window first = win_;
    // The helpers follow win_, so they now act on the new window. It lies at the same place but
    // above the first, so its pixels can be read. Its own Expose is not needed, because the scene
    // was armed through the first window.
    win_ = make_window();
    XSync(dpy_, False);
    full_redraw();
    EXPECT_EQ(win_, xf::retained_scene().window);
    EXPECT_FALSE(xf::scene_repair(dpy_, expose(first, {0, 0, 10, 10}))) << "the old window lost its back buffer";
    damage();
    EXPECT_TRUE(repair({0, 0, 10, 10}));
    expect_pixels(kWhole, "the new window");
}

TEST(RenderModeWords, OnlyExactWordsChooseAMode) {
    struct Row {
        const char* value;  // null: unset
        int mode;
    } rows[] = {
        {nullptr, 2},    {"immediate", 0}, {"dirty", 1},  {"retained", 2}, {"prerender", 2},
        {"Dirty", 2},    {" dirty", 2},    {"dirty ", 2}, {"", 2},         {"IMMEDIATE", 2},
        {"immediat", 2},
    };
    // The value has to match in case, spacing and length; the near misses, the empty string and an
    // unset variable all give 2, the same mode as "retained".
    for (const Row& row : rows) {
        if (row.value)
            setenv("TANSY_RENDER_MODE", row.value, 1);
        else
            unsetenv("TANSY_RENDER_MODE");
        EXPECT_EQ(row.mode, xf::render_mode_from_env()) << "TANSY_RENDER_MODE=" << (row.value ? row.value : "(unset)");
    }
    unsetenv("TANSY_RENDER_MODE");
}

}  // namespace
