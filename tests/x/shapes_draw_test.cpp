// The box primitives on a real X server: the plain rounded fill (two
// rectangles and four pie arcs), small boxes as rectangles, outlines and the
// border-width rule after a carded fill, polished boxes and panel shells.
// Each shape sits in a fence of a known colour that must stay untouched.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "draw/shapes.h"
#include "look_scope.h"
#include "pixel_surface.h"

using harness::hex6;
using harness::Pixels;

namespace {

// Draws boxes, outlines, polished boxes and panel shells into a test window, reads the pixels back
// and compares chosen points with expected colours. Each test first floods the window with kFence,
// so a pixel painted outside the allowed rectangle shows up in fence_breaks. Fills and outlines
// are linked by the record in xf::rounded_fill_rect(): a carded fill sets it and the next outline
// call uses it up, so the order of these calls is part of what is tested. The card look is
// switched on per test through xf::design_ref(), and the expected card colours are worked out from
// xf::lightened and xf::darkened.
const uint32_t kFence = 0x204060, kFill = 0xd08030, kLine = 0x30f0a0;

// Sets only pixel values and leaves has_rgb at its default, so this style gets the plain drawing
// even when the card look is on.
SStyle plain_style(int radius, int border_width = 1) {
    SStyle s;
    s.bg_pixel = kFill;
    s.border_pixel = kLine;
    s.radius = radius;
    s.border_width = border_width;
    return s;
}

// The same colours as known RGB values, so the card look may apply.
SStyle rgb_style(int radius, int border_width = 1) {
    SStyle s = plain_style(radius, border_width);
    // These bytes are kFill and kLine split into channels, 0xd08030 into d0, 80, 30. A change to
    // either constant must be made here too, or the plain and the card path would draw different
    // colours.
    s.bg = {0xd0, 0x80, 0x30};
    s.border = {0x30, 0xf0, 0xa0};
    s.has_rgb = true;
    return s;
}

class Shapes : public harness::WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        // Emptying the cache makes each test render its own cards rather than reuse one left by an
        // earlier test.
        xf::card_cache().clear();
        fill_window(kFence);
    }
    void card_look_on() { xf::design_ref().enabled = true; }

    harness::LookScope look_;  // also unsets TANSY_ROUNDED
};

struct Probe {
    const char* name;
    int x, y;
    uint32_t color;
};

// Checks with EXPECT, so one run reports every wrong probe of a shape, each with its name. Both
// sides go through hex6 to make the failure text readable as colours.
void expect_probes(const Pixels& p, const Probe* probes, size_t n, const char* shape) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(hex6(p.at(probes[i].x, probes[i].y)), hex6(probes[i].color)) << shape << ": " << probes[i].name;
}

// The box's right and bottom coordinates are exclusive: filling 20, 20 to 80, 60 has its last
// pixel at (79, 59), which is why the far corners are probed there and the fence begins at 80 and
// 60.
TEST_F(Shapes, PlainRoundedFillIsTwoRectanglesAndFourPieArcs) {
    xf::fill_rounded_rect(dpy_, win_, gc_, plain_style(6), 20, 20, 80, 60);
    Pixels p = read_window();
    const Probe probes[] = {
        {"top left corner cut", 20, 20, kFence},      {"below top left, outside the arc", 20, 21, kFence},
        {"top right corner cut", 79, 20, kFence},     {"below top right", 79, 21, kFence},
        {"bottom right corner cut", 79, 59, kFence},  {"above bottom right", 79, 58, kFence},
        {"bottom left corner cut", 20, 59, kFence},   {"above bottom left", 20, 58, kFence},
        {"top left arc", 23, 23, kFill},              {"top right arc", 76, 23, kFill},
        {"bottom right arc", 76, 56, kFill},          {"bottom left arc", 23, 56, kFill},
        {"top edge after the radius", 26, 20, kFill}, {"top edge before the radius", 73, 20, kFill},
        {"left edge below the radius", 20, 26, kFill}, {"right edge", 79, 40, kFill},
        {"bottom edge", 50, 59, kFill},               {"centre", 50, 40, kFill},
    };
    expect_probes(p, probes, std::size(probes), "radius 6");
    EXPECT_EQ(p.fence_breaks(kFence, {20, 20, 80, 60}), 0);
    EXPECT_FALSE(xf::rounded_fill_rect().carded);
    EXPECT_EQ(x_errors(), 0);
}

