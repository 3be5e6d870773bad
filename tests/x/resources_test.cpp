// The colour, font and text-width caches, fit_text and the style registry on
// a real X server. The binary wraps XAllocColor, XLoadQueryFont and
// XTextWidth at link time, so each test counts the requests that get through;
// the wrapper can also refuse fonts and provide "helvetica", to stand in for
// servers with other font sets than this Xvfb.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "draw/resources.h"
#include "draw/style_manager.h"
#include "harness.h"
#include "widgets/gtk_entry.h"

namespace {

// Checks which lookups the caches in xf answer themselves and which go on to Xlib. Calls to the
// three wrapped functions pass through counters that may also refuse or redirect them, and the
// tests compare the counts after repeated lookups. Counters, switches and caches are process-wide,
// so the fixture resets them and opens a new connection for each test. The caching switch is fixed
// at its first use in a process, so the caching-off test runs this binary again as a child.
// Further tests reach the same caches through fit_text, GtkEntry and SStyle_Manager, while the
// name lookup tests need no display.
int g_alloc_calls = 0, g_font_calls = 0, g_width_calls = 0;
std::vector<XColor> g_requested;       // every colour asked of XAllocColor
bool g_refuse_colours = false;         // XAllocColor fails while set
std::set<std::string> g_missing_fonts;  // names XLoadQueryFont fails for
const char* g_helvetica = nullptr;      // font loaded when "helvetica" is asked for

}  // namespace

extern "C" {
// With the linker's wrap option a call to XAllocColor lands in __wrap_XAllocColor, and
// __real_XAllocColor names the library's function. The names are matched literally, so all six
// need C linkage.
Status __real_XAllocColor(Display*, Colormap, XColor*);
XFontStruct* __real_XLoadQueryFont(Display*, const char*);
int __real_XTextWidth(XFontStruct*, const char*, int);

Status __wrap_XAllocColor(Display* dpy, Colormap map, XColor* colour) {
    ++g_alloc_calls;
    // The request is copied before the call because XAllocColor overwrites the structure with the
    // colour the server granted.
    g_requested.push_back(*colour);
    // Zero is the status XAllocColor itself returns on failure.
    if (g_refuse_colours) return 0;
    return __real_XAllocColor(dpy, map, colour);
}
XFontStruct* __wrap_XLoadQueryFont(Display* dpy, const char* name) {
    ++g_font_calls;
    // Refusal is tested before the substitution, so a test can have a replacement set and still
    // make "helvetica" fail.
    if (g_missing_fonts.count(name)) return nullptr;
    // Only the name passed on to the server changes; the caller still stores the font under
    // "helvetica", which the fallback test looks up.
    if (g_helvetica && std::string(name) == "helvetica") name = g_helvetica;
    return __real_XLoadQueryFont(dpy, name);
}
int __wrap_XTextWidth(XFontStruct* font, const char* text, int length) {
    // A test that needs a reference width calls __real_XTextWidth directly and so leaves this
    // count alone.
    ++g_width_calls;
    return __real_XTextWidth(font, text, length);
}
}

