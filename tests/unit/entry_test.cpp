// GtkEntry without drawing: editing keys, selection, scrolling, filters and
// limits, set_text, mouse placement and drags, the text origin, and the
// default colours. The registry has no styles, so every byte is 8 pixels.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/gtk_entry.h"

namespace {

// Sends keys, mouse events and direct calls to a GtkEntry and checks what they leave behind: text,
// cursor, anchor, scroll, focus and the number of callbacks. cursor and anchor are byte offsets
// with the selection between them, so equal values mean that nothing is selected. Tests with a
// table build a new entry through make() for each row, so no state of an entry passes from one row
// to the next. Expected pixels follow from 8 per byte and an inset of 8 at each side, unless the
// design widens it. Theme and design are process-wide, so a test that needs one sets it itself.
constexpr unsigned long kLeft = 0xff51, kRight = 0xff53, kHome = 0xff50, kEnd = 0xff57;
constexpr unsigned long kBackSpace = 0xff08, kDelete = 0xffff, kReturn = 0xff0d, kKpEnter = 0xff8d;
constexpr unsigned long kTab = 0xff09;

struct Key {
    unsigned long sym;
    std::string text;
};
// The first byte serves as the key symbol and the whole string as the text typed, so typed("2345")
// is one key press that brings four bytes. Going through unsigned char keeps a byte of 0x80 or
// more from being sign-extended into a huge symbol.
Key typed(const std::string& s) { return {static_cast<unsigned long>(static_cast<unsigned char>(s[0])), s}; }
// For keys that bring no text, such as Home or BackSpace: the entry has only the symbol to go by.
Key sym(unsigned long k) { return {k, ""}; }

class EntryLogic : public WidgetLogic {
protected:
    // With the left edge at 10 and the top at 20, the default entry reaches to x 210 and y 54, and
    // in the plain look it has 200 - 2 * 8 = 184 pixels for text.
    GtkEntry make(int w = 200) { return GtkEntry(nullptr, 0, 0, nullptr, &registry_, 10, 20, w, 34); }
};

// One row: the state to start from, the keys to send and what must be seen after the last of them.
// configure may stay empty, so the loop tests it first; calling an empty std::function throws.
struct KeyCase {
    const char* name;
    std::string initial;
    int cursor, anchor;                       // placed after set_text
    std::function<void(GtkEntry&)> configure;  // may be empty
    std::vector<Key> keys;
    std::string taken;  // 'T' / 'F' per key
    std::string text;
    int cursor_after, anchor_after, scroll;
    // Calls of on_change and on_activate. A change is also reported where the text stays the same:
    // in a digits-only entry "x" inserts nothing and still counts, so "x" and "3" make 2.
    // BackSpace at 0 counts none.
    int changes, activations;
};

// Being taken and making an edit are separate results. BackSpace at 0 is taken without an edit,
// while an entry that is not editable refuses BackSpace and letters but still takes Left, Home and
// Return.
TEST_F(EntryLogic, KeysEditMoveAndReport) {
    // Leaves 60 - 16 = 44 pixels for text. Six bytes put the caret at 48, so the scroll becomes 4;
    // eight put it at 64, so it becomes 20. Only the right edge moves, after the entry was built,
    // so the width must be worked out from x1 and x2 when a key arrives.
    auto width60 = [](GtkEntry& e) { e.x2 = e.x1 + 60; };
    // Typing over a selection erases it first and reports once: "abcdef" with 1 to 5 selected
    // loses "bcde", X goes in at 1, and "aXf" is left with the caret at 2. A limit cuts the typed
    // text, not the old one: with "1" present and a limit of 3, "2345" has room for two bytes and
    // gives "123".
    const std::vector<KeyCase> cases = {
        {"typing inserts at the caret", "ad", 1, 1, {}, {typed("b"), typed("c")}, "TT", "abcd", 3, 3, 0, 2, 0},
        {"six characters scroll a 60-pixel entry by 4", "", 0, 0, width60,
         {typed("a"), typed("b"), typed("c"), typed("d"), typed("e"), typed("f")}, "TTTTTT", "abcdef", 6, 6, 4, 6, 0},
        {"Home then resets the scroll", "", 0, 0, width60,
         {typed("a"), typed("b"), typed("c"), typed("d"), typed("e"), typed("f"), sym(kHome)}, "TTTTTTT", "abcdef", 0,
         0, 0, 6, 0},
        {"End scrolls back to the caret", "abcdefgh", 0, 0, width60, {sym(kHome), sym(kEnd)}, "TT", "abcdefgh", 8, 8, 20,
         0, 0},
        {"BackSpace at 0 is taken and changes nothing", "abc", 0, 0, {}, {sym(kBackSpace)}, "T", "abc", 0, 0, 0, 0, 0},
        {"Delete at the end is taken and changes nothing", "abc", 3, 3, {}, {sym(kDelete)}, "T", "abc", 3, 3, 0, 0, 0},
        {"BackSpace erases the byte before the caret", "abc", 2, 2, {}, {sym(kBackSpace)}, "T", "ac", 1, 1, 0, 1, 0},
        {"Delete erases the byte at the caret", "abc", 1, 1, {}, {sym(kDelete)}, "T", "ac", 1, 1, 0, 1, 0},
        {"BackSpace erases the selection", "abcdef", 4, 1, {}, {sym(kBackSpace)}, "T", "aef", 1, 1, 0, 1, 0},
        {"Delete erases a backward selection", "abcdef", 1, 4, {}, {sym(kDelete)}, "T", "aef", 1, 1, 0, 1, 0},
        {"typing replaces the selection", "abcdef", 1, 5, {}, {typed("X")}, "T", "aXf", 2, 2, 0, 1, 0},
        {"Left collapses a selection to its left end", "abcdef", 4, 1, {}, {sym(kLeft)}, "T", "abcdef", 1, 1, 0, 0, 0},
        {"Right collapses a selection to its right end", "abcdef", 1, 4, {}, {sym(kRight)}, "T", "abcdef", 4, 4, 0, 0, 0},
        {"Left stops at 0", "ab", 0, 0, {}, {sym(kLeft)}, "T", "ab", 0, 0, 0, 0, 0},
        {"Right stops at the end", "ab", 2, 2, {}, {sym(kRight), sym(kLeft)}, "TT", "ab", 1, 1, 0, 0, 0},
        {"digits only: a letter inserts nothing but reports a change", "12", 2, 2,
         [](GtkEntry& e) { e.digits_only = true; }, {typed("x"), typed("3")}, "TT", "123", 3, 3, 0, 2, 0},
        {"max length: typing at the limit inserts nothing", "123", 3, 3, [](GtkEntry& e) { e.max_length = 3; },
         {typed("4")}, "T", "123", 3, 3, 0, 1, 0},
        {"max length: a multi-byte text is cut at the limit", "1", 1, 1, [](GtkEntry& e) { e.max_length = 3; },
         {typed("2345")}, "T", "123", 3, 3, 0, 1, 0},
        {"case mode 1 types capitals", "", 0, 0, [](GtkEntry& e) { e.case_mode = 1; }, {typed("aZ1")}, "T", "AZ1", 3, 3,
         0, 1, 0},
        {"case mode 2 types small letters", "", 0, 0, [](GtkEntry& e) { e.case_mode = 2; }, {typed("aZ1")}, "T", "az1", 3,
         3, 0, 1, 0},
        {"other case modes leave letters alone", "", 0, 0, [](GtkEntry& e) { e.case_mode = 3; }, {typed("aZ")}, "T", "aZ",
         2, 2, 0, 1, 0},
        {"non-printable bytes after a printable first byte are skipped", "", 0, 0, {}, {typed("a\tb\x7f")}, "T", "ab", 2,
         2, 0, 1, 0},
        {"a key whose text starts non-printable is refused", "ab", 1, 1, {}, {{kTab, "\t"}, sym(0xffe1)}, "FF", "ab", 1,
         1, 0, 0, 0},
        {"not editable: moves work, edits are refused", "abc", 3, 3, [](GtkEntry& e) { e.editable = false; },
         {sym(kLeft), sym(kBackSpace), typed("x"), sym(kHome)}, "TFFT", "abc", 0, 0, 0, 0, 0},
        {"Return activates, even when not editable", "abc", 1, 1, [](GtkEntry& e) { e.editable = false; },
         {sym(kReturn)}, "T", "abc", 1, 1, 0, 0, 1},
        {"keypad Enter activates", "abc", 1, 1, {}, {sym(kKpEnter)}, "T", "abc", 1, 1, 0, 0, 1},
        {"an unfocused entry takes no key", "abc", 3, 3, [](GtkEntry& e) { e.focused = false; },
         {typed("x"), sym(kHome)}, "FF", "abc", 3, 3, 0, 0, 0},
        {"an insensitive entry takes no key", "abc", 3, 3, [](GtkEntry& e) { e.sensitive = false; },
         {typed("x"), sym(kReturn)}, "FF", "abc", 3, 3, 0, 0, 0},
        {"text assigned directly: editing stays inside it", "Sample text", 11, 11, [](GtkEntry& e) { e.text = "80"; },
         {sym(kBackSpace), typed("5")}, "TT", "85", 2, 2, 0, 2, 0},
    };
    for (const KeyCase& c : cases) {
        GtkEntry e = make();
        // Comes before the row's offsets because set_text moves both to the end of the text. It
        // also comes before configure, so limits and filters set there act on the keys and not on
        // the initial text.
        e.set_text(c.initial);
        e.cursor = c.cursor;
        e.anchor = c.anchor;
        e.focused = true;
        // Runs after the focus and the offsets are set, so a row can override them. The row that
        // assigns "80" leaves the caret at 11, beyond the text; BackSpace must bring it back to 2
        // before erasing, which leaves "8" and then "85".
        if (c.configure) c.configure(e);
        int changes = 0, activations = 0;
        // Attached only now, so that the counts come from the keys alone.
        e.on_change = [&] { ++changes; };
        e.on_activate = [&] { ++activations; };
        std::string taken;
        // One letter per key shows in a single comparison which key was refused, as in "TFFT" for
        // the entry that is not editable.
        for (const Key& k : c.keys) taken += e.on_key(k.sym, k.text) ? 'T' : 'F';
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.cursor, c.cursor_after) << c.name;
        EXPECT_EQ(e.anchor, c.anchor_after) << c.name;
        EXPECT_EQ(e.scroll, c.scroll) << c.name;
        EXPECT_EQ(changes, c.changes) << c.name;
        EXPECT_EQ(activations, c.activations) << c.name;
    }
}

