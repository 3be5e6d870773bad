// Cards: anti-aliased rounded boxes with a vertical gradient, a thin border
// and a soft drop shadow, rendered in software as ARGB images, cached by
// everything that shapes them, and blended over what the drawable holds.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "draw/design.h"
#include "draw/frame.h"
#include "draw/style.h"

namespace xf {

// One card: its size, shape, shadow and colours. `background` is what an
// opaque rendering assumes behind the card.
struct CardSpec {
    int width = 0;
    int height = 0;
    int radius = 0;  // already limited to half the smaller side
    int border = 1;
    int shadow_dy = 6;
    int shadow_blur = 16;
    double shadow_alpha = 0.0;  // 0 or less: no shadow
    Srgb top;
    Srgb bottom;
    Srgb border_color;
    Srgb background;
};

// The cache key: the same eleven fields, compared exactly.
struct CardKey {
    int width = 0, height = 0, radius = 0, border = 0, shadow_dy = 0, shadow_blur = 0;
    double shadow_alpha = 0.0;
    Srgb top, bottom, border_color, background;

    CardKey() = default;
    explicit CardKey(const CardSpec& s)
        : width(s.width), height(s.height), radius(s.radius), border(s.border), shadow_dy(s.shadow_dy),
          shadow_blur(s.shadow_blur), shadow_alpha(s.shadow_alpha), top(s.top), bottom(s.bottom),
          border_color(s.border_color), background(s.background) {}

    bool operator==(const CardKey& o) const {
        return width == o.width && height == o.height && radius == o.radius && border == o.border &&
               shadow_dy == o.shadow_dy && shadow_blur == o.shadow_blur && shadow_alpha == o.shadow_alpha &&
               top == o.top && bottom == o.bottom && border_color == o.border_color && background == o.background;
    }
};

// 64-bit FNV-1a over the fields in order: six sign-extended ints, the
// standard hash of the double, then each colour packed as 0xRRGGBB.
struct CardKeyHash {
    static constexpr uint64_t kOffset = 14695981039346656037ull;
    static constexpr uint64_t kPrime = 1099511628211ull;