namespace {

const char* const kChildFlag = "RESOURCES_TEST_CHILD";

// A connection to the shared server, fresh counters and empty caches.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        // The switch is decided once per process; only the child run of the
        // caching-off test may see the variable.
        if (!std::getenv(kChildFlag)) unsetenv("TANSY_NO_CACHE");
        ASSERT_TRUE(harness::shared_xvfb().ok());
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        // Colour and font keys hold the Display pointer and width keys the font id. A new
        // connection may be given values that a closed one used, so old entries could pass for
        // hits.
        xf::color_cache().clear();
        drop_fonts();
        xf::text_width_cache().clear();
        g_alloc_calls = g_font_calls = g_width_calls = 0;
        g_requested.clear();
        g_refuse_colours = false;
        g_missing_fonts.clear();
        g_helvetica = nullptr;
    }
    void TearDown() override {
        if (!dpy_) return;
        // Freeing fonts needs the open connection, so this comes before the close.
        drop_fonts();
        XCloseDisplay(dpy_);
    }
    // Empties the font cache, freeing what this test loaded into it (the
    // program itself never frees fonts; tests start from an empty cache).
    void drop_fonts() {
        // The key's first part is the display. Entries of another display are dropped without
        // being freed, since a font can be freed only through its own connection. Styles filled
        // from this cache share its pointers and must not be used afterwards.
        for (auto& entry : xf::font_cache())
            if (entry.first.first == dpy_) XFreeFont(dpy_, entry.second);
        xf::font_cache().clear();
    }
    XFontStruct* fixed_font() {
        XFontStruct* font = xf::load_font_cached(dpy_, "fixed");
        // A fatal assertion cannot be used in a function that returns a value, so callers check
        // the result for null themselves.
        EXPECT_NE(font, nullptr);
        return font;
    }
    Display* dpy_ = nullptr;
};

using CacheSwitch = Resources;
using ColourCache = Resources;
using FontCache = Resources;
using TextWidthCache = Resources;
using FitText = Resources;
using StyleRegistry = Resources;

TEST(CacheSwitchWords, OnlyOneAndOnSwitchCachingOff) {
    struct Row {
        const char* value;  // null: unset
        int no_cache;
    } rows[] = {{nullptr, 0}, {"1", 1}, {"on", 1}, {"ON", 0}, {"1 ", 0}, {"", 0},
                {"0", 0},     {"off", 0}, {"yes", 0}, {" on", 0}, {"true", 0}};
    const char* saved = std::getenv("TANSY_NO_CACHE");
    // The text is copied because the setenv calls below may invalidate the pointer from getenv;
    // afterwards the pointer only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    // no_cache_from_env reads the variable on each call, unlike no_cache, whose answer is kept.
    // Matching is exact: "ON" and "1 " leave caching on.
    for (const Row& row : rows) {
        if (row.value)
            setenv("TANSY_NO_CACHE", row.value, 1);
        else
            unsetenv("TANSY_NO_CACHE");
        EXPECT_EQ(row.no_cache, xf::no_cache_from_env()) << "TANSY_NO_CACHE=" << (row.value ? row.value : "(unset)");
    }
    if (saved)
        setenv("TANSY_NO_CACHE", keep.c_str(), 1);
    else
        unsetenv("TANSY_NO_CACHE");
}

TEST_F(ColourCache, RepeatedColourDoesNotReachTheServerAgain) {
    int screen = DefaultScreen(dpy_);
    unsigned long first = xf::alloc_color_cached(dpy_, screen, 10, 200, 30);
    EXPECT_EQ(1, g_alloc_calls);
    EXPECT_EQ(0, xf::no_cache()) << "decided on first use: caching on";
    EXPECT_EQ(first, xf::alloc_color_cached(dpy_, screen, 10, 200, 30));
    // 266 and -226 have the low bytes 10 and 30, so this is the same colour and the same key,
    // 0x0ac81e.
    EXPECT_EQ(first, xf::alloc_color_cached(dpy_, screen, 256 + 10, 200, -256 + 30)) << "only the low 8 bits count";
    EXPECT_EQ(1, g_alloc_calls);
    EXPECT_EQ(1u, xf::color_cache().count(xf::ColorKey{dpy_, screen, 0x0ac81eu}));
    xf::alloc_color_cached(dpy_, screen, 10, 200, 31);
    EXPECT_EQ(2, g_alloc_calls) << "another colour is another request";
}

TEST_F(ColourCache, RequestCarriesTheChannelsInTheHighByte) {
    // X channels are 16 bits wide. The low byte of each argument moves up and the lower half stays
    // zero: 0x12 becomes 0x1200, and 0x1ff is first cut to 0xff, giving 0xff00.
    xf::alloc_color_cached(dpy_, DefaultScreen(dpy_), 0x12, 0x34, 0x1ff);
    ASSERT_EQ(1u, g_requested.size());
    EXPECT_EQ(0x1200, g_requested[0].red);
    EXPECT_EQ(0x3400, g_requested[0].green);
    EXPECT_EQ(0xff00, g_requested[0].blue);
    EXPECT_EQ(DoRed | DoGreen | DoBlue, g_requested[0].flags);
}