TEST_F(EntryLogic, KeysSetTheCaretVisibleAgain) {
    GtkEntry e = make();
    e.focused = true;
    // Hidden by hand, since a new entry starts with the caret shown and the last check would then
    // pass whatever the key did.
    e.caret_visible = false;
    EXPECT_FALSE(e.on_key(0xffe1, ""));  // Shift: not taken, still shows the caret
    EXPECT_TRUE(e.caret_visible);
}

struct SetTextCase {
    const char* name;
    std::function<void(GtkEntry&)> configure;
    std::string input;
    std::string text;
    int scroll;
};

// The order of the steps shows in "x1y2z3" with digits only and a limit of 2: filtering first
// gives "123" and then "12", while cutting first would keep "x1" and end with "1".
TEST_F(EntryLogic, SetTextFiltersFoldsCutsAndScrolls) {
    const std::vector<SetTextCase> cases = {
        {"plain text is kept", {}, "hello", "hello", 0},
        {"digits only keeps the digits in order", [](GtkEntry& e) { e.digits_only = true; }, "a1b22c3", "1223", 0},
        {"max length keeps the first bytes", [](GtkEntry& e) { e.max_length = 3; }, "98765", "987", 0},
        {"max length 0 means no limit", [](GtkEntry& e) { e.max_length = 0; }, "98765", "98765", 0},
        {"capitals in case mode 1", [](GtkEntry& e) { e.case_mode = 1; }, "abc-Def", "ABC-DEF", 0},
        {"small letters in case mode 2", [](GtkEntry& e) { e.case_mode = 2; }, "abc-Def", "abc-def", 0},
        {"filter before cut", [](GtkEntry& e) { e.digits_only = true, e.max_length = 2; }, "x1y2z3", "12", 0},
        {"a long text scrolls to show the caret at its end", [](GtkEntry& e) { e.x2 = e.x1 + 60; }, "abcdefghij", "abcdefghij", 36},
        {"empty text", {}, "", "", 0},
    };
    for (const SetTextCase& c : cases) {
        GtkEntry e = make();
        // Values that are wrong for each row, so set_text has to work out the scroll and move both
        // offsets itself. "hello" takes 40 of 184 pixels and must bring the scroll back to 0; ten
        // bytes in 44 pixels need 80 - 44 = 36.
        e.scroll = 99;
        e.cursor = 0;
        e.anchor = 0;
        // The limits are set before the text here, the other way round from the key test, because
        // set_text is what must apply them.
        if (c.configure) c.configure(e);
        int changes = 0;
        e.on_change = [&] { ++changes; };
        e.set_text(c.input);
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.cursor, static_cast<int>(c.text.size())) << c.name;
        EXPECT_EQ(e.anchor, static_cast<int>(c.text.size())) << c.name;
        EXPECT_EQ(e.scroll, c.scroll) << c.name;
        // set_text stays silent even when it alters the text; on_change is for edits made by keys.
        EXPECT_EQ(changes, 0) << c.name;
    }
}

