// Cards drawn on a real X server: blending over what is already drawn,
// clipping to the drawable, boxes too small to card, and the opaque
// fallback when the window cannot be read back; the X error handler.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw/card.h"
#include "draw/frame.h"
#include "draw/x_errors.h"
#include "look_scope.h"
#include "pixel_surface.h"

using harness::hex6;
using harness::Pixels;

namespace {

const Srgb kTop{90, 140, 210}, kBottom{30, 60, 110}, kBorder{240, 240, 250};
const uint32_t kFence = 0x336699;  // what the window holds before the card

class DrawCard : public harness::WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        xf::design_ref().shadow_strength = 0.45;  // a dark theme
        xf::card_cache().clear();
    }

    bool card(Drawable d, int x1, int y1, int x2, int y2, double shadow = 1.0) {
        return xf::draw_card(dpy_, d, gc_, x1, y1, x2, y2, 8, kTop, kBottom, kBorder, shadow);
    }

    // The image the cache holds for a w x h box drawn by card().
    static const xf::CachedCard& image_for(int w, int h, double shadow = 1.0) {
        const xf::Design& d = xf::design_ref();
        xf::CardSpec s{w, h, std::min(8, std::min(w, h) >> 1), d.card_border, d.shadow_dy, d.shadow_blur,
                       shadow * d.shadow_strength, kTop, kBottom, kBorder, d.window_bg};
        return xf::cached_card(s);
    }

    // Card pixel p over background q, by the integer blend rule.
    static uint32_t blended(uint32_t p, uint32_t q) {
        uint32_t a = p >> 24, out = 0;
        for (int shift : {16, 8, 0}) {
            uint32_t c = (p >> shift) & 255, b = (q >> shift) & 255;
            out |= ((c * a + b * (255 - a)) / 255) << shift;
        }
        return out;
    }

    // Compares the window with the card image placed at (ox, oy) over `under`
    // (what each window pixel held before); reports at most a few mismatches.
    int mismatches(const Pixels& got, const Pixels& under, const xf::CachedCard& img, int ox, int oy) {
        int bad = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                int j = x - ox, r = y - oy;
                bool on = j >= 0 && r >= 0 && j < img.width && r < img.height;
                uint32_t want = on ? blended(img.pixels[size_t(r) * img.width + j], under.at(x, y)) : under.at(x, y);
                if (got.at(x, y) != want && ++bad <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << hex6(got.at(x, y)) << " want " << hex6(want);
            }
        return bad;
    }

    harness::LookScope look_{false};
};

TEST_F(DrawCard, BlendsTheCardOverTheWindowAndLeavesTheRestAlone) {
    fill_window(kFence);
    Pixels before = read_window();
    ASSERT_TRUE(card(win_, 60, 50, 160, 84));
    Pixels after = read_window();
    const xf::CachedCard& img = image_for(100, 34);
    ASSERT_EQ(img.pad, 24);
    EXPECT_EQ(mismatches(after, before, img, 60 - 24, 50 - 24), 0);
    EXPECT_EQ(after.fence_breaks(kFence, {36, 26, 36 + 148, 26 + 82}), 0);
    // Inside the card the window shows the gradient, below it a shadow.
    EXPECT_NE(after.at(110, 67), kFence);
    EXPECT_LT(after.at(110, 88) & 0xff, kFence & 0xff) << "the shadow darkens what is below the card";
    EXPECT_EQ(x_errors(), 0);
}

TEST_F(DrawCard, DrawnTwiceDarkensItsShadowAgain) {
    fill_window(kFence);
    ASSERT_TRUE(card(win_, 60, 50, 160, 84));
    Pixels once = read_window();
    ASSERT_TRUE(card(win_, 60, 50, 160, 84));
    Pixels twice = read_window();
    EXPECT_LT(twice.at(110, 88) & 0xff, once.at(110, 88) & 0xff) << "shadow below";
    EXPECT_EQ(twice.at(110, 67), once.at(110, 67)) << "opaque centre";
    const xf::CachedCard& img = image_for(100, 34);
    EXPECT_EQ(mismatches(twice, once, img, 36, 26), 0);
}

struct ClipCase {
    const char* name;
    int x1, y1, x2, y2;
};