// With radius 6, a side of 12 still gives a square box and 13 x 13 is the first rounded one. One
// short side is enough, as 40 x 12 and 12 x 40 show, and a radius of zero or below also gives
// square corners.
TEST_F(Shapes, SmallBoxesAndSquareStylesFillPlainRectangles) {
    const struct {
        const char* name;
        int w, h, radius;
        bool rounded;
    } cases[] = {
        {"12 high", 40, 12, 6, false}, {"12 wide", 12, 40, 6, false}, {"12 x 12", 12, 12, 6, false},
        {"13 x 13", 13, 13, 6, true},  {"radius 0", 40, 40, 0, false}, {"negative radius", 40, 40, -3, false},
    };
    for (const auto& c : cases) {
        fill_window(kFence);
        xf::fill_rounded_rect(dpy_, win_, gc_, plain_style(c.radius), 100, 100, 100 + c.w, 100 + c.h);
        Pixels p = read_window();
        // A rounded box leaves its corner pixels in the fence colour, a square one fills them, so
        // two corners are enough to tell which path was taken.
        EXPECT_EQ(p.at(100, 100), c.rounded ? kFence : kFill) << c.name << ": top left corner";
        EXPECT_EQ(p.at(99 + c.w, 99 + c.h), c.rounded ? kFence : kFill) << c.name << ": bottom right corner";
        EXPECT_EQ(p.at(100 + c.w / 2, 100 + c.h / 2), kFill) << c.name << ": middle";
        EXPECT_EQ(p.fence_breaks(kFence, {100, 100, 100 + c.w, 100 + c.h}), 0) << c.name;
    }
}

// Xlib takes widths and heights as unsigned, so a negative size passed on would become a huge one.
// One call has x reversed with radius 0, the other y reversed with radius 6, to cover both the
// square and the rounded path.
TEST_F(Shapes, InvertedBoxFillsNothing) {
    xf::fill_rounded_rect(dpy_, win_, gc_, plain_style(0), 200, 100, 150, 140);
    xf::fill_rounded_rect(dpy_, win_, gc_, plain_style(6), 100, 200, 150, 180);
    // The empty rectangle exempts no pixel, so the whole window must still be fence.
    EXPECT_EQ(read_window().fence_breaks(kFence, {0, 0, 0, 0}), 0);
}

// Unlike a fill, an outline includes its right and bottom coordinates: the line passes through
// (80, 60). The allowed rectangle therefore ends at 81, 61, one pixel further than for the fill of
// the same box.
TEST_F(Shapes, SquareOutlineRunsAlongTheBoxEdges) {
    xf::draw_rounded_outline(dpy_, win_, gc_, plain_style(0), 20, 20, 80, 60);
    Pixels p = read_window();
    const Probe probes[] = {
        {"top left", 20, 20, kLine},     {"top right", 80, 20, kLine}, {"bottom right", 80, 60, kLine},
        {"bottom left", 20, 60, kLine},  {"top edge", 50, 20, kLine},  {"inside", 50, 40, kFence},
        {"just inside the top", 50, 21, kFence},
    };
    expect_probes(p, probes, std::size(probes), "square outline");
    EXPECT_EQ(p.fence_breaks(kFence, {20, 20, 81, 61}), 0);
}

TEST_F(Shapes, RoundedOutlineIsFourLinesAndFourArcs) {
    xf::draw_rounded_outline(dpy_, win_, gc_, plain_style(6), 20, 20, 80, 60);
    Pixels p = read_window();
    const Probe probes[] = {
        {"corner left open", 20, 20, kFence}, {"top line", 50, 20, kLine},    {"right line", 80, 40, kLine},
        {"left line", 20, 40, kLine},         {"bottom line", 50, 60, kLine}, {"inside", 50, 40, kFence},
    };
    expect_probes(p, probes, std::size(probes), "rounded outline");
    EXPECT_EQ(p.fence_breaks(kFence, {20, 20, 81, 61}), 0);
}