TEST_F(EntryLogic, StartsWithTheCaretAtTheEndOfItsSampleText) {
    GtkEntry e = make();
    EXPECT_EQ(e.class_name, "GtkEntry");
    EXPECT_EQ(e.text, "Sample text");
    EXPECT_EQ(e.placeholder, "Type here...");
    EXPECT_EQ(e.cursor, 11);
    EXPECT_EQ(e.anchor, 11);
    // Position plus size: 10 + 200 here and 20 + 34 below. The press test shows that a point on
    // these far edges still counts as inside.
    EXPECT_EQ(e.x2, 210);
    EXPECT_EQ(e.y2, 54);
    EXPECT_FALSE(e.focused);
    EXPECT_TRUE(e.caret_visible);
}

TEST_F(EntryLogic, MeasuresPrefixesClampedToTheText) {
    GtkEntry e = make();
    e.set_text("abc");
    // An offset below 0 measures as 0 and one past the end as the whole text, so 50 gives 3 * 8 =
    // 24. Offsets can be out of range because text, cursor and anchor may each be assigned
    // directly.
    EXPECT_EQ(e.char_x(-1), 0);
    EXPECT_EQ(e.char_x(0), 0);
    EXPECT_EQ(e.char_x(2), 16);
    EXPECT_EQ(e.char_x(3), 24);
    EXPECT_EQ(e.char_x(50), 24);
}

