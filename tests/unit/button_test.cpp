// GtkButton without drawing: sequences of presses, releases and keys and
// what they activate, the rounded hit test, response fields and caption
// placement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/gtk_button.h"

namespace {

// Press, Release and Key call a handler and yield a letter in the result string; MakeInsensitive
// and Hide set a field on the button and yield none.
enum class Ev { Press, Release, Key, MakeInsensitive, Hide };

// One field carries both codes, and keysyms set its type. Steps that need no position or code keep
// the defaults, which are then not read.
struct Step {
    Ev ev;
    int x = 0, y = 0;       // Press and Release
    unsigned long code = 1;  // mouse button, or keysym for Key
};
// The button's box is (10, 20)-(110, 54): 100 x 34, radius 8 when rounded.
Step press(int x, int y, unsigned b = 1) { return {Ev::Press, x, y, b}; }
Step release(int x, int y, unsigned b = 1) { return {Ev::Release, x, y, b}; }
Step key(unsigned long sym) { return {Ev::Key, 0, 0, sym}; }
Step make_insensitive() { return {Ev::MakeInsensitive}; }
Step hide() { return {Ev::Hide}; }

// X keysyms. Latin characters are their own keysyms, so the table can also pass 'a' directly.
constexpr unsigned long kReturn = 0xff0d, kSpace = 0x20, kKpEnter = 0xff8d;

// The last three fields describe the button after the whole sequence. taken can be shorter than
// steps: press, make_insensitive, release gives "TT".
struct SequenceCase {
    const char* name;
    bool rounded;
    bool focused_at_start;
    std::vector<Step> steps;
    std::string taken;  // 'T' / 'F' per step that returns a result
    int clicks;
    bool pressed, focused;
};

class ButtonLogic : public WidgetLogic {
protected:
    // The last four arguments are x, y, width and height, so the far corner is (110, 54).
    GtkButton make() { return GtkButton(nullptr, 0, 0, nullptr, &registry_, 10, 20, 100, 34); }