TEST_F(ColourCache, FailedAllocationGivesBlackAndIsAskedAgain) {
    int screen = DefaultScreen(dpy_);
    g_refuse_colours = true;
    EXPECT_EQ(BlackPixel(dpy_, screen), xf::alloc_color_cached(dpy_, screen, 250, 10, 10));
    EXPECT_TRUE(xf::color_cache().empty());
    g_refuse_colours = false;
    unsigned long pixel = xf::alloc_color_cached(dpy_, screen, 250, 10, 10);
    EXPECT_EQ(2, g_alloc_calls);
    EXPECT_EQ(0xfa0a0au, pixel & 0xffffff) << "TrueColor pixel of (250, 10, 10)";
}

TEST_F(FontCache, LoadedFontsAreKeptFailedNamesAskedAgain) {
    XFontStruct* font = xf::load_font_cached(dpy_, "fixed");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, xf::load_font_cached(dpy_, "fixed"));
    EXPECT_EQ(1, g_font_calls);

    // A failed name is not remembered, so these two lookups raise the count from 1 to 3.
    EXPECT_EQ(nullptr, xf::load_font_cached(dpy_, "-no-such-foundry-font-*"));
    EXPECT_EQ(nullptr, xf::load_font_cached(dpy_, "-no-such-foundry-font-*"));
    EXPECT_EQ(3, g_font_calls);
    EXPECT_EQ(1u, xf::font_cache().size()) << "only fonts that loaded are stored";

    EXPECT_EQ(nullptr, xf::load_font_cached(dpy_, ""));
    EXPECT_EQ(3, g_font_calls) << "an empty name never reaches the server";
}