struct OriginCase {
    const char* name;
    int align;
    std::string text;
    int expected;  // text_x() - x1
};

TEST_F(EntryLogic, TextOriginFollowsTheAlignment) {
    // 200-pixel entry, inset 8: 184 pixels for text.
    const std::vector<OriginCase> cases = {
        {"left", 0, "abcd", 8},
        {"negative align is left", -3, "abcd", 8},
        {"centred: half of 184 - 32", 1, "abcd", 8 + 76},
        {"centred, odd free width halves down", 1, "abcde", 8 + 72},
        {"right", 2, "abcd", 8 + 152},
        {"right for any other positive value", 7, "abcd", 8 + 152},
        {"empty text stays left", 2, "", 8},
        {"exactly filling text stays left", 2, std::string(23, 'x'), 8},
        {"too long text stays left", 1, std::string(30, 'x'), 8},
    };
    for (const OriginCase& c : cases) {
        GtkEntry e = make();
        e.align = c.align;
        e.set_text(c.text);
        // The origin does not include the scroll: 30 bytes take 240 pixels, 56 more than fit, and
        // text_x() still stands at the inset. Taking off x1 removes the entry's own position.
        EXPECT_EQ(e.text_x() - e.x1, c.expected) << c.name;
    }
}

TEST_F(EntryLogic, RoundedDrawingWidensTheInset) {
    use_theme("github-dark");  // inset lround(16 * 0.9) = 14
    GtkEntry e = make(60);     // 32 pixels for text
    e.set_text("abcde");       // caret at 40
    EXPECT_EQ(e.text_x() - e.x1, 14);
    // The wider inset leaves 60 - 2 * 14 = 32 pixels, and the caret at 40 lies 8 beyond them. In
    // the plain look 44 pixels would hold the same text without scrolling.
    EXPECT_EQ(e.scroll, 8);
}