    static void fold(uint64_t& h, uint64_t v) {
        h ^= v;
        h *= kPrime;
    }
    static uint64_t packed(Srgb c) {
        auto u = [](int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
        return u(c.r) << 16 | u(c.g) << 8 | u(c.b);
    }
    size_t operator()(const CardKey& k) const {
        uint64_t h = kOffset;
        for (int v : {k.width, k.height, k.radius, k.border, k.shadow_dy, k.shadow_blur})
            fold(h, static_cast<uint64_t>(static_cast<int64_t>(v)));
        fold(h, static_cast<uint64_t>(std::hash<double>{}(k.shadow_alpha)));
        for (Srgb c : {k.top, k.bottom, k.border_color, k.background}) fold(h, packed(c));
        return static_cast<size_t>(h);
    }
};

// A rendered card: ARGB words row by row, and the margin around the card;
// `reach`, in image coordinates, bounds the pixels that are not wholly
// transparent (the card and the part of its shadow that shows).
struct CachedCard {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    int pad = 0;
    Corners reach;
};

// Created once and never destroyed, like the other caches: a draw that is
// still running while another thread ends the process finds it intact.
inline std::unordered_map<CardKey, CachedCard, CardKeyHash>& card_cache() {
    static auto* cache = new std::unordered_map<CardKey, CachedCard, CardKeyHash>;
    return *cache;
}

// Margin on every side of the card: room for the shadow, or 2 without one.
inline int card_pad(const CardSpec& s) {
    return s.shadow_alpha > 0 ? std::abs(s.shadow_dy) + s.shadow_blur + 2 : 2;
}

namespace card_detail {

inline int clamp_channel(long v) { return static_cast<int>(std::clamp<long>(v, 0, 255)); }

inline uint32_t pack(int a, int r, int g, int b) {
    return static_cast<uint32_t>(clamp_channel(a)) << 24 | static_cast<uint32_t>(clamp_channel(r)) << 16 |
           static_cast<uint32_t>(clamp_channel(g)) << 8 | static_cast<uint32_t>(clamp_channel(b));
}

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

inline int mix(int from, int to, double t) { return static_cast<int>(std::lround(from + (to - from) * t)); }

inline Srgb mix(Srgb from, Srgb to, double t) {
    return {mix(from.r, to.r, t), mix(from.g, to.g, t), mix(from.b, to.b, t)};
}

// Gradient colour of card row k; rows outside the card take the end colours.
inline Srgb row_color(const CardSpec& s, int k) {
    double t = s.height < 2 ? 0.0 : clamp01(static_cast<double>(k) / (s.height - 1));
    return mix(s.top, s.bottom, t);
}

// Signed distance terms of a rounded box centred in the card.
struct Box {
    double hw, hh, radius;
    double qx(int m) const { return std::fabs(m + 0.5 - hw) - (hw - radius); }
    double qy(double k) const { return std::fabs(k + 0.5 - hh) - (hh - radius); }
    double dist(double qx, double qy) const {
        double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
    }
};

inline bool interior(const CardSpec& s, int m, int k) {
    return s.radius < m && m < s.width - s.radius - 1 && s.border < k && k < s.height - s.border - 1 &&
           s.border < m && m < s.width - s.border - 1;
}

// Everything a pixel needs: shadow amount, coverage and the bordered colour.
struct PixelTerms {
    double shadow = 0;    // a_s
    double coverage = 0;  // cov
    Srgb color;           // row colour after the border step
};

inline PixelTerms pixel_terms(const CardSpec& s, const Box& box, int m, int k, Srgb row) {
    PixelTerms t;
    double qx = box.qx(m);
    if (s.shadow_alpha > 0) {
        double d_s = box.dist(qx, box.qy(static_cast<double>(k) - s.shadow_dy));
        double v = clamp01(0.5 - d_s / std::max(s.shadow_blur, 1));
        t.shadow = s.shadow_alpha * v * v * (3 - 2 * v);
    }
    double d = box.dist(qx, box.qy(k));
    t.coverage = clamp01(0.5 - d);
    t.color = row;
    if (t.coverage > 0 && s.border > 0 && d > -s.border)
        t.color = mix(row, s.border_color, clamp01((d + s.border) / s.border));
    return t;
}

inline uint32_t rgba_pixel(const PixelTerms& t) {
    if (t.coverage <= 0) {
        if (t.shadow <= 0) return 0;
        return pack(static_cast<int>(std::lround(255 * t.shadow)), 0, 0, 0);
    }
    double a = t.shadow * (1 - t.coverage) + t.coverage;
    auto ch = [&](int c) { return static_cast<int>(std::lround(c * t.coverage / a)); };
    return pack(static_cast<int>(std::lround(255 * a)), ch(t.color.r), ch(t.color.g), ch(t.color.b));
}

inline uint32_t opaque_pixel(const PixelTerms& t, Srgb bg) {
    auto dark = [&](int c) { return static_cast<int>(std::lround(c - c * t.shadow)); };
    Srgb bs{dark(bg.r), dark(bg.g), dark(bg.b)};
    if (t.coverage <= 0) return pack(0, bs.r, bs.g, bs.b);
    Srgb c = mix(bs, t.color, t.coverage);
    return pack(0, c.r, c.g, c.b);
}

// Renders the card, one pixel function for both image kinds.
template <typename PixelFn>
std::vector<uint32_t> render(const CardSpec& s, int& out_w, int& out_h, PixelFn pixel, uint32_t interior_alpha) {
    out_w = out_h = 0;
    if (s.width < 0 || s.height < 0) return {};
    int pad = card_pad(s);
    int w = s.width + 2 * pad, h = s.height + 2 * pad;
    std::vector<uint32_t> img(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    Box box{s.width / 2.0, s.height / 2.0, static_cast<double>(s.radius)};
    for (int r = 0; r < h; ++r) {
        int k = r - pad;
        Srgb row = row_color(s, k);
        uint32_t flat = interior_alpha | pack(0, row.r, row.g, row.b);
        uint32_t* line = img.data() + static_cast<size_t>(r) * w;
        for (int j = 0; j < w; ++j) {
            int m = j - pad;
            line[j] = interior(s, m, k) ? flat : pixel(pixel_terms(s, box, m, k, row));
        }
    }
    out_w = w;
    out_h = h;
    return img;
}

// The smallest box holding every pixel of the image that is not wholly
// transparent; empty when there is none.
template <class Image>
Corners reach_of(const Image& img) {
    Corners r{img.width, img.height, 0, 0};
    for (int row = 0; row < img.height; ++row) {
        const uint32_t* line = img.pixels.data() + static_cast<size_t>(row) * img.width;
        for (int col = 0; col < img.width; ++col) {
            if (!(line[col] >> 24)) continue;
            r = {std::min<long>(r.x1, col), std::min<long>(r.y1, row), std::max<long>(r.x2, col + 1),
                 std::max<long>(r.y2, row + 1)};
        }
    }
    return r.empty() ? Corners{} : r;
}

}  // namespace card_detail

// The card image with alpha (ARGB, not premultiplied); its size goes to
// out_width and out_height. A negative size gives an empty image.
inline std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& out_width, int& out_height) {
    return card_detail::render(spec, out_width, out_height, card_detail::rgba_pixel, 0xff000000u);
}

// The same card made opaque over spec.background (alpha bits 0).
inline std::vector<uint32_t> render_card(const CardSpec& spec, int& out_width, int& out_height) {
    Srgb bg = spec.background;
    auto pixel = [bg](const card_detail::PixelTerms& t) { return card_detail::opaque_pixel(t, bg); };
    return card_detail::render(spec, out_width, out_height, pixel, 0u);
}

// The cached image of a spec, rendering it on a miss. The cache is emptied
// whole when a new image arrives while it holds more than 1024 entries.
inline const CachedCard& cached_card(const CardSpec& spec) {
    auto& cache = card_cache();
    CardKey key(spec);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    CachedCard card;
    card.pixels = render_card_rgba(spec, card.width, card.height);
    card.pad = card_pad(spec);
    card.reach = card_detail::reach_of(card);
    if (cache.size() > 1024) cache.clear();
    return cache.emplace(key, std::move(card)).first->second;
}

namespace card_detail {

// A drawable's size and depth; false when the query fails. The back buffer
// of the frame being composed answers without asking the server.
inline bool query_extent(Display* dpy, Drawable d, BufferExtent& out) {
    if (frame_composing(d)) {
        out = back_buffer_extent();
        return true;
    }
    Window root;
    int x, y;
    unsigned w, h, bw, depth;
    if (!XGetGeometry(dpy, d, &root, &x, &y, &w, &h, &bw, &depth)) return false;
    out = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(depth)};
    return true;
}

inline bool truecolor_24(Display* dpy) {
    int screen = DefaultScreen(dpy);
    return DefaultVisual(dpy, screen)->c_class == TrueColor && DefaultDepth(dpy, screen) >= 24;
}

// Wraps w x h 0x00RRGGBB words (not copied) and puts the part `part` of
// the drawable from them, the image lying at (x, y). False when the image
// record cannot be made.
inline bool put_words(Display* dpy, Drawable d, GC gc, uint32_t* words, int w, int h, int x, int y,
                      const XRectangle& part) {
    int screen = DefaultScreen(dpy);
    XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
                               reinterpret_cast<char*>(words), w, h, 32, 0);
    if (!img) return false;
    img->byte_order = LSBFirst;
    XPutImage(dpy, d, gc, img, part.x - x, part.y - y, part.x, part.y, part.width, part.height);
    img->data = nullptr;  // the words belong to the caller
    XDestroyImage(img);
    return true;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;  // read pixels through XGetPixel
#endif

// x / 255, truncating, for 0 <= x <= 255 * 255, without a division.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Card pixel p over background q: (c x alpha + q x (255 - alpha)) / 255 per
// channel, truncating.
inline uint32_t blend(uint32_t p, uint32_t q) {
    uint32_t a = p >> 24;
    if (a == 255) return p & 0xffffffu;
    if (a == 0) return q & 0xffffffu;
    uint32_t na = 255u - a;
    uint32_t r = div255(((p >> 16) & 255u) * a + ((q >> 16) & 255u) * na);
    uint32_t g = div255(((p >> 8) & 255u) * a + ((q >> 8) & 255u) * na);
    uint32_t b = div255((p & 255u) * a + (q & 255u) * na);
    return r << 16 | g << 8 | b;
}

// The rectangle of a card image that the interior shortcut fills with
// opaque row colours, in image coordinates, [col_from, col_to) x
// [row_from, row_to); it may be empty.
struct OpaqueRect {
    int col_from = 0, col_to = 0, row_from = 0, row_to = 0;
};

inline OpaqueRect opaque_rect(const CardSpec& s) {
    int pad = card_pad(s), inset = std::max(s.radius, s.border) + 1;
    OpaqueRect o{pad + inset, pad + s.width - inset, pad + s.border + 1, pad + s.height - s.border - 1};
    if (o.col_from >= o.col_to || o.row_from >= o.row_to) return {};
    return o;
}

// Blends n card pixels over the 0x00RRGGBB words at dst, in place.
inline void blend_run(const uint32_t* src, uint32_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t p = src[i];
        if (p >> 24) dst[i] = blend(p, dst[i]);
    }
}

// Opaque card pixels need no background: their colour replaces it.
inline void copy_opaque(const uint32_t* src, uint32_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i] & 0xffffffu;
}