// A card already contains a one-pixel border, so the outline call after it must draw nothing; a
// wider border is still drawn on top. In both cases the call clears the carded record.
TEST_F(Shapes, OutlineAfterACardedFillFollowsTheBorderWidth) {
    card_look_on();
    const struct {
        const char* name;
        int border_width;
        bool outlined;
    } cases[] = {{"1-pixel border: the card's own", 1, false}, {"2-pixel border drawn on top", 2, true}};
    for (const auto& c : cases) {
        fill_window(kFence);
        SStyle s = rgb_style(6, c.border_width);
        xf::fill_rounded_rect(dpy_, win_, gc_, s, 100, 100, 200, 134);
        ASSERT_TRUE(xf::rounded_fill_rect().carded) << c.name;
        Pixels card = read_window();
        xf::draw_rounded_outline(dpy_, win_, gc_, s, 100, 100, 200, 134);
        Pixels after = read_window();
        EXPECT_FALSE(xf::rounded_fill_rect().carded) << c.name;
        // Comparing two truth values checks both directions: the line must be there when outlined
        // is true and absent when it is false.
        EXPECT_EQ(after.at(150, 100) == kLine, c.outlined) << c.name << ": top line";
        EXPECT_EQ(after.words != card.words, c.outlined) << c.name;
    }
}

TEST_F(Shapes, OutlineOfAnotherBoxAfterACardedFillIsDrawn) {
    card_look_on();
    // With a border width of 1, an outline of the carded box itself would be skipped, so the line
    // seen at (50, 20) proves that the box's coordinates are compared as well.
    SStyle s = rgb_style(6, 1);
    xf::fill_rounded_rect(dpy_, win_, gc_, s, 100, 100, 200, 134);
    ASSERT_TRUE(xf::rounded_fill_rect().carded);
    xf::draw_rounded_outline(dpy_, win_, gc_, s, 20, 20, 80, 60);
    EXPECT_EQ(read_window().at(50, 20), kLine);
    EXPECT_FALSE(xf::rounded_fill_rect().carded);
    // The record is spent: a second outline of the carded box is drawn.
    xf::draw_rounded_outline(dpy_, win_, gc_, s, 100, 100, 200, 134);
    EXPECT_EQ(read_window().at(150, 100), kLine);
}

TEST_F(Shapes, CardLookNeedsRgbValuesAndRoundingOn) {
    card_look_on();
    const struct {
        const char* name;
        bool rgb;
        const char* rounded_env;
        bool carded;
    } cases[] = {
        {"rgb style, rounding on", true, nullptr, true},
        {"no rgb values", false, nullptr, false},
        {"TANSY_ROUNDED off", true, "off", false},
        {"TANSY_ROUNDED 0", true, "0", false},
    };
    // The variable is set or removed for each row, so no row inherits the setting of the one
    // before it.
    for (const auto& c : cases) {
        if (c.rounded_env)
            setenv("TANSY_ROUNDED", c.rounded_env, 1);
        else
            unsetenv("TANSY_ROUNDED");
        fill_window(kFence);
        SStyle s = c.rgb ? rgb_style(6) : plain_style(6);
        xf::fill_rounded_rect(dpy_, win_, gc_, s, 100, 100, 200, 134);
        EXPECT_EQ(xf::rounded_fill_rect().carded, c.carded) << c.name;
        // A carded fill casts a shadow below the box; a plain one stays inside.
        Pixels p = read_window();
        // The shadow falls outside the box and so breaks the fence, which makes this a check on
        // the pixels that doesn't depend on the carded flag.
        EXPECT_EQ(p.fence_breaks(kFence, {100, 100, 200, 134}) > 0, c.carded) << c.name;
        EXPECT_EQ(p.at(150, 117) == kFill, !c.carded) << c.name << ": plain fill colour";
    }
}