struct ClickCase {
    const char* name;
    int scroll;
    int x;  // relative to the text origin
    int expected;
};

// The pixel within the text is the distance from the origin plus the scroll, and boundaries lie at
// multiples of 8. Pixel 12 is as far from 8 as from 16 and goes left, to 1; 13 goes to 2; pixel 1
// with a scroll of 16 is 17 and goes to 2. Beyond the text the result stops at 0 or 5.
TEST_F(EntryLogic, PressPutsTheCaretAtTheNearestBoundary) {
    const std::vector<ClickCase> cases = {
        {"left of the text", 0, -6, 0},
        {"inside the first character, nearer its left", 0, 3, 0},
        {"exactly halfway goes to the left boundary", 0, 12, 1},
        {"just past halfway goes right", 0, 13, 2},
        {"beyond the end", 0, 150, 5},
        {"scrolled text shifts the target", 16, 1, 2},
    };
    for (const ClickCase& c : cases) {
        GtkEntry e = make();
        e.set_text("abcde");
        // Set by hand, since "abcde" fits and set_text leaves the scroll at 0.
        e.scroll = c.scroll;
        // Offsets from -6 to 150 give x from 12 to 168, inside the entry, so the press must be
        // taken; after a refused one the checks below would mean nothing.
        ASSERT_TRUE(e.on_button_press(e.text_x() + c.x, 30, 1)) << c.name;
        EXPECT_EQ(e.cursor, c.expected) << c.name;
        EXPECT_EQ(e.anchor, c.expected) << c.name;
        EXPECT_TRUE(e.focused) << c.name;
        EXPECT_TRUE(e.dragging) << c.name;
    }
}

struct PressCase {
    const char* name;
    std::function<void(GtkEntry&)> configure;
    int x, y;
    unsigned button;
    bool taken;
};

TEST_F(EntryLogic, PressIsTakenOnlyInsideAVisibleSensitiveEntryWithButtonOne) {
    // Entry box (10, 20)-(110, 54): 100 x 34, radius 8 when rounded.
    auto themed = [](GtkEntry&) {
        // Runs after the entry was built, so the rounded shape has to be looked up at the press.
        // Point (10, 20) is in the rectangle but outside the corner's arc, while (60, 20) on the
        // same edge is clear of both arcs.
        tn_theme_active_ref() = find_theme("nord");
        tn_apply_design(tn_theme_active_ref());
    };
    const std::vector<PressCase> cases = {
        {"middle", {}, 60, 37, 1, true},
        {"corner, plain look", {}, 10, 20, 1, true},
        {"far corner, bounds inclusive", {}, 110, 54, 1, true},
        {"just outside", {}, 111, 37, 1, false},
        {"corner, rounded look", themed, 10, 20, 1, false},
        {"middle of the top edge, rounded look", themed, 60, 20, 1, true},
        {"button 3", {}, 60, 37, 3, false},
        {"hidden", [](GtkEntry& e) { e.visible = false; }, 60, 37, 1, false},
        {"insensitive", [](GtkEntry& e) { e.sensitive = false; }, 60, 37, 1, false},
    };
    for (const PressCase& c : cases) {
        xf::design_ref() = xf::Design();  // plain look unless the row themes it
        GtkEntry e = make(100);
        if (c.configure) c.configure(e);
        EXPECT_EQ(e.on_button_press(c.x, c.y, c.button), c.taken) << c.name;
        // The entry starts without focus or drag, so a refused press must leave both flags false.
        EXPECT_EQ(e.focused, c.taken) << c.name;
        EXPECT_EQ(e.dragging, c.taken) << c.name;
    }
}