// Blends one row of a 32-bit little-endian read-back in place; cols of the
// row in [from, to) are known to be opaque.
inline void blend_row_direct(const uint32_t* src, uint32_t* dst, int w, int from, int to) {
    from = std::clamp(from, 0, w);
    to = std::clamp(to, from, w);
    blend_run(src, dst, from);
    copy_opaque(src + from, dst + from, to - from);
    blend_run(src + to, dst + to, w - to);
}

// Blends the card over the read-back image `under`, in place; (dx, dy) is
// the read-back's origin inside the card image.
inline void blend_over(const CachedCard& card, const OpaqueRect& opaque, XImage* under, int dx, int dy) {
    int w = under->width, h = under->height;
    bool direct = kLittleEndianHost && under->bits_per_pixel == 32 && under->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
        int r = row + dy;
        const uint32_t* src = card.pixels.data() + static_cast<size_t>(r) * card.width + dx;
        if (direct) {
            // 32-bit rows of the server's image are word aligned.
            auto* dst = reinterpret_cast<uint32_t*>(under->data + static_cast<size_t>(row) * under->bytes_per_line);
            bool inside = r >= opaque.row_from && r < opaque.row_to;
            int from = inside ? opaque.col_from - dx : 0, to = inside ? opaque.col_to - dx : 0;
            blend_row_direct(src, dst, w, from, to);
            continue;
        }
        for (int col = 0; col < w; ++col) {
            if (!(src[col] >> 24)) continue;
            uint32_t q = static_cast<uint32_t>(XGetPixel(under, col, row));
            XPutPixel(under, col, row, blend(src[col], q));
        }
    }
}

