// UTF-8 texts turned into the bytes a font draws: one byte per character the
// font has, one placeholder for any other character and for every broken
// sequence; and shortening that cuts between glyphs. The fonts here are
// described by hand (the metrics X reports for a Latin-1 font); drawing with
// real fonts is covered by the list view and label drawing tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/font_text.h"
#include "draw/resources.h"

namespace {

// A font of the first row, bytes first..last, with a glyph for each except
// the ones listed as missing (the all-zero metrics X gives those).
struct FakeFont {
    XFontStruct font{};
    std::vector<XCharStruct> metrics;
    FakeFont(unsigned first, unsigned last, std::vector<unsigned> missing = {}) {
        font.min_char_or_byte2 = first;
        font.max_char_or_byte2 = last;
        XCharStruct glyph{};
        glyph.width = 6;
        glyph.rbearing = 6;
        glyph.ascent = 11;
        metrics.assign(last - first + 1, glyph);
        for (unsigned b : missing) metrics[b - first] = XCharStruct{};
        font.per_char = metrics.data();
    }
};

TEST(FontText, OneGlyphPerCharacter) {
    FakeFont latin1(0, 255);
    FakeFont ascii_only(32, 126);
    FakeFont gap(0, 255, {0xef});
    struct Case { const char* name; const XFontStruct* font; std::string in, want; };
    const Case cases[] = {
        {"ASCII stays", &latin1.font, "cpu usage % 100", "cpu usage % 100"},
        {"Latin-1 letters become their byte", &latin1.font, "na\xc3\xafve caf\xc3\xa9", "na\xefve caf\xe9"},
        {"CJK: one placeholder each", &latin1.font, "naïve-日本", "na\xefve-??"},
        {"beyond the BMP: one placeholder", &latin1.font, "a\xf0\x9f\x94\xa5z", "a?z"},
        {"a font without the letter", &ascii_only.font, "naïve", "na?ve"},
        {"a glyph missing inside the range", &gap.font, "naïve é", "na?ve \xe9"},
        {"no font: ASCII only", nullptr, "naïve", "na?ve"},
        {"stray continuation bytes", &latin1.font, "a\x80\xbf" "b", "a??b"},
        {"truncated sequence, one placeholder", &latin1.font, "x\xe6\x97", "x?"},
        {"truncated sequence before ASCII", &latin1.font, "x\xe6\x97y", "x?y"},
        {"overlong encoding", &latin1.font, "\xc0\xaf!", "?!"},
        {"surrogate", &latin1.font, "\xed\xa0\x80.", "?."},
        {"bytes that never lead", &latin1.font, "\xfe\xff", "??"},
        {"empty", &latin1.font, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xf::font_text(c.font, c.in), c.want) << c.name;
}

// Shortening works on the drawn bytes, so a cut never splits a character:
// without a font (8 pixels a byte, "..." 24) "naïve-日本xyz" draws as 11
// glyphs, and 56 pixels keep four of them and the ellipsis.
TEST(FontText, ShorteningCutsBetweenGlyphs) {
    SStyle style;
    std::string drawn = xf::font_text(nullptr, "naïve-日本xyz");
    ASSERT_EQ(drawn, "na?ve-??xyz");
    EXPECT_EQ(xf::fit_text(style, drawn, 56), "na?v...");
    std::string one = "\xef";
    xf::drop_last_glyph(one);
    EXPECT_EQ(one, "");
    std::string none;
    xf::drop_last_glyph(none);
    EXPECT_EQ(none, "");
}

}  // namespace
