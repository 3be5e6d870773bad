// Card images (with alpha and opaque) against values worked out from the
// rendering formulas, the key hash, and the card cache's clearing rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/card.h"

namespace {

// The 100 x 34 button of a dark theme: shadow 1.0 x 0.45.
xf::CardSpec button_spec() {
    // With this shadow the tests expect a margin of 24 pixels on each side, so the image is 148 x
    // 82. Other tests start from this spec and change single fields.
    xf::CardSpec s;
    s.width = 100;
    s.height = 34;
    s.radius = 8;
    s.border = 1;
    s.shadow_dy = 6;
    s.shadow_blur = 16;
    s.shadow_alpha = 0.45;
    s.top = {100, 150, 200};
    s.bottom = {20, 40, 60};
    s.border_color = {250, 250, 250};
    s.background = {13, 17, 23};
    return s;
}

// Pixel at card coordinates (m, k) of an image with the given pad.
uint32_t at(const std::vector<uint32_t>& img, int width, int pad, int m, int k) {
    // width is the image's width, margin included, not the card's. Margin pixels have negative
    // coordinates or ones past the card: (50, -1) with pad 24 and width 148 is index 23 * 148 + 74
    // = 3478. Nothing is range-checked, so callers first assert the image size.
    return img[static_cast<size_t>(k + pad) * width + (m + pad)];
}

// Eight digits with leading zeros, so a failure message shows the alpha and colour bytes in fixed
// places.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// ---- a second, plain transcription of the rendering rules ------------------

long rnd(double v) { return std::lround(v); }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Signed distance from the pixel's centre to the rounded outline, negative inside. For (50, 0) on
// the button qx is 0.5 - 42 = -41.5 and qy is 16.5 - 9 = 7.5, so the result is 7.5 + 0 - 8 = -0.5.
double rounded_box_distance(const xf::CardSpec& s, double m, double k) {
    double hw = s.width / 2.0, hh = s.height / 2.0;
    double qx = std::fabs(m + 0.5 - hw) - (hw - s.radius);
    double qy = std::fabs(k + 0.5 - hh) - (hh - s.radius);
    // Both parts are positive only near a corner, where the distance is measured to the corner's
    // arc; elsewhere one part is 0 and a straight edge counts.
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - s.radius;
}

// The colours are already rounded to whole numbers, while shadow and coverage stay exact for the
// final blend.
struct Ref {
    long r, g, b;
    double shadow, cov;
};

// Row colour, shadow, coverage and the bordered colour of pixel (m, k).
Ref reference_terms(const xf::CardSpec& s, int m, int k) {
    // A card one row high would divide by zero here, so it takes the top colour. Rows in the
    // margin are clamped to the first or last row's colour.
    double t = s.height < 2 ? 0 : clamp01(double(k) / (s.height - 1));
    long r = rnd(s.top.r + (s.bottom.r - s.top.r) * t);
    long g = rnd(s.top.g + (s.bottom.g - s.top.g) * t);
    long b = rnd(s.top.b + (s.bottom.b - s.top.b) * t);
    double shadow = 0;
    if (s.shadow_alpha > 0) {
        // The shadow is the card's outline moved down by shadow_dy, softened over shadow_blur
        // pixels and eased by v * v * (3 - 2v). One row above the button the distance is 6.5, so v
        // is 0.5 - 6.5 / 16 = 0.09375 and the shadow about 0.0111. The max keeps a blur of 0 from
        // dividing by zero.
        double v = clamp01(0.5 - rounded_box_distance(s, m, k - s.shadow_dy) / std::max(s.shadow_blur, 1));
        shadow = s.shadow_alpha * v * v * (3 - 2 * v);
    }
    double d = rounded_box_distance(s, m, k);
    // Coverage falls from 1 to 0 within half a pixel on either side of the outline.
    double cov = clamp01(0.5 - d);
    // The plain middle, clear of corners and border, shows the gradient alone. Returning shadow 0
    // changes no pixel, because full coverage hides the shadow in both blends.
    bool flat = s.radius < m && m < s.width - s.radius - 1 && s.border < k && k < s.height - s.border - 1 &&
                s.border < m && m < s.width - s.border - 1;
    if (flat) return {r, g, b, 0, 1};
    // The border colour fades in from the border's inner edge to the outline. At d = -0.5 with
    // border 1, u is 0.5 and red goes from 100 to 175. It starts from the rounded row colour, so
    // changing the order of rounding could shift a value by one. Border 0 must skip this division.
    if (s.border > 0 && d > -s.border) {
        double u = clamp01((d + s.border) / s.border);
        r = rnd(r + (s.border_color.r - r) * u);
        g = rnd(g + (s.border_color.g - g) * u);
        b = rnd(b + (s.border_color.b - b) * u);
    }
    return {r, g, b, shadow, cov};
}

// The channels are not masked, so each must be within 0 to 255 or it would spill into its
// neighbour.
uint32_t argb(long a, long r, long g, long b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

uint32_t reference_rgba(const xf::CardSpec& s, int m, int k) {
    Ref t = reference_terms(s, m, k);
    // Leaving here at zero coverage also keeps the combined alpha below from being 0 when it is
    // used as a divisor.
    if (t.cov == 0) return t.shadow <= 0 ? 0 : argb(rnd(255 * t.shadow), 0, 0, 0);
    // The card is laid over a black shadow. Black adds no colour, so the card's share is divided
    // by the combined alpha, which gives colours not premultiplied by alpha.
    double a = t.shadow * (1 - t.cov) + t.cov;
    return argb(rnd(255 * a), rnd(t.r * t.cov / a), rnd(t.g * t.cov / a), rnd(t.b * t.cov / a));
}

// Here the shadow first darkens the background, rounded per channel, and the card is then blended
// over it by coverage. The top byte stays 0 in this format, even where the card is solid.
uint32_t reference_opaque(const xf::CardSpec& s, int m, int k) {
    Ref t = reference_terms(s, m, k);
    long br = rnd(s.background.r - s.background.r * t.shadow);
    long bg = rnd(s.background.g - s.background.g * t.shadow);
    long bb = rnd(s.background.b - s.background.b * t.shadow);
    if (t.cov == 0) return argb(0, br, bg, bb);
    return argb(0, rnd(br + (t.r - br) * t.cov), rnd(bg + (t.g - bg) * t.cov), rnd(bb + (t.b - bb) * t.cov));
}

// ---- exact pixels -----------------------------------------------------------

struct PixelCase {
    const char* name;
    int m, k;           // card coordinates
    uint32_t rgba;      // worked out by hand from the formulas
    uint32_t opaque;
};

TEST(CardRender, ButtonPixelsMatchTheFormulas) {
    // Centre row 17: t = 17/33 gives (59, 93, 128). Top edge: coverage 1,
    // d = -0.5, half way to the border colour: (175, 200, 225). One row above:
    // shadow only, 255 x 0.01112 = 3. One row below: shadow 0.3948 gives
    // alpha 101 and darkens (13, 17, 23) to (8, 10, 14); two rows below:
    // 0.3632, alpha 93, (8, 11, 15).
    const PixelCase cases[] = {
        {"centre", 50, 17, 0xff3b5d80, 0x003b5d80},
        {"top edge middle", 50, 0, 0xffafc8e1, 0x00afc8e1},
        {"bottom edge middle", 50, 33, 0xff87919b, 0x0087919b},
        {"row above the card", 50, -1, 0x03000000, 0x000d1117},
        {"shadow band below", 50, 35, 0x65000000, 0x00080a0e},
        {"shadow band two below", 50, 36, 0x5d000000, 0x00080b0f},
        {"corner pixel is clear", 0, 0, 0x00000000, 0x000d1117},
        {"far outside top left", -24, -24, 0x00000000, 0x000d1117},
        {"far outside right", 123, 10, 0x00000000, 0x000d1117},
    };
    // Both renderers get the same spec, but each writes its own size, so a wrong size from one
    // cannot hide behind the other.
    xf::CardSpec s = button_spec();
    int w = 0, h = 0, ow = 0, oh = 0;
    std::vector<uint32_t> rgba = xf::render_card_rgba(s, w, h);
    std::vector<uint32_t> opaque = xf::render_card(s, ow, oh);
    // The size is the card plus 24 on both sides: 100 + 48 and 34 + 48. A wrong one must stop the
    // test, as at() would read the wrong pixels or past the end.
    ASSERT_EQ(w, 148);
    ASSERT_EQ(h, 82);
    ASSERT_EQ(ow, 148);
    ASSERT_EQ(oh, 82);
    for (const PixelCase& c : cases) {
        EXPECT_EQ(hex(at(rgba, w, 24, c.m, c.k)), hex(c.rgba)) << c.name;
        EXPECT_EQ(hex(at(opaque, w, 24, c.m, c.k)), hex(c.opaque)) << c.name << " (opaque)";
    }
}

TEST(CardRender, AntiAliasedCornerBlendsCoverageWithShadow) {
    // (2, 2): d = sqrt(60.5) - 8 = -0.222, coverage 0.778... the reference
    // computes it; the card must be partly transparent and lighter than black.
    xf::CardSpec s = button_spec();
    int w = 0, h = 0;
    std::vector<uint32_t> img = xf::render_card_rgba(s, w, h);
    uint32_t p = at(img, w, 24, 2, 2);
    EXPECT_EQ(hex(p), hex(reference_rgba(s, 2, 2)));
    // These two bounds do not lean on the reference, which could share a mistake with the
    // renderer.
    EXPECT_GT(p >> 24, 0u);
    EXPECT_LT(p >> 24, 255u);
}

// The fields that vary between cases, and the margin expected from them. Offset, blur and colours
// come from button_spec.
struct SpecCase {
    const char* name;
    int width, height, radius, border;
    double shadow_alpha;
    int pad;
};

// As offset and blur stay the same, the margin depends here on the shadow's strength alone: 24
// when it is above zero, otherwise 2, whatever the card's size.
xf::CardSpec spec_of(const SpecCase& c) {
    xf::CardSpec s = button_spec();
    s.width = c.width;
    s.height = c.height;
    s.radius = c.radius;
    s.border = c.border;
    s.shadow_alpha = c.shadow_alpha;
    return s;
}

// Every pixel of each image against the reference: catches a wrong pad,
// a row offset, a swapped channel or a mirrored shadow anywhere.
TEST(CardRender, WholeImagesMatchTheReference) {
    // The small and odd sizes reach the edge cases: 3 x 3 has no plain middle, 40 x 1 has no
    // second row for a gradient, and a negative strength must be treated as no shadow, margin
    // included.
    const SpecCase cases[] = {
        {"button with shadow", 100, 34, 8, 1, 0.45, 24},
        {"button without shadow", 100, 34, 8, 1, 0.0, 2},
        {"negative shadow is none", 100, 34, 8, 1, -0.3, 2},
        {"graph panel, light theme", 920, 190, 18, 1, 0.18, 24},
        {"odd width, square corners", 37, 21, 0, 1, 0.45, 24},
        {"no border", 60, 30, 10, 0, 0.45, 24},
        {"thick border", 60, 30, 10, 3, 0.0, 2},
        {"3 x 3, round", 3, 3, 1, 1, 0.45, 24},
        {"one row: no gradient", 40, 1, 0, 1, 0.0, 2},
    };
    for (const SpecCase& c : cases) {
        xf::CardSpec s = spec_of(c);
        int w = 0, h = 0, ow = 0, oh = 0;
        std::vector<uint32_t> rgba = xf::render_card_rgba(s, w, h);
        std::vector<uint32_t> opaque = xf::render_card(s, ow, oh);
        // All sizes are asserted before the pixel loop, which indexes both images without checks.
        ASSERT_EQ(w, c.width + 2 * c.pad) << c.name;
        ASSERT_EQ(h, c.height + 2 * c.pad) << c.name;
        ASSERT_EQ(xf::card_pad(s), c.pad) << c.name;
        ASSERT_EQ(rgba.size(), size_t(w) * h) << c.name;
        ASSERT_EQ(ow, w) << c.name;
        ASSERT_EQ(oh, h) << c.name;
        // A systematic error would differ at thousands of pixels, so both loops stop after three
        // reports for a case.
        int bad = 0;
        for (int k = -c.pad; k < c.height + c.pad && bad < 3; ++k)
            for (int m = -c.pad; m < c.width + c.pad && bad < 3; ++m) {
                uint32_t want = reference_rgba(s, m, k), got = at(rgba, w, c.pad, m, k);
                uint32_t want_o = reference_opaque(s, m, k), got_o = at(opaque, w, c.pad, m, k);
                if (want != got || want_o != got_o) {
                    ++bad;
                    ADD_FAILURE() << c.name << " at (" << m << ", " << k << "): " << hex(got) << " want " << hex(want)
                                  << ", opaque " << hex(got_o) << " want " << hex(want_o);
                }
            }
    }
}

// Drawing copies the opaque middle without blending; every pixel it copies
// must really be opaque, and it must not be empty for ordinary boxes.
TEST(CardRender, OpaqueRectHoldsOnlyOpaquePixels) {
    const SpecCase cases[] = {
        {"button with shadow", 100, 34, 8, 1, 0.45, 24},
        {"button without shadow", 100, 34, 8, 1, 0.0, 2},
        {"square corners, thick border", 60, 30, 0, 3, 0.45, 24},
        {"radius over the border", 60, 30, 10, 0, 0.0, 2},
        {"3 x 3: nothing", 3, 3, 1, 1, 0.45, 24},
    };
    for (const SpecCase& c : cases) {
        xf::CardSpec s = spec_of(c);
        int w = 0, h = 0;
        std::vector<uint32_t> img = xf::render_card_rgba(s, w, h);
        // The rectangle is in image coordinates, margin included, and its end row and column are
        // not part of it, so it can index the image directly.
        xf::card_detail::OpaqueRect o = xf::card_detail::opaque_rect(s);
        // Counted in the inner loop's header, so an empty rectangle leaves it at 0.
        int inside = 0;
        for (int r = o.row_from; r < o.row_to; ++r)
            for (int j = o.col_from; j < o.col_to; ++j, ++inside)
                ASSERT_EQ(img[size_t(r) * w + j] >> 24, 255u) << c.name << " at image (" << j << ", " << r << ")";
        // Columns must clear both the corners and the border, rows just the border, with one pixel
        // to spare. The button gives inset 9, so 82 columns by 30 rows, 2460 pixels. For 3 x 3
        // both differences are negative and are raised to 0, as two negatives would multiply to a
        // positive count.
        int inset = std::max(c.radius, c.border) + 1;
        int expected = std::max(0, c.width - 2 * inset) * std::max(0, c.height - 2 * c.border - 2);
        EXPECT_EQ(inside, expected) << c.name;
    }
}

TEST(CardRender, ShadowIsBelowTheCardNotAbove) {
    // Row 34 is the first below the card, so 37 is the fourth, matching -4 above it. The positive
    // shadow_dy must make the lower one darker.
    xf::CardSpec s = button_spec();
    int w = 0, h = 0;
    std::vector<uint32_t> img = xf::render_card_rgba(s, w, h);
    // Four rows outside the card, above and below the middle column.
    EXPECT_LT(at(img, w, 24, 50, -4) >> 24, at(img, w, 24, 50, 37) >> 24);
}

TEST(CardRender, NegativeSizeGivesAnEmptyImage) {
    xf::CardSpec s = button_spec();
    s.width = -5;
    // Starting from 7 shows that the sizes are really set to 0. With the margin added, -5 would
    // become 43, so the card's own size has to be tested, not the padded one.
    int w = 7, h = 7;
    EXPECT_TRUE(xf::render_card_rgba(s, w, h).empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// ---- key and cache ----------------------------------------------------------

// FNV-1a over the fields, folded here step by step.
uint64_t fnv_reference(const xf::CardSpec& s) {
    // The standard 64-bit FNV prime and start value, but each field is folded in as one 64-bit
    // word rather than byte by byte.
    const uint64_t prime = 1099511628211ull;
    uint64_t h = 14695981039346656037ull;
    auto fold = [&](uint64_t v) {
        h ^= v;
        h *= prime;
    };
    // Going through int64_t extends the sign, so -6 becomes 0xfffffffffffffffa. The order of
    // fields matters, since each multiplication depends on what came before.
    for (int v : {s.width, s.height, s.radius, s.border, s.shadow_dy, s.shadow_blur}) fold(uint64_t(int64_t(v)));
    // The value of std::hash depends on the standard library, so the reference calls it too
    // instead of holding a fixed number.
    fold(std::hash<double>{}(s.shadow_alpha));
    for (Srgb c : {s.top, s.bottom, s.border_color, s.background}) fold(uint64_t(c.r << 16 | c.g << 8 | c.b));
    return h;
}

TEST(CardKey, HashIsFnv1aOverTheFieldsInOrder) {
    xf::CardSpec s = button_spec();
    EXPECT_EQ(uint64_t(xf::CardKeyHash{}(xf::CardKey(s))), fnv_reference(s));
    s.shadow_dy = -6;  // sign-extended
    s.shadow_alpha = 0.0;
    EXPECT_EQ(uint64_t(xf::CardKeyHash{}(xf::CardKey(s))), fnv_reference(s));
}

// Changes one field at a time by a small step. A key that missed a field would let two different
// cards share one cached image.
TEST(CardKey, EveryFieldTakesPartInEquality) {
    const xf::CardSpec base = button_spec();
    // Lambdas without captures convert to plain function pointers, so they fit in one array. The
    // step of 1e-9 shows that the strength is compared exactly, without a tolerance.
    const std::pair<const char*, void (*)(xf::CardSpec&)> changes[] = {
        {"width", [](xf::CardSpec& s) { s.width++; }},
        {"height", [](xf::CardSpec& s) { s.height++; }},
        {"radius", [](xf::CardSpec& s) { s.radius++; }},
        {"border", [](xf::CardSpec& s) { s.border++; }},
        {"shadow_dy", [](xf::CardSpec& s) { s.shadow_dy++; }},
        {"shadow_blur", [](xf::CardSpec& s) { s.shadow_blur++; }},
        {"shadow_alpha", [](xf::CardSpec& s) { s.shadow_alpha += 1e-9; }},
        {"top", [](xf::CardSpec& s) { s.top.b++; }},
        {"bottom", [](xf::CardSpec& s) { s.bottom.g++; }},
        {"border_color", [](xf::CardSpec& s) { s.border_color.r--; }},
        {"background", [](xf::CardSpec& s) { s.background.r++; }},
    };
    // Guards against an equality that is always false, which would pass all the checks below.
    EXPECT_TRUE(xf::CardKey(base) == xf::CardKey(base));
    for (const auto& [name, change] : changes) {
        xf::CardSpec s = base;
        change(s);
        EXPECT_FALSE(xf::CardKey(s) == xf::CardKey(base)) << name;
        // Different keys may share a hash in general; for these fixed values they must differ,
        // which shows that the field reaches the hash.
        EXPECT_NE(xf::CardKeyHash{}(xf::CardKey(s)), xf::CardKeyHash{}(xf::CardKey(base))) << name;
    }
}

TEST(CardCache, EmptiesItselfWhenFullBeforeTheNextNewCard) {
    // The cache is shared by the whole process, so the test empties it before counting and again
    // at the end.
    auto& cache = xf::card_cache();
    cache.clear();
    xf::CardSpec s = button_spec();
    s.shadow_alpha = 0;  // small images
    s.height = 4;
    // Widths 3 to 1027 give 1025 different keys. All of them stay, so the last one was added
    // without clearing.
    for (int i = 0; i < 1025; ++i) {
        s.width = 3 + i;
        xf::cached_card(s);
    }
    EXPECT_EQ(cache.size(), 1025u);
    s.width = 3;  // a hit leaves the cache alone
    // Read this result before asking for another new card: that call clears the cache, and a
    // reference into it would no longer be valid.
    const xf::CachedCard& hit = xf::cached_card(s);
    EXPECT_EQ(cache.size(), 1025u);
    EXPECT_EQ(hit.width, 3 + 4);
    EXPECT_EQ(hit.pad, 2);
    // A new width finds the cache full, so the old entries go first and this card is the one left.
    // Its size includes the margin of 2: 5000 + 4 by 4 + 4.
    s.width = 5000;
    const xf::CachedCard& fresh = xf::cached_card(s);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(fresh.width, 5004);
    EXPECT_EQ(fresh.height, 8);
    cache.clear();
}

TEST(CardCache, StoresTheRenderedImageAndItsPad) {
    // An entry left by an earlier test would be returned as it is, so the card must be rendered
    // anew here.
    xf::card_cache().clear();
    xf::CardSpec s = button_spec();
    const xf::CachedCard& card = xf::cached_card(s);
    int w = 0, h = 0;
    EXPECT_EQ(card.pixels, xf::render_card_rgba(s, w, h));
    EXPECT_EQ(card.width, 148);
    EXPECT_EQ(card.height, 82);
    EXPECT_EQ(card.pad, 24);
    xf::card_cache().clear();
}

}  // namespace

namespace {

// Rows below the card, counted from 0, down to the last one its shadow
// darkens in the middle column; -1 when none.
int last_shadow_row(const xf::CardSpec& s) {
    // The scan covers the whole margin and keeps the last hit, so a gap would not end it early.
    // Alpha is a rounded byte: a shadow weaker than half a step of 255 counts as none.
    int w = 0, h = 0;
    std::vector<uint32_t> img = xf::render_card_rgba(s, w, h);
    int pad = xf::card_pad(s), last = -1;
    for (int t = 0; t < pad; ++t)
        if (at(img, w, pad, s.width / 2, s.height + t) >> 24) last = t;
    return last;
}

// The shadow beside the card in its middle row, as the last column to the
// right of the card that it darkens; -1 when none.
int last_side_column(const xf::CardSpec& s) {
    // The same scan sideways, starting at the first column right of the card. Middle row and
    // column avoid the corners, where the shadow ends sooner.
    int w = 0, h = 0;
    std::vector<uint32_t> img = xf::render_card_rgba(s, w, h);
    int pad = xf::card_pad(s), last = -1;
    for (int t = 0; t < pad; ++t)
        if (at(img, w, pad, s.width + t, s.height / 2) >> 24) last = t;
    return last;
}

// fit_shadow gets the number of free rows below the card, and -1 for no limit. Unlimited, the
// button's shadow last shows in row 12: v is 0.09375 there and gives alpha 3, while row 13 rounds
// to 0. The table allows 11 to 13.
TEST(CardShadowRoom, AShadowKeptWithinItsRoomFadesOutBeforeItsEnd) {
    struct Case {
        const char* name;
        int room;
        // The upper bound comes first in the table. A lower bound of -1 accepts a shadow that has
        // vanished.
        int last_row_at_most, last_row_at_least;
    } cases[] = {
        {"no limit: the design's full reach", -1, 13, 11},
        {"room to spare changes nothing", 30, 13, 11},
        {"the graph above the table: 10 rows", 10, 8, 5},
        {"a heading above its rows: 2 rows", 2, 0, -1},
        {"no room at all", 0, 0, -1},
    };
    for (const Case& c : cases) {
        xf::CardSpec s = button_spec();
        xf::fit_shadow(s, c.room);
        int last = last_shadow_row(s);
        EXPECT_LE(last, c.last_row_at_most) << c.name;
        EXPECT_GE(last, c.last_row_at_least) << c.name << ": the shadow is still there";
        // A negative room sets no limit, so there is nothing to compare with. For room 0 this
        // check is stricter than the table: no row below may be darkened.
        if (c.room >= 0) {
            EXPECT_LT(last, c.room) << c.name << ": the shadow ends inside its room";
            // With room 0 the first column beside the card may still be darkened, hence the
            // minimum of 1.
            EXPECT_LT(last_side_column(s), std::max(c.room, 1)) << c.name << ": and beside the card too";
        }
        // The shadow must be fitted without switching it off through its strength, even when no
        // room is left.
        EXPECT_GT(s.shadow_alpha, 0.0) << c.name << ": the strength is kept";
    }
    xf::CardSpec none = button_spec();
    none.shadow_alpha = 0;
    // Room 2 is less than the offset of 6, so a card with a shadow would have to change here; with
    // strength 0 the offset must stay.
    xf::fit_shadow(none, 2);
    EXPECT_EQ(none.shadow_dy, 6) << "a card without a shadow is left alone";
}

}  // namespace