// No read-back possible (a drawable that cannot be read): the part `part`
// of the opaque rendering over the assumed background, the image lying at
// (ox, oy).
inline bool draw_opaque(Display* dpy, Drawable d, GC gc, const CardSpec& spec, int ox, int oy,
                        const XRectangle& part) {
    int w = 0, h = 0;
    std::vector<uint32_t> img = render_card(spec, w, h);
    if (img.empty()) return false;
    return put_words(dpy, d, gc, img.data(), w, h, ox, oy, part);
}

// `part` cut into the piece inside the card's opaque middle (drawn without
// a read-back) and the up to four strips around it, when that middle is
// large enough to be worth the extra requests; else `part` whole. The card's
// image lies at (ox, oy).
inline std::vector<XRectangle> split_off_middle(const XRectangle& part, const CardSpec& spec, int ox, int oy) {
    constexpr long kWorthSplitting = 16384;  // pixels of the middle piece
    OpaqueRect o = opaque_rect(spec);
    Corners p = Corners::of(part);
    Corners m = p.meet({ox + o.col_from, oy + o.row_from, ox + o.col_to, oy + o.row_to});
    if (m.empty() || (m.x2 - m.x1) * (m.y2 - m.y1) < kWorthSplitting) return {part};
    std::vector<XRectangle> out{m.to_rectangle()};
    if (m.y1 > p.y1) out.push_back(Corners{p.x1, p.y1, p.x2, m.y1}.to_rectangle());  // above
    if (p.y2 > m.y2) out.push_back(Corners{p.x1, m.y2, p.x2, p.y2}.to_rectangle());  // below
    if (m.x1 > p.x1) out.push_back(Corners{p.x1, m.y1, m.x1, m.y2}.to_rectangle());  // left
    if (p.x2 > m.x2) out.push_back(Corners{m.x2, m.y1, p.x2, m.y2}.to_rectangle());  // right
    return out;
}

}  // namespace card_detail