TEST_F(DrawCard, PartlyOutsideTheWindowIsClippedWithoutAnXError) {
    const ClipCase cases[] = {
        {"off the left edge", -50, 100, 50, 134},
        {"off the top edge", 150, -20, 250, 14},
        {"off the bottom right corner", 350, 280, 450, 314},
        {"larger than the window", -10, -10, 410, 310},
    };
    for (const ClipCase& c : cases) {
        xf::card_cache().clear();
        fill_window(kFence);
        Pixels before = read_window();
        EXPECT_TRUE(card(win_, c.x1, c.y1, c.x2, c.y2)) << c.name;
        Pixels after = read_window();
        const xf::CachedCard& img = image_for(c.x2 - c.x1, c.y2 - c.y1);
        EXPECT_EQ(mismatches(after, before, img, c.x1 - img.pad, c.y1 - img.pad), 0) << c.name;
        EXPECT_EQ(x_errors(), 0) << c.name;
    }
}

TEST_F(DrawCard, WhollyOutsideTheWindowDrawsNothingAndSucceeds) {
    const ClipCase cases[] = {
        {"left of the window", -300, 100, -200, 134},
        {"shadow margin just off the left", -124, 100, -24, 134},
        {"below the window", 100, 330, 200, 364},
    };
    for (const ClipCase& c : cases) {
        fill_window(kFence);
        EXPECT_TRUE(card(win_, c.x1, c.y1, c.x2, c.y2)) << c.name;
        EXPECT_EQ(read_window().fence_breaks(kFence, {0, 0, 0, 0}), 0) << c.name;
    }
    EXPECT_EQ(x_errors(), 0);
}

TEST_F(DrawCard, BoxesOfTwoPixelsOrLessAreNotCarded) {
    const struct {
        const char* name;
        int w, h;
        bool carded;
    } cases[] = {
        {"2 wide", 2, 40, false}, {"2 high", 40, 2, false}, {"inverted", -30, 40, false},
        {"3 wide", 3, 40, true},  {"3 x 3", 3, 3, true},
    };
    for (const auto& c : cases) {
        fill_window(kFence);
        EXPECT_EQ(card(win_, 100, 100, 100 + c.w, 100 + c.h), c.carded) << c.name;
        int touched = read_window().fence_breaks(kFence, {0, 0, 0, 0});
        EXPECT_EQ(touched > 0, c.carded) << c.name;
    }
}

TEST_F(DrawCard, PixmapOfAnotherDepthIsNotCarded) {
    // Putting a 24-bit image into a bitmap would be a protocol error.
    Pixmap bitmap = XCreatePixmap(dpy_, win_, 200, 100, 1);
    EXPECT_FALSE(card(bitmap, 10, 10, 110, 44));
    EXPECT_EQ(x_errors(), 0);
    XFreePixmap(dpy_, bitmap);
}

TEST_F(DrawCard, PixmapOfTheWindowDepthIsCarded) {
    Pixmap pm = XCreatePixmap(dpy_, win_, 200, 100, DefaultDepth(dpy_, DefaultScreen(dpy_)));
    surface_.fill(pm, kFence, 0, 0, 200, 100);
    Pixels before = surface_.read(pm, 0, 0, 200, 100);
    EXPECT_TRUE(card(pm, 10, 10, 110, 44));
    Pixels after = surface_.read(pm, 0, 0, 200, 100);
    EXPECT_EQ(mismatches(after, before, image_for(100, 34), 10 - 24, 10 - 24), 0);
    EXPECT_EQ(x_errors(), 0);
    XFreePixmap(dpy_, pm);
}

TEST_F(DrawCard, UnmappedWindowTakesTheOpaquePathWithoutEndingTheProgram) {
    XSetErrorHandler(xf::x_error_handler);  // the toolkit's own handler
    Window hidden = surface_.make_window(500, 0, 200, 100, false);
    EXPECT_TRUE(card(hidden, 10, 10, 110, 44));
    XSync(dpy_, False);
    // Still alive and the connection still works.
    XWindowAttributes attrs;
    EXPECT_TRUE(XGetWindowAttributes(dpy_, hidden, &attrs));
    EXPECT_EQ(attrs.map_state, IsUnmapped);
}

TEST_F(DrawCard, WindowPartlyOffTheScreenGetsTheOpaqueRendering) {
    XSetErrorHandler(xf::x_error_handler);
    Window edge = surface_.make_window(-60, 400, 300, 200, true);
    surface_.fill(edge, kFence, 0, 0, 300, 200);
    xf::design_ref().window_bg = {200, 30, 40};
    EXPECT_TRUE(card(edge, 10, 10, 110, 44));
    // The card's place reaches past the screen's left edge, so it cannot be
    // read back: the whole image is rendered over the window background.
    xf::CardSpec s{100, 34, 8, 1, 6, 16, 0.45, kTop, kBottom, kBorder, {200, 30, 40}};
    int w = 0, h = 0;
    std::vector<uint32_t> opaque = xf::render_card(s, w, h);
    Pixels shown = surface_.read(edge, 60, 0, 100, 100);  // the on-screen part
    ASSERT_EQ(shown.width, 100);
    int bad = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 60; x < 160; ++x) {
            int j = x + 14, r = y + 14;  // the image starts at (-14, -14)
            uint32_t want = (j < w && r < h) ? opaque[size_t(r) * w + j] & 0xffffff : kFence;
            if (shown.at(x - 60, y) != want && ++bad <= 3)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << hex6(shown.at(x - 60, y)) << " want "
                              << hex6(want);
        }
    EXPECT_EQ(bad, 0);
}