    // Plays the steps in order on one button, so state such as pressed and focused carries from
    // step to step.
    std::string run(GtkButton& b, const std::vector<Step>& steps) {
        std::string taken;
        for (const Step& s : steps) {
            switch (s.ev) {
            case Ev::Press: taken += b.on_button_press(s.x, s.y, static_cast<unsigned>(s.code)) ? 'T' : 'F'; break;
            case Ev::Release: taken += b.on_button_release(s.x, s.y, static_cast<unsigned>(s.code)) ? 'T' : 'F'; break;
            case Ev::Key: taken += b.on_key(s.code, "") ? 'T' : 'F'; break;
            // Set directly, as a program might between two events; no handler runs, so a held
            // press stays held.
            case Ev::MakeInsensitive: b.sensitive = false; break;
            case Ev::Hide: b.visible = false; break;
            }
        }
        return taken;
    }
};

// An activation needs an accepted press and a release inside while visible. Sensitivity counts at
// the press, not at the release. The box includes its far edge, so a release at (110, 54)
// activates in the plain look, while the rounded look cuts the corners off. An accepted press also
// takes the focus, which keys require.
TEST_F(ButtonLogic, PressReleaseAndKeySequences) {
    const std::vector<SequenceCase> cases = {
        {"click inside activates", false, false, {press(50, 30), release(52, 31)}, "TT", 1, false, true},
        {"release outside cancels but is consumed", false, false, {press(50, 30), release(200, 30)}, "TT", 0, false, true},
        {"press with button 3 is refused, release 1 then too", false, false, {press(50, 30, 3), release(50, 30)}, "FF",
         0, false, false},
        {"release of button 3 leaves the press held", false, false, {press(50, 30), release(50, 30, 3)}, "TF", 0, true,
         true},
        {"press outside is refused", false, false, {press(9, 30), release(50, 30)}, "FF", 0, false, false},
        {"plain look: the corner pixel is inside", false, false, {press(10, 20), release(110, 54)}, "TT", 1, false, true},
        {"rounded look: the corner pixel is outside", true, false, {press(10, 20)}, "F", 0, false, false},
        {"rounded look: the middle of the top edge is inside", true, false, {press(60, 20), release(60, 54)}, "TT", 1,
         false, true},
        {"rounded look: release in a corner cancels", true, false, {press(60, 30), release(110, 54)}, "TT", 0, false, true},
        {"made insensitive while held still activates", false, false, {press(50, 30), make_insensitive(), release(50, 30)},
         "TT", 1, false, true},
        {"hidden while held: release consumed, no activation", false, false, {press(50, 30), hide(), release(50, 30)},
         "TT", 0, false, true},
        {"a second release is not taken", false, false, {press(50, 30), release(50, 30), release(50, 30)}, "TTF", 1,
         false, true},
        {"Return on a focused button activates", false, true, {key(kReturn)}, "T", 1, false, true},
        {"space activates without a pressed look", false, true, {key(kSpace)}, "T", 1, false, true},
        {"keypad Enter does not activate", false, true, {key(kKpEnter)}, "F", 0, false, true},
        {"other keys are refused", false, true, {key('a'), key(0xff51)}, "FF", 0, false, true},
        {"keys before any click are refused", false, false, {key(kReturn)}, "F", 0, false, false},
        {"a click gives the focus for later keys", false, false, {press(50, 30), release(50, 30), key(kSpace)}, "TTT", 2,
         false, true},
        {"Return on a focused insensitive button does nothing", false, true, {make_insensitive(), key(kReturn)}, "F", 0,
         false, true},
        {"an insensitive button refuses presses", false, false, {make_insensitive(), press(50, 30), release(50, 30)}, "FF",
         0, false, false},
        {"a hidden button refuses presses", false, false, {hide(), press(50, 30)}, "F", 0, false, false},
    };
    for (const SequenceCase& c : cases) {
        // The design is global, so it is reset first; otherwise a rounded case would leave its
        // theme to the plain cases after it.
        xf::design_ref() = xf::Design();
        if (c.rounded) use_theme("github-light");
        GtkButton b = make();
        // Focus is set by hand so that key cases need no click, which would add to the count.
        b.focused = c.focused_at_start;
        int clicks = 0;
        b.on_click = [&] { ++clicks; };
        EXPECT_EQ(run(b, c.steps), c.taken) << c.name;
        EXPECT_EQ(clicks, c.clicks) << c.name;
        // Stays true only in the case where button 3 is released: the press of button 1 is still
        // waiting for its own release.
        EXPECT_EQ(b.pressed, c.pressed) << c.name;
        EXPECT_EQ(b.focused, c.focused) << c.name;
    }
}

// Response 0 means none: such an activation sets neither field. The value 7 is stored through a
// key press, and a later mouse click with response 0 must leave it there, so both ways of
// activating are covered.
TEST_F(ButtonLogic, ActivationReportsANonZeroResponse) {
    GtkButton b = make();
    b.focused = true;
    EXPECT_TRUE(b.on_key(kReturn, ""));  // no callback set: nothing to call
    EXPECT_FALSE(b.responded);
    EXPECT_EQ(b.last_response, 0);
    b.response = 7;
    EXPECT_TRUE(b.on_key(kSpace, ""));
    EXPECT_TRUE(b.responded);
    EXPECT_EQ(b.last_response, 7);
    b.response = 0;
    // The release activates only after an accepted press, so a refused press ends the test here.
    ASSERT_TRUE(b.on_button_press(50, 30, 1));
    ASSERT_TRUE(b.on_button_release(50, 30, 1));
    EXPECT_EQ(b.last_response, 7) << "a zero response leaves the last one";
}

TEST_F(ButtonLogic, StartsWithTheFrameDefaults) {
    GtkButton b = make();
    EXPECT_EQ(b.class_name, "GtkButton");
    EXPECT_EQ(b.text, "Button");
    EXPECT_EQ(b.x2, 110);
    EXPECT_EQ(b.y2, 54);
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.sensitive);
    // One check for three flags that must all start false.
    EXPECT_FALSE(b.focused || b.pressed || b.is_default);
    EXPECT_EQ(b.insensitive_fg, (Srgb{140, 140, 140}));
}

struct CaptionCase {
    const char* name;
    int tw, inset;
    int left;  // relative to x1 of the 100-pixel box
};

// The caption starts at half the free width, but not before the inset. Width 41 leaves 59, halved
// down to 29. Width 70 gives 15, above the inset 14; width 74 gives 13 and is moved to 14. Width
// 130 gives a negative half and starts at the inset too.
TEST_F(ButtonLogic, CaptionIsCentredWhenTheInsetAllows) {
    const std::vector<CaptionCase> cases = {
        {"narrow caption is centred", 40, 2, 30},
        {"odd free width halves down", 41, 2, 29},
        {"half the free width just above the inset is centred", 70, 14, 15},
        {"half the free width below the inset starts at the inset", 74, 14, 14},
        {"a caption as wide as the box starts at the inset", 100, 2, 2},
        {"a caption wider than the box starts at the inset", 130, 2, 2},
    };
    GtkButton b = make();
    // caption_left returns a window coordinate, so x1 is taken off to compare with the table's
    // offset. One button serves all cases.
    for (const CaptionCase& c : cases) EXPECT_EQ(b.caption_left(c.tw, c.inset) - b.x1, c.left) << c.name;
}

}  // namespace