TEST_F(Shapes, CardedFillUsesTheShadedStyleColours) {
    card_look_on();
    // The strength is fixed here because the expected card below repeats it in its shadow value,
    // 0.5 * 0.45 = 0.225.
    xf::design_ref().shadow_strength = 0.45;
    SStyle s = rgb_style(6);
    xf::fill_rounded_rect(dpy_, win_, gc_, s, 100, 100, 200, 134);
    Pixels p = read_window();
    // Top row inside the border: lightened bg; bottom row: darkened bg.
    Srgb top = xf::lightened(s.bg), bottom = xf::darkened(s.bg);
    // Rebuilds the card that the fill should have used: the box from 100, 100 to 200, 134 is 100
    // wide and 34 high. Its fields must follow the ones the fill passes, or the two renderings
    // can't match.
    xf::CardSpec spec{100, 34, xf::radius_for(100, 34, 0), 1, 6, 16, 0.5 * 0.45, top, bottom, s.border,
                      xf::design_ref().window_bg};
    int w = 0, h = 0;
    std::vector<uint32_t> img = xf::render_card_rgba(spec, w, h);
    // The rendered image has a margin of 24 pixels around the card, so column 24 + 50 and row 24 +
    // 17 correspond to window pixel (150, 117). The next check demands alpha 255 there, since a
    // see-through pixel would be mixed with the window and couldn't be compared directly.
    EXPECT_EQ(hex6(p.at(150, 117)), hex6(img[size_t(24 + 17) * w + 24 + 50])) << "centre";
    EXPECT_EQ(img[size_t(24 + 17) * w + 24 + 50] >> 24, 255u);
}

// Pixel (x1 + 3, y1 + 3) lies inside a card of radius 8 but outside one of
// radius 18 on a 400 x 100 box, which tells the two radius rules apart.
TEST_F(Shapes, PolishedControlKeepsTheSmallRadiusOnLargeBoxes) {
    card_look_on();
    // Measured between pixel centres, the probe is 4.5 pixels short of a radius-8 arc's centre on
    // both axes, about 6.4 away and so inside. For radius 18 it is 14.5 short on both, about 20.5
    // away and so outside.
    SStyle s = rgb_style(6);
    fill_window(kFence);
    xf::draw_polished(dpy_, win_, gc_, s, 0, 150, 400, 250);
    uint32_t large = read_window().at(3, 153);
    // The fence is painted again so that nothing of the first card remains under the second one.
    fill_window(kFence);
    xf::draw_polished_control(dpy_, win_, gc_, s, 0, 150, 400, 250);
    uint32_t small = read_window().at(3, 153);
    // Outside the radius-18 card only a faint shadow reaches the corner.
    EXPECT_LE(std::abs(int(large & 0xff) - int(kFence & 0xff)), 2) << hex6(large);
    // Inside the radius-8 card the pixel is the card's top colour.
    Srgb top = xf::lightened(s.bg);
    // Row 3 of 100 has hardly left the top colour, hence the tolerance of 2. Shifting by 16 leaves
    // just the red channel.
    EXPECT_LE(std::abs(int(small >> 16) - top.r), 2) << hex6(small);
}

// The style has RGB values but the card look is not switched on, so both functions must fall back
// to a plain fill followed by an outline. The outline again reaches x = 80 and y = 60.
TEST_F(Shapes, PolishedBoxesWithoutTheCardLookAreFilledAndOutlined) {
    const struct {
        const char* name;
        void (*draw)(Display*, Drawable, GC, const SStyle&, int, int, int, int);
    } cases[] = {{"draw_polished", xf::draw_polished}, {"draw_polished_control", xf::draw_polished_control}};
    for (const auto& c : cases) {
        fill_window(kFence);
        c.draw(dpy_, win_, gc_, rgb_style(6), 20, 20, 80, 60);
        Pixels p = read_window();
        const Probe probes[] = {
            {"top line", 50, 20, kLine}, {"centre", 50, 40, kFill}, {"corner", 20, 20, kFence}};
        expect_probes(p, probes, std::size(probes), c.name);
        EXPECT_EQ(p.fence_breaks(kFence, {20, 20, 81, 61}), 0) << c.name;
    }
}