// Images of other layouts are read and written through XGetPixel and
// XPutPixel; the result must equal the direct 32-bit path's.
TEST_F(DrawCard, OtherImageLayoutsBlendTheSame) {
    const xf::CachedCard& img = image_for(100, 34);
    xf::CardSpec s{100, 34, 8, 1, 6, 16, 0.45, kTop, kBottom, kBorder, xf::design_ref().window_bg};
    xf::card_detail::OpaqueRect opaque = xf::card_detail::opaque_rect(s);
    int screen = DefaultScreen(dpy_);
    auto make = [&](int byte_order) {
        XImage* im = XCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, 0,
                                  nullptr, 90, 60, 32, 0);
        im->byte_order = byte_order;
        im->data = static_cast<char*>(std::calloc(size_t(im->bytes_per_line) * im->height, 1));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x) XPutPixel(im, x, y, 0x010203u * unsigned(x + y) & 0xffffffu);
        return im;
    };
    XImage* direct = make(LSBFirst);
    XImage* swapped = make(MSBFirst);
    xf::card_detail::blend_over(img, opaque, direct, 20, 10);
    xf::card_detail::blend_over(img, opaque, swapped, 20, 10);
    int bad = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) {
            unsigned long a = XGetPixel(direct, x, y), b = XGetPixel(swapped, x, y);
            unsigned long under = 0x010203u * unsigned(x + y) & 0xffffffu;
            unsigned long want = blended(img.pixels[size_t(y + 10) * img.width + x + 20], uint32_t(under));
            if ((a != want || b != want) && ++bad <= 3)
                ADD_FAILURE() << "(" << x << ", " << y << "): direct " << hex6(a) << ", swapped " << hex6(b)
                              << ", want " << hex6(want);
        }
    EXPECT_EQ(bad, 0);
    XDestroyImage(direct);
    XDestroyImage(swapped);
}

// ---- cards in a frame ---------------------------------------------------------