TEST_F(EntryLogic, DragSelectsFromThePressToThePointer) {
    GtkEntry e = make();
    e.set_text("abcdef");
    int u = e.text_x();
    e.on_motion(u + 40, 0);  // not dragging yet: ignored
    EXPECT_EQ(e.cursor, 6);
    ASSERT_TRUE(e.on_button_press(u + 8, 30, 1));
    // 33 lies between the boundaries 32 and 40 and is nearer to 32, so the caret goes to 4. The y
    // of 999 is far below the entry: during a drag only x counts.
    e.on_motion(u + 33, 999);
    EXPECT_EQ(e.anchor, 1);
    EXPECT_EQ(e.cursor, 4);
    e.on_motion(u - 50, 0);  // back past the anchor: the selection flips
    EXPECT_EQ(e.anchor, 1);
    EXPECT_EQ(e.cursor, 0);
    // The release of another button is refused and the drag goes on.
    EXPECT_FALSE(e.on_button_release(u, 30, 3));
    EXPECT_TRUE(e.dragging);
    EXPECT_TRUE(e.on_button_release(u, 30, 1));
    EXPECT_FALSE(e.dragging);
    EXPECT_FALSE(e.on_button_release(u, 30, 1));
    e.on_motion(u + 40, 0);
    EXPECT_EQ(e.cursor, 0);
}

TEST_F(EntryLogic, DragScrollsToFollowTheCaret) {
    GtkEntry e = make(60);     // 44 pixels for text
    e.set_text("abcdefghij");  // 80 pixels: scrolled by 36
    ASSERT_EQ(e.scroll, 36);
    ASSERT_TRUE(e.on_button_press(e.text_x(), 30, 1));  // 36 pixels into the text: a tie, boundary 4
    EXPECT_EQ(e.cursor, 4);
    // Boundary 4 is at pixel 32, left of the first visible pixel 36, so the scroll drops just far
    // enough to show it.
    EXPECT_EQ(e.scroll, 32);
    // Pixel 32 + 100 = 132 is past the 80 of the text, so the caret goes to the end and the scroll
    // back to 80 - 44 = 36.
    e.on_motion(e.text_x() + 100, 0);
    EXPECT_EQ(e.cursor, 10);
    EXPECT_EQ(e.scroll, 36);
    e.on_motion(e.text_x() - 10, 0);  // 26 pixels into the text: boundary 3
    EXPECT_EQ(e.cursor, 3);
    EXPECT_EQ(e.anchor, 4);
    EXPECT_EQ(e.scroll, 24);
}

TEST_F(EntryLogic, SelectAllOnClickSelectsTheWholeText) {
    GtkEntry e = make();
    e.set_text("abcdef");
    e.select_all_on_click = true;
    // Pixel 20 would otherwise put the caret at 2. The press also gives the focus, without which
    // the key below would be refused.
    ASSERT_TRUE(e.on_button_press(e.text_x() + 20, 30, 1));
    EXPECT_EQ(e.anchor, 0);
    EXPECT_EQ(e.cursor, 6);
    EXPECT_TRUE(e.on_key(typed("z").sym, "z"));
    EXPECT_EQ(e.text, "z");
}

