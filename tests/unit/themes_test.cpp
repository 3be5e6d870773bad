// The built-in theme table (every colour, byte for byte, and the order),
// theme lookup, and the design switch a chosen theme makes.

#include <gtest/gtest.h>

#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/themes.h"
#include "look_scope.h"

namespace {

// An expected row holds its colours as lowercase hex words with single spaces between them, the
// same form record_hex prints. A mismatch then shows up as two readable lists instead of raw
// bytes.
struct ThemeColours {
    const char* id;
    const char* named;    // bg fg surface accent selection border muted success warning error
    // These are compared with record positions 10 to 17, directly after the ten named colours.
    const char* palette;  // eight colours
};

// The theme colours as published, in table order.
const ThemeColours kExpected[] = {
    {"github-dark",
     "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922 f85149",
     "2f81f7 3fb950 d29922 f85149 bc8cff 39c5cf db6d28 f778ba"},
    {"one-dark",
     "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b e06c75",
     "61afef 98c379 e5c07b e06c75 c678dd 56b6c2 d19a66 abb2bf"},
    {"dracula",
     "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c ff5555",
     "bd93f9 50fa7b f1fa8c ff5555 ff79c6 8be9fd ffb86c f8f8f2"},
    {"monokai",
     "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74 f92672",
     "66d9ef a6e22e e6db74 f92672 ae81ff a1efe4 fd971f f8f8f2"},
    {"tokyo-night",
     "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68 f7768e",
     "7aa2f7 9ece6a e0af68 f7768e bb9af7 7dcfff ff9e64 73daca"},
    {"catppuccin-mocha",
     "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af f38ba8",
     "89b4fa a6e3a1 f9e2af f38ba8 cba6f7 94e2d5 fab387 f5c2e7"},
    {"nord",
     "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b bf616a",
     "88c0d0 a3be8c ebcb8b bf616a b48ead 8fbcbb d08770 81a1c1"},
    {"solarized-dark",
     "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900 dc322f",
     "268bd2 859900 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
    {"gruvbox-dark",
     "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f fb4934",
     "83a598 b8bb26 fabd2f fb4934 d3869b 8ec07c fe8019 ebdbb2"},
    {"github-light",
     "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700 cf222e",
     "0969da 1a7f37 9a6700 cf222e 8250df 1b7c83 bc4c00 bf3989"},
    {"catppuccin-latte",
     "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d d20f39",
     "1e66f5 2f8a20 df8e1d d20f39 8839ef 179299 fe640b ea76cb"},
    {"solarized-light",
     "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900 dc322f",
     "268bd2 6b7f00 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
};

// The record's colours as "rrggbb" words, read straight from its bytes from
// `bg` on, so a gap in the layout shows up as a wrong colour.
std::string record_hex(const TnTheme& theme, int first, int count) {
    // `first` counts colours, not bytes, and a colour takes three bytes. With first = 10 the
    // pointer starts 30 bytes after the red of `bg`, where the palette must begin.
    const unsigned char* bytes = &theme.bg.r + 3 * first;
    std::string out;
    // Six hex digits and the terminating zero need seven bytes.
    char word[8];
    for (int i = 0; i < count; ++i, bytes += 3) {
        // The two-digit padding matters: a byte of 13 must print as "0d", or the word would be too
        // short to match the table.
        std::snprintf(word, sizeof word, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
        // The separator goes in front of each word except the first, so there is no trailing space
        // to upset the string comparison.
        if (i) out += ' ';
        out += word;
    }
    return out;
}

// Both tables are walked by position, so two swapped themes fail on their ids as well as on their
// colours.
TEST(ThemeTable, EveryColourMatchesThePublishedTables) {
    // Checked at compile time, because the loop indexes kExpected with the theme count. A theme
    // added without an expected row stops the build instead of reading past the array.
    static_assert(sizeof(kExpected) / sizeof(kExpected[0]) == kTnThemeCount, "one row per theme");
    for (int i = 0; i < kTnThemeCount; ++i) {
        const TnTheme& theme = kTnThemes[i];
        EXPECT_STREQ(kExpected[i].id, theme.id) << "position " << i;
        // The right-hand side is a std::string, so this compares the characters and not the
        // pointers.
        EXPECT_EQ(kExpected[i].named, record_hex(theme, 0, 10)) << theme.id;
        EXPECT_EQ(kExpected[i].palette, record_hex(theme, 10, 8)) << theme.id;
    }
}

// Six rows are checked in full, while the dark flag is checked for the whole table by the last
// loop.
TEST(ThemeTable, NamesDarknessAndDescriptions) {
    struct Row {
        // A position in kTnThemes, so these rows depend on the table order and must be renumbered
        // when a theme is inserted before them.
        int index;
        const char* name;
        bool dark;
        const char* description;
    } rows[] = {
        {0, "GitHub Dark", true, "GitHub Primer dark; most-installed VS Code color theme family."},
        {2, "Dracula", true, "Dark purple-grey with candy-bright pink, purple, green and cyan."},
        {6, "Nord", true, "Arctic north-bluish polar-night and frost palette."},
        {8, "Gruvbox Dark", true, "Warm retro-groove browns, cream, mustard and orange."},
        {9, "GitHub Light", false, "GitHub Primer light; familiar white and blue-grey."},
        {11, "Solarized Light", false, "Ink-on-cream Solarized counterpart sharing the accent set."},
    };
    for (const Row& row : rows) {
        const TnTheme& theme = kTnThemes[row.index];
        EXPECT_STREQ(row.name, theme.name) << theme.id;
        EXPECT_EQ(row.dark, theme.dark) << theme.id;
        EXPECT_STREQ(row.description, theme.description) << theme.id;
    }
    // The dark themes come first: positions 0 to 8 are dark and 9 to 11 are light. A dark theme
    // added to the table moves this boundary from 9 to 10.
    for (int i = 0; i < kTnThemeCount; ++i) EXPECT_EQ(i < 9, kTnThemes[i].dark) << kTnThemes[i].id;
}

// An id must match in full and in case. A prefix ("nor"), a trailing space, the empty string and
// the display name "GitHub Dark" all have to give no theme.
TEST(FindTheme, MatchesIdsExactly) {
    struct Row {
        const char* id;
        int expected;  // index in kTnThemes, -1 for none
    } rows[] = {
        {"github-dark", 0}, {"nord", 6}, {"solarized-light", 11}, {"Nord", -1},
        {"nord ", -1},     {"nor", -1},  {"", -1},                {"GitHub Dark", -1},
    };
    for (const Row& row : rows) {
        const TnTheme* found = find_theme(row.id);
        // Pointers are compared, so find_theme has to return the table's own entry; an equal copy
        // would fail.
        const TnTheme* expected = row.expected < 0 ? nullptr : &kTnThemes[row.expected];
        EXPECT_EQ(expected, found) << "id \"" << row.id << "\"";
    }
    // A null id is valid input and means no theme, so callers may pass on an id that was not
    // given.
    EXPECT_EQ(nullptr, find_theme(nullptr));
}

TEST(ActiveTheme, IsOneSharedPointerStartingNull) {
    // This runs before the test sets anything. It holds as long as tests that ran earlier in the
    // same process have put the pointer back.
    EXPECT_EQ(nullptr, tn_theme_active_ref());
    // The guard has to exist before the assignment below, so that the theme set here is undone
    // when the test ends.
    harness::LookScope look;
    // The function returns a reference, so the call itself is assigned to. The second call below
    // must then see the same pointer.
    tn_theme_active_ref() = find_theme("dracula");
    EXPECT_EQ(&kTnThemes[2], tn_theme_active_ref());
}

// Each case starts from the initial design record and a known TANSY_ROUNDED.
class ApplyDesign : public ::testing::Test {
protected:
    // GoogleTest builds the fixture's members before it calls SetUp, so `look_` is already in
    // place when the design record is reset.
    void SetUp() override { xf::design_ref() = xf::Design{}; }
    harness::LookScope look_;  // unsets TANSY_ROUNDED for the test
};

TEST_F(ApplyDesign, NullThemeLeavesTheRecordAlone) {
    // 99 is a marker: a call that rewrote the record despite the null theme would replace it.
    xf::design_ref().base_size = 99;
    tn_apply_design(nullptr);
    EXPECT_FALSE(xf::design_ref().enabled);
    EXPECT_EQ(99, xf::design_ref().base_size);
}

TEST_F(ApplyDesign, ThemeSetsShadowAndBackground) {
    struct Row {
        const char* id;
        // The strength follows the theme's dark flag in these rows: 0.18 for the light ones and
        // 0.45 for the dark ones.
        double shadow;
        Srgb bg;
    } rows[] = {
        {"github-light", 0.18, {255, 255, 255}},
        {"nord", 0.45, {46, 52, 64}},
        {"solarized-light", 0.18, {0xfd, 0xf6, 0xe3}},
        {"github-dark", 0.45, {13, 17, 23}},
    };
    for (const Row& row : rows) {
        // Without this reset, `enabled` would still be true from the row before, and a call that
        // did nothing could pass that check.
        xf::design_ref() = xf::Design{};
        tn_apply_design(find_theme(row.id));
        const xf::Design& d = xf::design_ref();
        EXPECT_TRUE(d.enabled) << row.id;
        EXPECT_DOUBLE_EQ(row.shadow, d.shadow_strength) << row.id;
        // The background is the theme's own `bg`: nord's 2e3440 is 46, 52, 64 in decimal.
        EXPECT_EQ(row.bg, d.window_bg) << row.id;
    }
}

TEST_F(ApplyDesign, RewritesEveryOtherFieldWithItsInitialValue) {
    // A reference to the live record, so the checks below see what tn_apply_design wrote without
    // fetching it again.
    xf::Design& d = xf::design_ref();
    d.radius_scale_large = 3;
    d.base_size = 40;
    d.shadow_blur = 1;
    d.lighten = 0.5;
    tn_apply_design(find_theme("dracula"));
    // The expected values come from a newly built record and not from literals, so changing an
    // initial value in Design does not break this test. The three fields a theme decides (enabled,
    // shadow_strength, window_bg) are left out of the comparison.
    xf::Design fresh;
    EXPECT_DOUBLE_EQ(fresh.radius_scale_large, d.radius_scale_large);
    EXPECT_DOUBLE_EQ(fresh.radius_scale_small, d.radius_scale_small);
    EXPECT_DOUBLE_EQ(fresh.inset_scale, d.inset_scale);
    EXPECT_EQ(fresh.base_size, d.base_size);
    EXPECT_EQ(fresh.card_border, d.card_border);
    EXPECT_EQ(fresh.shadow_dy, d.shadow_dy);
    EXPECT_EQ(fresh.shadow_blur, d.shadow_blur);
    EXPECT_DOUBLE_EQ(fresh.lighten, d.lighten);
    EXPECT_DOUBLE_EQ(fresh.darken, d.darken);
}

// The value is compared exactly. "OFF", "00" and "off " with a trailing space do not block the
// design, and an empty value counts like an unset one.
TEST_F(ApplyDesign, RoundedSwitchBlocksOnlyZeroAndOff) {
    struct Row {
        const char* value;  // null: unset
        bool enabled;
    } rows[] = {
        {"0", false}, {"off", false}, {nullptr, true}, {"", true},
        {"1", true},  {"OFF", true},  {"00", true},    {"off ", true},
    };
    for (const Row& row : rows) {
        // A blocked row must find the initial record, since it is checked for having left
        // `enabled` and `window_bg` as they were.
        xf::design_ref() = xf::Design{};
        // The variable lasts from row to row, so the null row has to remove the "off" that the row
        // before it set.
        if (row.value)
            setenv("TANSY_ROUNDED", row.value, 1);
        else
            unsetenv("TANSY_ROUNDED");
        tn_apply_design(find_theme("nord"));
        // A null value cannot be appended to a string, hence the separate word. The quotes make
        // the trailing space of "off " visible in a failure message.
        std::string label = row.value ? std::string("\"") + row.value + "\"" : "unset";
        EXPECT_EQ(row.enabled, xf::design_ref().enabled) << "TANSY_ROUNDED " << label;
        // A blocked call leaves the initial background 13, 17, 23, which is also github-dark's.
        // The test applies nord because its 46, 52, 64 differs, so the two outcomes can be told
        // apart.
        Srgb expected_bg = row.enabled ? Srgb{46, 52, 64} : Srgb{13, 17, 23};
        EXPECT_EQ(expected_bg, xf::design_ref().window_bg) << "TANSY_ROUNDED " << label;
    }
}

// The WCAG contrast ratio: 1 for equal colours, 21 for black on white,
// symmetric; and the ratios of the table's rows and selection that the
// themes' own colours give (the figures a contrast checker shows for them).
TEST(Contrast, RatioOfKnownPairs) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so black on white
    // gives 1.05 / 0.05 = 21. Grey 118 has a luminance near 0.181, which gives 1.05 / 0.231, about
    // 4.54.
    struct Case { const char* name; Srgb a, b; double want; };
    const Case cases[] = {
        {"black on white", {0, 0, 0}, {255, 255, 255}, 21.0},
        {"equal colours", {7, 54, 66}, {7, 54, 66}, 1.0},
        {"mid grey on white", {118, 118, 118}, {255, 255, 255}, 4.54},
        {"tokyo-night surface and selection", {0x24, 0x28, 0x3b}, {0x29, 0x2e, 0x42}, 1.085},
        {"github-light surface and selection", {0xf6, 0xf8, 0xfa}, {0xdd, 0xf4, 0xff}, 1.069},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(tn_contrast(c.a, c.b), c.want, 0.005) << c.name;
        // Callers need not know which colour is the lighter one, so swapping the arguments must
        // not change the result.
        EXPECT_DOUBLE_EQ(tn_contrast(c.a, c.b), tn_contrast(c.b, c.a)) << c.name;
    }
}

// Whatever the colours, the chosen selection stands out from the rows as
// any indicator must (3:1) and its text reads on it (4.5:1); a selection
// that already does is kept as it is, and a text that reads on it too.
// Rows as light as solarized-dark's panel leave no fill lighter than the
// rows with light text on it at both ratios: the text turns dark there.
TEST(Contrast, SelectionColoursStandOutAndKeepWhatAlreadyWorks) {
    struct Case { const char* name; Srgb row, wanted, text; bool keeps_fill, keeps_text; };
    const Case cases[] = {
        {"already fine", {255, 255, 255}, {0, 90, 200}, {255, 255, 255}, true, true},
        {"faint on white, as the plain look's old blue", {255, 255, 255}, {180, 205, 240}, {20, 20, 20}, false, true},
        {"selection equals the rows (dark)", {7, 54, 66}, {7, 54, 66}, {0x93, 0xa1, 0xa1}, false, false},
        {"selection equals the rows (light)", {0xee, 0xe8, 0xd5}, {0xee, 0xe8, 0xd5}, {0x58, 0x6e, 0x75}, false, false},
        {"stands out, text too faint on it", {0x16, 0x1b, 0x22}, {0x1f, 0x6f, 0xeb}, {0xe6, 0xed, 0xf3}, true, false},
        {"white rows, white selection, white text", {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, false, true},
        {"black on black", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, true},
        {"mid grey everywhere", {118, 118, 118}, {118, 118, 118}, {118, 118, 118}, false, true},
    };
    for (const Case& c : cases) {
        TnSelectionColours got = tn_selection_colours(c.row, c.wanted, c.text);
        EXPECT_GE(tn_contrast(got.fill, c.row), 3.0) << c.name;
        EXPECT_GE(tn_contrast(got.text, got.fill), kTnTextContrast) << c.name;
        EXPECT_EQ(got.fill == c.wanted, c.keeps_fill) << c.name;
        EXPECT_EQ(got.text == c.text, c.keeps_text) << c.name;
    }
}

// tn_contrasting keeps a colour that stands out already, and moves any
// other one just far enough: the result reaches the ratio against every
// given colour, while the step before it (one 255th less of the way to the
// same pole) does not. A ratio no pole reaches gives the better pole.
TEST(Contrast, ContrastingColourMovesTheLeastWayToTheRatio) {
    struct Case { const char* name; std::vector<Srgb> against; Srgb wanted; double ratio; bool kept; };
    const Case cases[] = {
        {"red on white stands out", {{255, 255, 255}}, {200, 30, 30}, 3.0, true},
        {"nord's grid colour on its background", {{0x2e, 0x34, 0x40}}, {0x4c, 0x56, 0x6a}, 3.0, false},
        {"latte's warning on its background", {{0xef, 0xf1, 0xf5}}, {0xdf, 0x8e, 0x1d}, 3.0, false},
        {"both ends of a card's gradient", {{0x36, 0x3c, 0x48}, {0x26, 0x2c, 0x38}}, {0xbf, 0x61, 0x6a}, 3.0, false},
        {"equal colours", {{118, 118, 118}}, {118, 118, 118}, 3.0, false},
        {"text ratio", {{0x1e, 0x1e, 0x2e}}, {0x58, 0x5b, 0x70}, 4.5, false},
    };
    auto worst = [](const std::vector<Srgb>& under, Srgb c) {
        double w = 21;
        for (Srgb u : under) w = std::min(w, tn_contrast(u, c));
        return w;
    };
    for (const Case& c : cases) {
        Srgb got = tn_contrasting(c.against.data(), static_cast<int>(c.against.size()), c.wanted, c.ratio);
        EXPECT_GE(worst(c.against, got), c.ratio) << c.name;
        EXPECT_EQ(got == c.wanted, c.kept) << c.name;
        if (c.kept) continue;
        for (Srgb pole : {Srgb{0, 0, 0}, Srgb{255, 255, 255}}) {
            for (int k = 1; k <= 255; ++k) {
                Srgb step = tn_mix(c.wanted, pole, k / 255.0);
                if (step == got) {
                    Srgb before = tn_mix(c.wanted, pole, (k - 1) / 255.0);
                    EXPECT_LT(worst(c.against, before), c.ratio) << c.name << ": a shorter move reached it";
                    break;
                }
            }
        }
    }
    Srgb grey{118, 118, 118};
    EXPECT_EQ(tn_contrasting(grey, grey, 25.0), (Srgb{0, 0, 0})) << "black is further from mid grey than white";
}

// Every theme's own colours for the graph's lines (error and warning), the
// focus (accent) and the entry's border, on the theme's background: moved
// where they fall short of 3:1, kept where they reach it.
TEST(Contrast, ThemeColoursReachTheNonTextRatioOnTheirBackground) {
    for (const TnTheme& t : kTnThemes) {
        Srgb bg = tn_srgb(t.bg);
        for (TnRgb8 TnTheme::*field : {&TnTheme::error, &TnTheme::warning, &TnTheme::accent, &TnTheme::border}) {
            Srgb wanted = tn_srgb(t.*field), got = tn_contrasting(bg, wanted);
            EXPECT_GE(tn_contrast(bg, got), kTnNonTextContrast) << t.id;
            EXPECT_EQ(got == wanted, tn_contrast(bg, wanted) >= 3.0) << t.id;
        }
    }
}

}  // namespace
