// The shared metrics of the card look: the TANSY_ROUNDED switch, corner
// radii, rounded hit tests, text insets and the card colour steps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw/design.h"
#include "look_scope.h"

namespace {

// Turns the card look on (as theme application does) with TANSY_ROUNDED
// unset, and restores both afterwards.
class DesignRounded : public ::testing::Test {
protected:
    // Writes through design_ref() to state shared by the whole process, so the tests below may
    // change the flag and the base size freely only because look_ puts things back.
    void SetUp() override { xf::design_ref().enabled = true; }
    // GoogleTest builds a new fixture object for each test, so this member exists before SetUp()
    // sets the flag and is destroyed after the test body, even when an ASSERT ends the body early.
    harness::LookScope look_;  // unsets TANSY_ROUNDED for the test
};

// A null value and an empty string are different cases: the first removes the variable, the second
// leaves it set to nothing, and both keep rounding on.
struct SwitchCase {
    const char* name;
    const char* value;  // null: unset
    bool rounded;
};

// The match is on the whole string and is case-sensitive. All rows run in one process, so the
// variable has to be read again on each call; a value cached at first use would fail the second
// row.
TEST_F(DesignRounded, TansyRoundedSwitchesOffOnlyForZeroAndOff) {
    const SwitchCase cases[] = {
        {"unset", nullptr, true},   {"zero", "0", false},       {"off", "off", false},
        {"capital Off", "Off", true}, {"two zeros", "00", true}, {"empty", "", true},
        {"one", "1", true},          {"off with blank", "off ", true},
    };
    for (const SwitchCase& c : cases) {
        // setenv() needs a real string, so null takes the other branch. The overwrite argument of
        // 1 matters because the previous row's value is still set: with 0, the "off" row would
        // still see "0".
        if (c.value)
            setenv("TANSY_ROUNDED", c.value, 1);
        else
            unsetenv("TANSY_ROUNDED");
        EXPECT_EQ(xf::rounded_enabled(), c.rounded) << c.name;
        // Switched off, the hit test is a plain rectangle test: the corner is inside.
        EXPECT_EQ(xf::rounded_contains(0, 0, 0, 0, 100, 34, 8), !c.rounded) << c.name;
    }
}

// The variable is unset here, so the flag alone decides. The insets fall back to the fixed 2 and
// 8, the same pair that TANSY_ROUNDED=off gives.
TEST_F(DesignRounded, DesignEnabledFalseKeepsRoundingOff) {
    xf::design_ref().enabled = false;
    EXPECT_FALSE(xf::rounded_enabled());
    EXPECT_EQ(xf::text_inset(SStyle{}), 2);
    EXPECT_EQ(xf::entry_inset(), 8);
}

// Checks a fresh Design, not the shared one. The numbers expected further down rest on these
// defaults, so changing one means reworking those tables too.
TEST(Design, InitialValues) {
    xf::Design d;
    EXPECT_FALSE(d.enabled);
    EXPECT_DOUBLE_EQ(d.radius_scale_large, 1.1);
    EXPECT_DOUBLE_EQ(d.radius_scale_small, 0.5);
    EXPECT_DOUBLE_EQ(d.inset_scale, 0.9);
    EXPECT_EQ(d.base_size, 16);
    EXPECT_EQ(d.card_border, 1);
    EXPECT_EQ(d.shadow_dy, 6);
    EXPECT_EQ(d.shadow_blur, 16);
    EXPECT_DOUBLE_EQ(d.shadow_strength, 0.45);
    EXPECT_DOUBLE_EQ(d.lighten, 0.07);
    EXPECT_DOUBLE_EQ(d.darken, 0.05);
    EXPECT_EQ(d.window_bg, (Srgb{13, 17, 23}));
}

struct RadiusCase {
    const char* name;
    int w, h, text_h;
    int radius;
};

// The base is the larger of 16 and text_h, at most 40. It is multiplied by the large or small
// factor, rounded, and limited to half the shorter side: text_h 20 gives 20 x 0.5 = 10, and 60
// gives 40 x 1.1 = 44.
TEST(Design, RadiusForBoxSizes) {
    const RadiusCase cases[] = {
        {"wide box, large factor 16 x 1.1 = 17.6", 300, 40, 0, 18},
        {"wide box limited by half the height", 300, 30, 0, 15},
        {"button, small factor", 100, 34, 0, 8},
        {"flat box limited by half the height", 100, 10, 0, 5},
        {"tall text raises the base", 100, 34, 20, 10},
        {"tall box, large factor", 120, 90, 0, 18},
        {"base capped at 40", 600, 400, 60, 44},
        {"odd side halves truncating", 100, 7, 0, 3},
        {"empty box", 0, 0, 0, 0},
        {"inverted box gives 0", -20, 30, 0, 0},
    };
    for (const RadiusCase& c : cases) EXPECT_EQ(xf::radius_for(c.w, c.h, c.text_h), c.radius) << c.name;
}

struct HitCase {
    const char* name;
    int px, py;
    bool inside;
};

// Near a corner the squared distance to the arc's centre, (8, 8) at the top left, is compared with
// 8 x 8 = 64, and equality counts as inside. The right and bottom edges belong to the box, so x =
// 100 and y = 34 can hit.
TEST_F(DesignRounded, RoundedContainsCutsTheCorners) {
    const HitCase cases[] = {
        {"corner point", 0, 0, false},
        {"near the corner, 72 > 64", 2, 2, false},
        {"top edge where the arc ends", 8, 0, true},
        {"bottom right corner", 100, 34, false},
        {"bottom edge middle", 50, 34, true},
        {"on the arc, 36 + 16 <= 64", 2, 4, true},
        {"left of the box", -1, 17, false},
        {"below the box", 50, 35, false},
        {"centre", 50, 17, true},
        {"right edge middle", 100, 17, true},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(xf::rounded_contains(c.px, c.py, 0, 0, 100, 34, 8), c.inside) << c.name;
}

TEST_F(DesignRounded, RoundedContainsLimitsTheRadiusToHalfTheBox) {
    // r = 50 on a 20 x 20 box acts as r = 10: a circle.
    EXPECT_TRUE(xf::rounded_contains(10, 0, 0, 0, 20, 20, 50));
    // Measured from the centre (10, 10): 64 + 64 = 128 > 100.
    EXPECT_FALSE(xf::rounded_contains(2, 2, 0, 0, 20, 20, 50));
    EXPECT_TRUE(xf::rounded_contains(3, 3, 0, 0, 20, 20, 50));  // 49 + 49 <= 100
    EXPECT_TRUE(xf::rounded_contains(0, 0, 0, 0, 20, 20, 0)) << "r 0 is a rectangle";
}

TEST_F(DesignRounded, TextInsetsFollowTheBaseSize) {
    SStyle plain;  // no font: height 0
    EXPECT_EQ(xf::text_inset(plain), 14);  // lround(16 x 0.9) = 14.4 -> 14
    EXPECT_EQ(xf::entry_inset(), 14);
    xf::design_ref().base_size = 1;
    EXPECT_EQ(xf::text_inset(plain), 2) << "lower bound 2";
    EXPECT_EQ(xf::entry_inset(), 1) << "entries have no lower bound";
    xf::design_ref().base_size = 100;
    EXPECT_EQ(xf::text_inset(plain), 36) << "base capped at 40";
    // base_size is still 100 here, so the results also show that the plain insets ignore it.
    setenv("TANSY_ROUNDED", "off", 1);
    EXPECT_EQ(xf::text_inset(plain), 2);
    EXPECT_EQ(xf::entry_inset(), 8);
}

// Each channel moves by a share of its distance to 255 or to 0 and is rounded to nearest, so it
// can't leave 0..255: 100 + 155 x 0.07 = 110.85.
TEST(Design, ColourStepsMoveTowardsWhiteAndBlack) {
    // lighten 0.07: 0 -> 17.85 -> 18; 255 stays; 100 -> 110.85 -> 111.
    EXPECT_EQ(xf::lightened({0, 255, 100}), (Srgb{18, 255, 111}));
    // darken 0.05: 100 -> 95; 255 -> 242.25 -> 242; 7 -> 6.65 -> 7.
    EXPECT_EQ(xf::darkened({100, 255, 7}), (Srgb{95, 242, 7}));
}

}  // namespace