TEST_F(Shapes, ShellWithoutCardFillsARectangleInTheCurrentForeground) {
    card_look_on();
    XSetForeground(dpy_, gc_, 0x112233);
    // Set to true beforehand, so that finding it false afterwards proves draw_shell cleared it.
    xf::shell_rounded_flag() = true;
    xf::draw_shell(dpy_, win_, gc_, rgb_style(6), {255, 255, 255}, false, 1.0, 20, 20, 80, 60, true);
    Pixels p = read_window();
    EXPECT_FALSE(xf::shell_rounded_flag());
    // 0x112233 occurs in neither the style nor the colour argument, so it can only come from the
    // GC's current foreground. The caller must set that before a shell without a card is drawn.
    EXPECT_EQ(p.at(20, 20), 0x112233u);
    EXPECT_EQ(p.at(79, 59), 0x112233u);
    EXPECT_EQ(p.fence_breaks(kFence, {20, 20, 80, 60}), 0);
}

// Only pure white is exchanged for the style's background, and only when the last argument allows
// it. The three rows change one of these conditions at a time.
TEST_F(Shapes, ShellCardSetsTheFlagAndMayTakeTheStyleForWhite) {
    card_look_on();
    const struct {
        const char* name;
        Srgb color;
        bool white_uses_style;
        Srgb expected_base;
    } cases[] = {
        {"white replaced by the style", {255, 255, 255}, true, {0xd0, 0x80, 0x30}},
        {"white kept", {255, 255, 255}, false, {255, 255, 255}},
        {"other colour kept", {40, 50, 60}, true, {40, 50, 60}},
    };
    SStyle s = rgb_style(6);
    for (const auto& c : cases) {
        fill_window(kFence);
        xf::draw_shell(dpy_, win_, gc_, s, c.color, true, 1.0, 20, 20, 320, 220, c.white_uses_style);
        EXPECT_TRUE(xf::shell_rounded_flag()) << c.name;
        // The centre row 100 of 200 is 100/199 of the way from the lightened
        // to the darkened base colour.
        Srgb top = xf::lightened(c.expected_base), bottom = xf::darkened(c.expected_base);
        // Blends one channel and rounds to the nearest integer: from 240 down to 200 gives 240 -
        // 40 * 100/199 = 219.9, so 220. The divisor is 199 because 200 rows have 199 steps between
        // the first and the last.
        auto row = [&](int a, int b) { return uint32_t(std::lround(a + (b - a) * (100.0 / 199))); };
        uint32_t want = row(top.r, bottom.r) << 16 | row(top.g, bottom.g) << 8 | row(top.b, bottom.b);
        EXPECT_EQ(hex6(read_window().at(170, 120)), hex6(want)) << c.name;
    }
}

TEST_F(Shapes, ShellWithoutRgbStyleBordersWithTheColourDarkened) {
    card_look_on();
    // The style carries no RGB border, so the border colour has to be derived from the shell
    // colour, which isn't white and is therefore kept.
    xf::draw_shell(dpy_, win_, gc_, plain_style(6), {200, 100, 50}, true, 0.0, 20, 20, 320, 220, true);
    ASSERT_TRUE(xf::shell_rounded_flag());
    // Top edge middle: coverage 1, d = -0.5, half way from the top colour to
    // the border (200, 100, 50) x 0.78 = (156, 78, 39).
    Srgb top = xf::lightened({200, 100, 50});
    // Each channel lies midway between the card's top colour and the darkened border, and is
    // rounded separately before being packed as 0xRRGGBB.
    uint32_t want = uint32_t(std::lround(top.r + (156 - top.r) * 0.5)) << 16 |
                    uint32_t(std::lround(top.g + (78 - top.g) * 0.5)) << 8 |
                    uint32_t(std::lround(top.b + (39 - top.b) * 0.5));
    EXPECT_EQ(hex6(read_window().at(170, 20)), hex6(want));
}

}  // namespace