TEST_F(EntryLogic, DeleteSelectionErasesBetweenTheEndsWithoutCallback) {
    GtkEntry e = make();
    e.set_text("abcdef");
    int changes = 0;
    e.on_change = [&] { ++changes; };
    e.cursor = 1;
    e.anchor = 3;
    // Erases from the lower offset up to, but not including, the higher one, here "bc", and puts
    // both at the lower. The key handling reports the change, not this method.
    e.delete_selection();
    EXPECT_EQ(e.text, "adef");
    EXPECT_EQ(e.cursor, 1);
    EXPECT_EQ(e.anchor, 1);
    e.text = "x";  // assigned directly, positions beyond the new text
    e.cursor = 4;
    e.anchor = 9;
    // Both offsets must first come down to 1, the length of "x", which leaves nothing between
    // them. std::string::erase throws when its start lies beyond the end.
    e.delete_selection();
    EXPECT_EQ(e.text, "x");
    EXPECT_EQ(e.cursor, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(EntryLogic, DefaultColoursComeFromTheActiveTheme) {
    GtkEntry plain = make();
    EXPECT_EQ(plain.bg, (Srgb{255, 255, 255}));
    EXPECT_EQ(plain.insensitive_bg, (Srgb{235, 235, 235}));
    EXPECT_EQ(plain.focus_ring, (Srgb{60, 120, 200}));
    EXPECT_EQ(plain.selection, (Srgb{180, 205, 245}));
    EXPECT_EQ(plain.placeholder_fg, (Srgb{150, 150, 150}));
    EXPECT_EQ(plain.insensitive_fg, (Srgb{140, 140, 140}));
    EXPECT_EQ(plain.caret, (Srgb{20, 20, 20}));

    // Only the active theme is switched and no design applied, so the colours below must come from
    // the theme itself, read when the entry is built.
    tn_theme_active_ref() = find_theme("github-dark");
    GtkEntry themed = make();
    EXPECT_EQ(themed.bg, (Srgb{0x0d, 0x11, 0x17}));
    EXPECT_EQ(themed.insensitive_bg, (Srgb{0x16, 0x1b, 0x22}));
    EXPECT_EQ(themed.focus_ring, (Srgb{0x2f, 0x81, 0xf7}));
    EXPECT_EQ(themed.selection, (Srgb{0x1f, 0x6f, 0xeb}));
    EXPECT_EQ(themed.placeholder_fg, (Srgb{0x8b, 0x94, 0x9e}));
    EXPECT_EQ(themed.insensitive_fg, (Srgb{0x8b, 0x94, 0x9e}));
    EXPECT_EQ(themed.caret, (Srgb{0xe6, 0xed, 0xf3}));
    EXPECT_EQ(themed.frame, (Srgb{0x30, 0x36, 0x3d}));
    EXPECT_EQ(themed.surround, (Srgb{0x0d, 0x11, 0x17}));
    EXPECT_EQ(themed.pending_ring, (Srgb{0xd2, 0x99, 0x22}));
    tn_theme_active_ref() = nullptr;
    GtkEntry plain_again = make();
    EXPECT_EQ(plain_again.frame, (Srgb{118, 118, 118}));
    EXPECT_EQ(plain_again.surround, (Srgb{255, 255, 255}));
    EXPECT_EQ(plain_again.pending_ring, (Srgb{215, 110, 0})) << "orange";
}

// select_all and Ctrl+A (by the modifier state, or by the control
// character the key types where no state is passed) select the whole text
// with the caret at its end; typing then replaces it and BackSpace empties
// it. A plain "a" still types.
TEST_F(EntryLogic, SelectAllThenTypingReplacesTheText) {
    constexpr unsigned long kA = 0x61;
    struct Case { const char* name; std::function<bool(GtkEntry&)> select; std::vector<Key> then; std::string want; };
    // The third argument of on_key is the modifier state. Where a row leaves it out, the text
    // "\x01" is all that tells Ctrl+A from a plain "a", as the symbol is the same.
    const std::vector<Case> cases = {
        {"select_all, then 50", [](GtkEntry& e) { e.select_all(); return true; }, {typed("5"), typed("0")}, "50"},
        {"Ctrl+A by state, then 5", [&](GtkEntry& e) { return e.on_key(kA, "a", ControlMask); }, {typed("5")}, "5"},
        {"Ctrl+A by its control character", [&](GtkEntry& e) { return e.on_key(kA, "\x01"); }, {typed("7")}, "7"},
        {"Ctrl+A, then BackSpace empties", [&](GtkEntry& e) { return e.on_key(kA, "", ControlMask); },
         {sym(kBackSpace)}, ""},
        {"a plain a types", [&](GtkEntry& e) { return e.on_key(kA, "a"); }, {}, "80a"},
    };
    for (const Case& c : cases) {
        GtkEntry e = make();
        e.set_text("80");
        e.focused = true;
        EXPECT_TRUE(c.select(e)) << c.name;
        // The plain "a" row selects nothing, so the offsets of a full selection are checked only
        // for the others.
        if (c.want != "80a") {
            EXPECT_EQ(e.anchor, 0) << c.name;
            EXPECT_EQ(e.cursor, 2) << c.name;
        }
        // The first key replaces the selection and the next goes in after it, so "5" and "0" give
        // "50".
        for (const Key& k : c.then) EXPECT_TRUE(e.on_key(k.sym, k.text)) << c.name;
        EXPECT_EQ(e.text, c.want) << c.name;
    }
}

// Escape is taken only when the owner handles it (on_cancel), which then
// puts its text back; without a handler it is left to other widgets.
TEST_F(EntryLogic, EscapeGoesToTheOwnersCancel) {
    constexpr unsigned long kEscape = 0xff1b;
    GtkEntry e = make();
    e.set_text("805");
    e.focused = true;
    EXPECT_FALSE(e.on_key(kEscape, "\x1b"));
    EXPECT_EQ(e.text, "805");
    int cancels = 0;
    // The handler sets the text of the entry whose on_key is still running, so on_key must not
    // rely afterwards on what it knew of the old text.
    e.on_cancel = [&] {
        ++cancels;
        e.set_text("80");
    };
    EXPECT_TRUE(e.on_key(kEscape, "\x1b"));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(e.text, "80");
    // The focus is tested before the handler is called, so the count stays at 1.
    e.focused = false;
    EXPECT_FALSE(e.on_key(kEscape, "\x1b")) << "not focused";
    EXPECT_EQ(cancels, 1);
}

// The border as drawn: the pending colour while the text is pending
// (whether focused or not), else the focus colour while focused, else the
// 1-pixel frame; each moved just enough to stand out from the surround at
// 3:1 (github-light's border and catppuccin-latte's warning fall short).
TEST_F(EntryLogic, BorderSaysPendingFocusedOrPlainAndStandsOut) {
    // field points to the theme colour the border starts from, which lets one loop check frame,
    // accent and warning alike.
    struct Case { const char* theme; bool focused, pending; TnRgb8 TnTheme::*field; int width; };
    const Case cases[] = {
        {"github-light", false, false, &TnTheme::border, 1},
        {"github-light", true, false, &TnTheme::accent, 2},
        {"github-light", true, true, &TnTheme::warning, 2},
        {"catppuccin-latte", false, true, &TnTheme::warning, 2},
        {"nord", false, false, &TnTheme::border, 1},
        {"nord", true, false, &TnTheme::accent, 2},
    };
    for (const Case& c : cases) {
        tn_theme_active_ref() = find_theme(c.theme);
        GtkEntry e = make();
        e.focused = c.focused;
        e.pending = c.pending;
        const TnTheme& t = *find_theme(c.theme);
        Srgb wanted = tn_srgb(t.*c.field), got = e.border_colour();
        // Measured apart from the comparison below, so the 3:1 limit is checked even if
        // tn_contrasting itself changes.
        EXPECT_GE(tn_contrast(got, tn_srgb(t.bg)), 3.0) << c.theme;
        EXPECT_EQ(got, tn_contrasting(tn_srgb(t.bg), wanted)) << c.theme;
        EXPECT_EQ(e.border_width(), c.width) << c.theme;
    }
    tn_theme_active_ref() = nullptr;
    GtkEntry plain = make();
    EXPECT_EQ(plain.border_colour(), (Srgb{118, 118, 118})) << "4.5:1 on white already";
    plain.pending = true;
    // pending is set after the entry was built, so the colour is chosen at each call. Orange on
    // white has about 3.4:1, above the limit, and stays as it is.
    EXPECT_EQ(plain.border_colour(), (Srgb{215, 110, 0}));
}

}  // namespace