// Read-backs of a drawable done to blend cards, counted for measurements.
inline unsigned long& card_read_backs() {
    static unsigned long count = 0;
    return count;
}

namespace card_detail {

// Blends the card, its image lying at (ox, oy), over the part `part` of the
// drawable (inside both): one read-back, blended in place and written back
// as it is, no second buffer. False when nothing could be drawn.
inline bool blend_part(Display* dpy, Drawable d, GC gc, const CardSpec& spec, const CachedCard& card, int ox,
                       int oy, const XRectangle& part) {
    OpaqueRect o = opaque_rect(spec);
    int cx = part.x - ox, cy = part.y - oy;  // the part in image coordinates
    if (cx >= o.col_from && cx + part.width <= o.col_to && cy >= o.row_from && cy + part.height <= o.row_to) {
        // Wholly inside the card's opaque middle: its colours replace what
        // is there, so nothing needs to be read back.
        // Left uninitialised: every word is written below.
        std::unique_ptr<uint32_t[]> words(new uint32_t[static_cast<size_t>(part.width) * part.height]);
        for (int row = 0; row < part.height; ++row)
            copy_opaque(card.pixels.data() + static_cast<size_t>(cy + row) * card.width + cx,
                        words.get() + static_cast<size_t>(row) * part.width, part.width);
        return put_words(dpy, d, gc, words.get(), part.width, part.height, part.x, part.y, part);
    }
    ++card_read_backs();
    XImage* under = XGetImage(dpy, d, part.x, part.y, part.width, part.height, AllPlanes, ZPixmap);
    if (!under) return draw_opaque(dpy, d, gc, spec, ox, oy, part);
    blend_over(card, opaque_rect(spec), under, part.x - ox, part.y - oy);
    XPutImage(dpy, d, gc, under, 0, 0, part.x, part.y, part.width, part.height);
    XDestroyImage(under);
    return true;
}

// ---- Looks: cards blended once over a plain background ---------------------
//
// In a frame, a card is mostly drawn where the back buffer still holds the
// frame's background, and then what the blend gives depends only on the
// card and that colour. Such a blend is made once into a pixmap of the
// card's reach, kept on the server, and copied into every later frame:
// no read-back and no image sent again. Another theme, size or background
// colour is another key; the looks are kept per display, at most
// kLookLimit of them.

struct LookKey {
    CardKey card;
    unsigned long under = 0;  // the background pixel blended over
    int depth = 0;
    bool operator==(const LookKey& o) const { return card == o.card && under == o.under && depth == o.depth; }
};

struct LookKeyHash {
    size_t operator()(const LookKey& k) const {
        uint64_t h = CardKeyHash{}(k.card);
        CardKeyHash::fold(h, k.under);
        CardKeyHash::fold(h, static_cast<uint64_t>(k.depth));
        return static_cast<size_t>(h);
    }
};

struct LookCache {
    Display* display = nullptr;
    GC gc = nullptr;  // never clipped; makes and copies the looks
    std::unordered_map<LookKey, Pixmap, LookKeyHash> looks;
};

constexpr size_t kLookLimit = 64;  // pixmaps kept; more empties the cache first

inline LookCache& look_cache() {
    static auto* cache = new LookCache;
    return *cache;
}

// The cache of `dpy`, begun anew when frames go to another display. Like the
// colour and font caches it keys on the display pointer; the looks of the
// display before are forgotten, not freed, as their connection may be gone.
inline LookCache& look_cache_for(Display* dpy, Drawable d) {
    LookCache& cache = look_cache();
    if (cache.display == dpy && cache.gc) return cache;
    XGCValues v;
    v.graphics_exposures = False;
    cache.gc = XCreateGC(dpy, d, GCGraphicsExposures, &v);
    cache.looks.clear();
    cache.display = dpy;
    return cache;
}

// The card's reach blended over `under` in a new pixmap of depth `depth`;
// 0 when it cannot be made.
inline Pixmap make_look(Display* dpy, Drawable d, GC gc, const CachedCard& card, unsigned long under, int depth) {
    const Corners& r = card.reach;
    int w = static_cast<int>(r.x2 - r.x1), h = static_cast<int>(r.y2 - r.y1);
    std::unique_ptr<uint32_t[]> words(new uint32_t[static_cast<size_t>(w) * h]);
    for (int row = 0; row < h; ++row) {
        const uint32_t* src = card.pixels.data() + static_cast<size_t>(r.y1 + row) * card.width + r.x1;
        uint32_t* dst = words.get() + static_cast<size_t>(row) * w;
        for (int col = 0; col < w; ++col) dst[col] = blend(src[col], static_cast<uint32_t>(under));
    }
    Pixmap look = XCreatePixmap(dpy, d, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                static_cast<unsigned>(depth));
    if (!look) return 0;
    XRectangle all = Corners{0, 0, w, h}.to_rectangle();
    if (put_words(dpy, look, gc, words.get(), w, h, 0, 0, all)) return look;
    XFreePixmap(dpy, look);
    return 0;
}

// Draws the card, its image lying at (ox, oy), into the rectangles `pieces`
// of its reach by copying its look over the frame's background. False when
// no look could be made.
inline bool copy_look(Display* dpy, Drawable d, const CardSpec& spec, const CachedCard& card, int ox, int oy,
                      const std::vector<XRectangle>& pieces, int depth) {
    if (pieces.empty()) return true;
    const Frame& frame = frame_state();
    LookCache& cache = look_cache_for(dpy, d);
    if (!cache.gc) return false;
    LookKey key{CardKey(spec), frame.background & 0xffffffu, depth};
    auto it = cache.looks.find(key);
    if (it == cache.looks.end()) {
        Pixmap look = make_look(dpy, d, cache.gc, card, key.under, depth);
        if (!look) return false;
        if (cache.looks.size() >= kLookLimit) {
            for (auto& entry : cache.looks) XFreePixmap(dpy, entry.second);
            cache.looks.clear();
        }
        it = cache.looks.emplace(key, look).first;
    }
    long lx = ox + card.reach.x1, ly = oy + card.reach.y1;  // the look's place
    for (const XRectangle& piece : pieces)
        XCopyArea(dpy, it->second, d, cache.gc, static_cast<int>(piece.x - lx), static_cast<int>(piece.y - ly),
                  piece.width, piece.height, piece.x, piece.y);
    return true;
}

// Blends the card, its image lying at (ox, oy), over the rectangles `parts`
// of the drawable (inside it and the image). False when nothing could be
// drawn.
inline bool blend_parts(Display* dpy, Drawable d, GC gc, const CardSpec& spec, const CachedCard& card, int ox,
                        int oy, const std::vector<XRectangle>& parts) {
    for (const XRectangle& part : parts)
        for (const XRectangle& piece : split_off_middle(part, spec, ox, oy))
            if (!blend_part(dpy, d, gc, spec, card, ox, oy, piece)) return false;
    return true;
}

}  // namespace card_detail