TEST_F(TextWidthCache, MeasuresOnceAndKeysByFontIdAndBytes) {
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    int width = xf::text_width_cached(font, "hello");
    EXPECT_EQ(__real_XTextWidth(font, "hello", 5), width);
    EXPECT_EQ(width, xf::text_width_cached(font, "hello"));
    EXPECT_EQ(1, g_width_calls);

    // The key is the font id in decimal, a NUL, then the text. Digits contain no NUL, so the first
    // one marks where the text starts. It is built with an explicit count because a string made
    // from the literal "\0" would be empty.
    std::string key = std::to_string(font->fid) + std::string(1, '\0') + "hello";
    ASSERT_EQ(1u, xf::text_width_cache().count(key));
    EXPECT_EQ(width, xf::text_width_cache()[key]);

    // Texts with a NUL and the same text in another font key separately.
    xf::text_width_cached(font, std::string("a\0b", 3));
    xf::text_width_cached(font, "a");
    XFontStruct* other = xf::load_font_cached(dpy_, "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->fid, font->fid);
    xf::text_width_cached(other, "hello");
    // The four entries are "hello", "a\0b" and "a" in the first font and "hello" in the second.
    // Each was measured once, and the repeat further down adds no call.
    EXPECT_EQ(4u, xf::text_width_cache().size());
    EXPECT_EQ(1u, xf::text_width_cache().count(std::to_string(other->fid) + std::string(1, '\0') + "hello"));
    // Going back to the first font finds its entries again.
    EXPECT_EQ(width, xf::text_width_cached(font, "hello"));
    EXPECT_EQ(1u, xf::text_width_cache().count(std::to_string(font->fid) + std::string("\0a\0b", 4)));
    EXPECT_EQ(4, g_width_calls);
}

TEST_F(TextWidthCache, WithoutAFontEightPixelsPerByte) {
    EXPECT_EQ(0, xf::text_width_cached(nullptr, ""));
    EXPECT_EQ(40, xf::text_width_cached(nullptr, "abcde"));
    // The byte count comes from the string's length, not from a terminator, so three NULs give 3 *
    // 8 = 24.
    EXPECT_EQ(24, xf::text_width_cached(nullptr, std::string("\0\0\0", 3)));
    EXPECT_EQ(0, g_width_calls);
    EXPECT_TRUE(xf::text_width_cache().empty());
}

TEST_F(TextWidthCache, EmptiedWholeWhenInsertingBeyond8193Entries) {
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    // The texts "0" to "8192" are 8193 distinct keys. The size is tested when a missing text is
    // inserted, so the hit on "7" leaves the full cache alone, and "new text" clears it and is
    // then stored as the single entry. The calls add up to 8193 + 1.
    for (int i = 0; i < 8193; ++i) xf::text_width_cached(font, std::to_string(i));
    EXPECT_EQ(8193u, xf::text_width_cache().size()) << "the 8193rd entry still fits";
    xf::text_width_cached(font, "7");
    EXPECT_EQ(8193u, xf::text_width_cache().size()) << "a hit does not clear";
    xf::text_width_cached(font, "new text");
    EXPECT_EQ(1u, xf::text_width_cache().size()) << "the 8194th distinct text empties the cache first";
    EXPECT_EQ(8194, g_width_calls);
}

TEST_F(TextWidthCache, LongTextsAreMeasuredButNotKept) {
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    struct Row {
        // The limit itself is still kept and one byte more is not. Both lookups must return the
        // true width whether the second is a hit or a new measurement.
        const char* name;
        size_t length;
        size_t kept;  // cache entries afterwards
    } rows[] = {{"at the length limit", xf::kTextWidthCacheMaxText, 1}, {"one byte longer", xf::kTextWidthCacheMaxText + 1, 0},
                {"an entry's worth of typing", 16000, 0}};
    for (const Row& row : rows) {
        xf::text_width_cache().clear();
        std::string text(row.length, 'x');
        int want = __real_XTextWidth(font, text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(want, xf::text_width_cached(font, text)) << row.name;
        EXPECT_EQ(want, xf::text_width_cached(font, text)) << row.name << ", measured again";
        EXPECT_EQ(row.kept, xf::text_width_cache().size()) << row.name;
    }
}

TEST_F(TextWidthCache, AnEntryKeepsOneEntryPerCharacterWhateverIsTyped) {
    int screen = DefaultScreen(dpy_);
    SStyle_Manager styles{{}, dpy_, 0, screen, DefaultGC(dpy_, screen), 0};
    styles.add_style_ex("default", {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1, "fixed");
    ASSERT_NE(styles.resolve("").font, nullptr);
    GtkEntry entry(dpy_, screen, 0, DefaultGC(dpy_, screen), &styles, 0, 0, 200, 34);
    entry.set_text("");
    entry.focused = true;
    // Widths measured while the entry was set up are dropped, so the size checked below comes from
    // the typing alone.
    xf::text_width_cache().clear();
    const std::string alphabet = "the quick brown fox jumps over the lazy dog 0123456789";
    std::string typed;
    for (int i = 0; i < 3000; ++i) {
        // The alphabet has 54 characters, and 7 shares no factor with 54, so stepping by 7 visits
        // every position within 54 keys. That yields 26 letters, 10 digits and the space, the 37
        // distinct characters allowed below.
        std::string key(1, alphabet[static_cast<size_t>(i * 7) % alphabet.size()]);
        ASSERT_TRUE(entry.on_key(static_cast<unsigned char>(key[0]), key));
        typed += key;
    }
    ASSERT_EQ(typed, entry.text);
    EXPECT_LE(xf::text_width_cache().size(), 37u) << "one key per distinct character (37), not one per prefix";
    // Core X fonts have no kerning, so a prefix is as wide as the sum of its characters. Widths
    // kept per character can therefore give exactly the position that measuring the whole prefix
    // gives.
    XFontStruct* font = styles.resolve("").font;
    for (int i : {1, 100, 2999, 3000})
        EXPECT_EQ(__real_XTextWidth(font, typed.data(), i), entry.char_x(i)) << "prefix of " << i << " bytes";
    // A click far right goes to the end: the boundary search sees every width.
    entry.scroll = entry.char_x(3000) - 100;
    ASSERT_TRUE(entry.on_button_press(190, 17, 1));
    EXPECT_EQ(3000, entry.cursor);
}

struct FitRow {
    const char* name;
    std::string text;
    int max_width;
    std::string expected;
};

void check_fits(const SStyle& style, const std::vector<FitRow>& rows) {
    for (const FitRow& row : rows)
        EXPECT_EQ(row.expected, xf::fit_text(style, row.text, row.max_width)) << row.name;
}

TEST_F(FitText, WithoutAFont) {
    SStyle plain;  // no font: 8 pixels per byte, the ellipsis 24
    // At width 40 the ellipsis leaves 16 pixels, two letters; at 63 it leaves 39, four letters.
    // Below 24 the dots are dropped and the text is simply cut, so 20 gives "ab". The whole text
    // is tried before the ellipsis, which is why "ab" fits in 16.
    check_fits(plain, {
                          {"fits exactly", "abcdefgh", 64, "abcdefgh"},
                          {"two letters and ellipsis", "abcdefgh", 40, "ab..."},
                          {"longest prefix", "abcdefgh", 63, "abcd..."},
                          {"ellipsis alone", "abcdefgh", 24, "..."},
                          {"no room for the ellipsis", "abcdefgh", 20, "ab"},
                          {"no room for one letter", "abcdefgh", 7, ""},
                          {"short text narrower than ellipsis", "ab", 16, "ab"},
                          {"zero width", "abc", 0, ""},
                          {"zero width empty text", "", 0, ""},
                          {"negative width", "abc", -5, ""},
                          {"empty text", "", 10, ""},
                      });
}

TEST_F(FitText, InTheFixedFont) {
    SStyle style;
    style.font = fixed_font();
    ASSERT_NE(style.font, nullptr);
    // Equal minimum and maximum widths prove that every character takes 6 pixels. The ellipsis
    // then takes 18, and a limit of 47 leaves 29, room for four letters.
    ASSERT_EQ(6, style.font->min_bounds.width) << "rows below assume a 6-pixel cell font";
    ASSERT_EQ(6, style.font->max_bounds.width);
    check_fits(style, {
                          {"fits exactly", "abcdefgh", 48, "abcdefgh"},
                          {"longest prefix", "abcdefgh", 47, "abcd..."},
                          {"ellipsis alone", "abcdefgh", 18, "..."},
                          {"no room for the ellipsis", "abcdefgh", 17, "ab"},
                          {"fits below ellipsis width", "ab", 12, "ab"},
                          {"zero width", "abc", 0, ""},
                      });
    // The table above already made this same call, so each width it needs is stored and the count
    // must not move.
    int calls = g_width_calls;
    xf::fit_text(style, "abcdefgh", 47);
    EXPECT_EQ(calls, g_width_calls) << "a repeated fit is answered from the cache";
}

TEST_F(StyleRegistry, RegistersColoursPixelsAndFont) {
    SStyle_Manager styles{{}, dpy_, 0, DefaultScreen(dpy_), DefaultGC(dpy_, DefaultScreen(dpy_)), 0};
    styles.add_style_ex("default", {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 6, 2, "fixed");
    ASSERT_EQ(1u, styles.styles.size());
    const SStyle& s = styles.styles[0];
    // Pixels are allocated bg, alt, border, fg, in that order.
    ASSERT_EQ(4u, g_requested.size());
    // The red parts differ in all four colours, so they alone reveal the order of the requests;
    // the shift matches the high-byte form in which channels are sent.
    const int reds[] = {1, 4, 7, 10};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reds[i] << 8, g_requested[static_cast<size_t>(i)].red) << "request " << i;
    EXPECT_EQ(0x010203u, s.bg_pixel & 0xffffff);
    EXPECT_EQ(0x040506u, s.alt_pixel & 0xffffff);
    EXPECT_EQ(0x070809u, s.border_pixel & 0xffffff);
    EXPECT_EQ(0x0a0b0cu, s.fg_pixel & 0xffffff);
    EXPECT_EQ((Srgb{7, 8, 9}), s.border);
    EXPECT_TRUE(s.has_rgb);
    EXPECT_EQ(6, s.radius);
    EXPECT_EQ(2, s.border_width);
    // The style shares the cached font instead of loading its own, so a lookup by name returns the
    // same pointer.
    EXPECT_EQ(xf::load_font_cached(dpy_, "fixed"), s.font);
    EXPECT_EQ("default", s.name);
}

TEST_F(StyleRegistry, FontFallsBackToFixedThenHelvetica) {
    // The order tried is the requested name, "fixed", then "helvetica". An empty name is skipped,
    // both as a request and in the printed list.
    struct Row {
        const char* name;
        std::string font_name;
        std::set<std::string> missing;
        const char* loaded;  // font the style ends up with; null: none
        std::string printed;
    } rows[] = {
        {"requested font loads", "fixed", {}, "fixed", ""},
        {"unknown name falls back to fixed", "-no-such-font-*", {}, "fixed", ""},
        {"empty name uses fixed", "", {}, "fixed", ""},
        {"fixed missing too", "-no-such-font-*", {"fixed"}, "helvetica", ""},
        {"nothing loads", "-no-such-font-*", {"fixed", "helvetica"}, nullptr,
         "Failed to load any font (tried: -no-such-font-*, fixed, helvetica)\n"},
        {"nothing loads, no name", "", {"fixed", "helvetica"}, nullptr,
         "Failed to load any font (tried: fixed, helvetica)\n"},
    };
    for (const Row& row : rows) {
        // A "fixed" left from an earlier row would be answered from the cache and hide that this
        // row declares it missing.
        drop_fonts();
        g_missing_fonts = row.missing;
        // Refusing the unknown name here makes its failure independent of the fonts the server
        // has.
        g_missing_fonts.insert("-no-such-font-*");
        // "helvetica" is served by a font the width test also loads, so the last fallback can
        // succeed on a server without the real one.
        g_helvetica = "-misc-fixed-medium-r-normal--13-*";
        SStyle_Manager styles{{}, dpy_, 0, DefaultScreen(dpy_), DefaultGC(dpy_, DefaultScreen(dpy_)), 0};
        testing::internal::CaptureStdout();
        styles.add_style_ex("s", {}, {}, {}, {}, 0, 1, row.font_name);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(row.printed, printed) << row.name;
        if (!row.loaded) {
            EXPECT_TRUE(styles.styles.empty()) << row.name << ": the style is left out";
            continue;
        }
        ASSERT_EQ(1u, styles.styles.size()) << row.name;
        // The font is looked up under the name that was asked for, which shows which fallback
        // supplied it; comparing pointers then ties the style to that entry.
        auto cached = xf::font_cache().find({dpy_, row.loaded});
        ASSERT_NE(cached, xf::font_cache().end()) << row.name;
        EXPECT_NE(nullptr, styles.styles[0].font) << row.name;
        XFontStruct* expected = cached->second;
        EXPECT_EQ(expected, styles.styles[0].font) << row.name;
    }
}

// A registry with styles "a", "b" and a second "a", without touching fonts.
SStyle named(const std::string& name, int radius) {
    SStyle s;
    s.name = name;
    s.radius = radius;
    return s;
}

TEST(StyleResolve, NamesActiveIndexAndEmptyRegistry) {
    SStyle_Manager styles;
    styles.styles = {named("a", 1), named("b", 2), named("a", 3)};
    struct Row {
        const char* name;
        std::string lookup;
        int active_before;
        int radius;  // of the style returned
        int active_after;
    } rows[] = {
        {"exact name", "b", 0, 2, 0},
        {"registered twice: first wins", "a", 2, 1, 2},
        {"empty name: active style", "", 1, 2, 1},
        {"unknown name: active style", "c", 2, 3, 2},
        {"prefix is no match", "bb", 1, 2, 1},
        {"active out of range reset", "", 5, 1, 0},
        {"negative active reset", "zzz", -1, 1, 0},
    };
    // A name that matches leaves the active index alone: "a" with index 2 returns radius 1, not 3.
    // Otherwise the active style is returned, and an index outside 0 to 2 is first set to 0, so 5
    // gives radius 1.
    for (const Row& row : rows) {
        styles.active = row.active_before;
        SStyle s = styles.resolve(row.lookup);
        EXPECT_EQ(row.radius, s.radius) << row.name;
        EXPECT_EQ(row.active_after, styles.active) << row.name;
    }

    // With no styles registered the result is a default style without a font, so callers must be
    // ready for a null font.
    SStyle_Manager empty;
    empty.active = 3;
    SStyle none = empty.resolve("default");
    EXPECT_EQ(1, none.border_width);
    EXPECT_EQ(nullptr, none.font);
    EXPECT_FALSE(none.has_rgb);
    EXPECT_EQ("", none.name);
    EXPECT_EQ(3, empty.active) << "nothing to reset against";
}

TEST(StyleResolve, SetActiveTakesTheFirstMatch) {
    SStyle_Manager styles;
    styles.styles = {named("a", 1), named("default", 2), named("default", 3)};
    styles.set_active("default");
    EXPECT_EQ(1, styles.active);
    styles.set_active("missing");
    EXPECT_EQ(1, styles.active) << "unknown names change nothing";
}

// Run once more in a child process with TANSY_NO_CACHE=on: every request then
// reaches the server and nothing is stored.
TEST_F(CacheSwitch, OffSendsEveryRequestToTheServer) {
    // The parent takes this branch, starts the child and judges its result. The child finds the
    // flag set and goes on to the checks below, which also stops it from starting another child.
    if (!std::getenv(kChildFlag)) {
        char self[4096];
        // readlink does not terminate the path, so one byte is held back for the NUL written
        // below.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = '\0';
        harness::Process child;
        // The filter uses the alias CacheSwitch, since the test framework names a suite after the
        // word given to TEST_F. The flag variable also makes SetUp leave TANSY_NO_CACHE in place.
        ASSERT_TRUE(child.start({self, "--gtest_filter=CacheSwitch.OffSendsEveryRequestToTheServer"},
                                {{"TANSY_NO_CACHE", "on"}, {kChildFlag, "1"}}));
        auto status = child.wait_exit(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        std::string out;
        for (const std::string& line : child.lines()) out += line + "\n";
        EXPECT_EQ(0, status->code) << out << child.stderr_text();
        // A filter that matches no test also exits with 0, so the output has to confirm that one
        // test ran and passed.
        EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test.")) << out;
        return;
    }
    int screen = DefaultScreen(dpy_);
    xf::alloc_color_cached(dpy_, screen, 1, 2, 3);
    EXPECT_EQ(1, xf::no_cache());
    xf::alloc_color_cached(dpy_, screen, 1, 2, 3);
    // Each repeated pair of identical requests must count as two, where the caching tests above
    // count one.
    EXPECT_EQ(2, g_alloc_calls);
    XFontStruct* a = xf::load_font_cached(dpy_, "fixed");
    XFontStruct* b = xf::load_font_cached(dpy_, "fixed");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(2, g_font_calls);
    xf::text_width_cached(a, "same");
    xf::text_width_cached(a, "same");
    EXPECT_EQ(2, g_width_calls);
    EXPECT_TRUE(xf::color_cache().empty());
    EXPECT_TRUE(xf::font_cache().empty());
    EXPECT_TRUE(xf::text_width_cache().empty());
    XFreeFont(dpy_, a);  // not cached, so this test owns them
    XFreeFont(dpy_, b);
}

}  // namespace