// Pixels that differ between two reads of the same size (all, when the
// sizes differ).
int differing(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// Draws the card as the first thing a widget of a frame of the window paints
// (after `before`, when given), the frame cleared to `background`; what the
// window then shows.
template <class Before>
Pixels card_in_frame(Display* dpy, Window win, GC gc, uint32_t background, Before before,
                     std::function<Pixels()> read, int x1, int y1, int x2, int y2) {
    EXPECT_TRUE(xf::frame_begin(dpy, win, gc, 400, 300, background));
    xf::frame_widget_begin(dpy, x1, y1, x2, y2);
    before(xf::canvas_of(win));
    EXPECT_TRUE(xf::draw_card(dpy, xf::canvas_of(win), gc, x1, y1, x2, y2, 8, kTop, kBottom, kBorder, 1.0));
    xf::frame_widget_end();
    xf::frame_end(dpy);
    return read();
}

// Over a frame's untouched background a card is copied from its kept look,
// without reading the buffer back, and shows exactly the pixels the blend
// over that background gives; once the widget has drawn something first,
// or over what an earlier widget painted, the card is blended over what is
// there, as before.
TEST_F(DrawCard, InAFrameTheKeptLookShowsTheBlendsPixels) {
    const struct {
        const char* name;
        int x1, y1, x2, y2;
    } boxes[] = {{"inside", 60, 50, 160, 84}, {"across the left edge", -40, 120, 90, 190}, {"large", 30, 30, 370, 250}};
    auto nothing = [](Drawable) {};
    for (const auto& b : boxes) {
        fill_window(kFence);
        ASSERT_TRUE(card(win_, b.x1, b.y1, b.x2, b.y2));
        Pixels want = read_window();
        unsigned long read_backs = xf::card_read_backs();
        for (const char* round : {"look made", "look kept"}) {
            Pixels got = card_in_frame(dpy_, win_, gc_, kFence, nothing, [&] { return read_window(); }, b.x1, b.y1,
                                       b.x2, b.y2);
            EXPECT_EQ(differing(got, want), 0) << b.name << ", " << round;
        }
        EXPECT_EQ(xf::card_read_backs(), read_backs) << b.name << ": no read-back";
    }
    // An earlier widget painted beside the card, into its shadow: there
    // the card blends over that paint, elsewhere it is copied.
    fill_window(kFence);
    const uint32_t kBeside = 0x446688;
    surface_.fill(win_, kBeside, 150, 60, 60, 40);
    ASSERT_TRUE(card(win_, 60, 50, 160, 84));
    Pixels beside_want = read_window();
    ASSERT_TRUE(xf::frame_begin(dpy_, win_, gc_, 400, 300, kFence));
    xf::frame_widget_begin(dpy_, 150, 60, 209, 99);  // paints 149..210 x 59..100
    XSetForeground(dpy_, gc_, kBeside);
    XFillRectangle(dpy_, xf::canvas_of(win_), gc_, 150, 60, 60, 40);
    xf::frame_widget_end();
    xf::frame_widget_begin(dpy_, 60, 50, 160, 84);
    EXPECT_TRUE(xf::draw_card(dpy_, xf::canvas_of(win_), gc_, 60, 50, 160, 84, 8, kTop, kBottom, kBorder, 1.0));
    xf::frame_widget_end();
    xf::frame_end(dpy_);
    EXPECT_EQ(differing(read_window(), beside_want), 0) << "beside an earlier widget";

    // The widget paints first: the card blends over that paint.
    const uint32_t kMark = 0x884422;
    auto mark = [&](Drawable d) {
        XSetForeground(dpy_, gc_, kMark);
        XFillRectangle(dpy_, d, gc_, 50, 70, 40, 30);
    };
    fill_window(kFence);
    surface_.fill(win_, kMark, 50, 70, 40, 30);
    ASSERT_TRUE(card(win_, 60, 50, 160, 84));
    Pixels want = read_window();
    unsigned long read_backs = xf::card_read_backs();
    Pixels got = card_in_frame(dpy_, win_, gc_, kFence, mark, [&] { return read_window(); }, 60, 50, 160, 84);
    EXPECT_EQ(differing(got, want), 0) << "painted first";
    EXPECT_GT(xf::card_read_backs(), read_backs) << "painted first: blended over what is there";
    EXPECT_EQ(x_errors(), 0);
}

// ---- the error handler ------------------------------------------------------

TEST(XErrorHandler, ReadBackFailuresAreTheOnlyErrorsItSwallows) {
    const struct {
        const char* name;
        unsigned char request, code;
        bool swallowed;
    } cases[] = {
        {"GetImage BadMatch", X_GetImage, BadMatch, true},
        {"GetImage BadDrawable", X_GetImage, BadDrawable, true},
        {"GetImage BadValue", X_GetImage, BadValue, false},
        {"PutImage BadMatch", X_PutImage, BadMatch, false},
        {"DestroyWindow BadWindow", X_DestroyWindow, BadWindow, false},
    };
    for (const auto& c : cases) {
        XErrorEvent ev{};
        ev.request_code = c.request;
        ev.error_code = c.code;
        EXPECT_EQ(xf::is_failed_read_back(ev), c.swallowed) << c.name;
    }
}

TEST(XErrorHandler, OtherErrorsAreReportedAndEndTheProcessWithStatusOne) {
    ASSERT_TRUE(harness::shared_xvfb().ok());
    std::string display = harness::shared_xvfb().display();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Display* dpy = XOpenDisplay(display.c_str());
            if (!dpy) std::exit(7);
            xf::install_x_error_handler();
            XDestroyWindow(dpy, 0x12345);  // no such window
            XSync(dpy, False);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "X Error of failed request:  BadWindow \\(invalid Window parameter\\)\n"
        "  Major opcode of failed request:  4 \\(X_DestroyWindow\\)\n"
        "  Resource id in failed request:  0x12345\n"
        "  Serial number of failed request:  [0-9]+\n");
}

TEST(XErrorHandler, FailedReadBackReturnsNothingAndTheProgramGoesOn) {
    ASSERT_TRUE(harness::shared_xvfb().ok());
    Display* dpy = XOpenDisplay(harness::shared_xvfb().display().c_str());
    ASSERT_NE(dpy, nullptr);
    xf::install_x_error_handler();
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
    EXPECT_EQ(XGetImage(dpy, w, 0, 0, 10, 10, AllPlanes, ZPixmap), nullptr) << "not viewable";
    EXPECT_EQ(XGetImage(dpy, 0x54321, 0, 0, 10, 10, AllPlanes, ZPixmap), nullptr) << "no such drawable";
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

}  // namespace