// Pixels below a card that its shadow reaches: the shadow's shape ends
// shadow_dy below the card and fades out over half the blur width (the
// outer half of the blur, less half a pixel of coverage).
inline double shadow_reach(int shadow_dy, int shadow_blur) { return shadow_dy + shadow_blur / 2.0 - 0.5; }

// Shrinks the shadow's offset and blur alike, when needed, so that it fades
// out within `room` pixels below the card (and so beside it too), instead of
// being cut off by whatever is drawn there next. Negative room: no limit.
inline void fit_shadow(CardSpec& spec, int room) {
    if (room < 0 || spec.shadow_alpha <= 0) return;
    double full = shadow_reach(spec.shadow_dy, spec.shadow_blur);
    double wanted = room - 1.0;  // the last free row stays clear
    if (full <= wanted || full <= 0) return;
    double f = std::max(wanted, 0.0) / full;
    spec.shadow_dy = static_cast<int>(spec.shadow_dy * f);
    spec.shadow_blur = std::max(1, static_cast<int>(spec.shadow_blur * f));
    while (spec.shadow_dy > 0 && shadow_reach(spec.shadow_dy, spec.shadow_blur) > wanted) --spec.shadow_dy;
}

// Draws a card for the box (x1, y1)-(x2, y2), blended over the drawable's
// pixels. `shadow` is scaled by the design's shadow strength; `background`
// null means the design's window background; `shadow_room` is the room below
// the box that the shadow may take (negative: all it needs). True when drawn
// or wholly outside the drawable; false when the caller must draw its plain
// form.
inline bool draw_card(Display* dpy, Drawable d, GC gc, int x1, int y1, int x2, int y2, int radius, Srgb top,
                      Srgb bottom, Srgb border_color, double shadow, const Srgb* background = nullptr,
                      int shadow_room = -1) {
    int w = x2 - x1, h = y2 - y1;
    if (h <= 2 || w <= 2) return false;
    if (!card_detail::truecolor_24(dpy)) return false;
    const Design& design = design_ref();
    CardSpec spec{w, h, std::min(radius, std::min(w, h) >> 1), design.card_border, design.shadow_dy,
                  design.shadow_blur, shadow * design.shadow_strength, top, bottom, border_color,
                  background ? *background : design.window_bg};
    fit_shadow(spec, shadow_room);
    const CachedCard& card = cached_card(spec);
    BufferExtent ext;
    if (!card_detail::query_extent(dpy, d, ext)) return false;
    // An image of another depth cannot be put here: draw the plain form.
    if (ext.depth != DefaultDepth(dpy, DefaultScreen(dpy))) return false;
    int ox = x1 - card.pad, oy = y1 - card.pad;
    Corners reach{ox + card.reach.x1, oy + card.reach.y1, ox + card.reach.x2, oy + card.reach.y2};
    bool composing = frame_composing(d);
    if (composing) frame_note_paint(reach);
    int sx = std::max(ox, 0), sy = std::max(oy, 0);
    int ex = std::min(ext.width, ox + card.width), ey = std::min(ext.height, oy + card.height);
    if (sx >= ex || sy >= ey) return true;
    // A widget's first paint in a frame lies on the frame's background but
    // where earlier widgets painted: there it is blended, elsewhere its look
    // (made once, kept on the server) is copied.
    if (composing && frame_widget_untouched(dpy)) {
        std::vector<XRectangle> clean, painted;
        frame_split_by_paint(reach.meet({0, 0, ext.width, ext.height}), clean, painted);
        if (card_detail::copy_look(dpy, d, spec, card, ox, oy, clean, ext.depth))
            return card_detail::blend_parts(dpy, d, gc, spec, card, ox, oy, painted);
    }
    // In a partial frame only the parts composed again are read and written.
    return card_detail::blend_parts(dpy, d, gc, spec, card, ox, oy, frame_parts_within(d, sx, sy, ex, ey));
}

}  // namespace xf
