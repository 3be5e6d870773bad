// The layer's drawing under Wine: exact pixel extents of lines, rectangles and
// fills, arcs and filled arcs, raster functions, clip rectangles and masks, images, area
// clears, direct pixel access after GDI drawing, and the ids of destroyed
// windows and freed pixmaps.
#include "layer_fixture.h"

#include <cstdlib>

using fixture::display;

namespace {

// The colour of a canvas before drawing. It differs from kInk in each channel and is not 0, so an
// untouched pixel can be told both from an inked one and from one that was cleared.
constexpr uint32_t kFence = 0x102030;
constexpr uint32_t kInk = 0xff0000;
constexpr int kSize = 24;

// One request and the pixels it must ink. The predicate gets canvas coordinates, which run from 0
// to kSize - 1, so a case can leave out a bound that the canvas edge already gives: "x <= 10"
// means columns 0 to 10.
struct ShapeCase {
    const char* name;
    std::function<int(Drawable, GC)> draw;
    std::function<bool(int, int)> inside;
};

// Both corners are inclusive. The bounds test comes first because x == x0 alone would accept the
// whole column: for the box 2,3 to 6,8 the point 2,20 matches x0 but lies below the outline, and
// 4,5 lies inside the box but on no edge.
bool on_rect_outline(int x, int y, int x0, int y0, int x1, int y1) {
    bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    return in && (x == x0 || x == x1 || y == y0 || y == y1);
}

// The context is made against id 1, the root, yet is used with pixmaps throughout. The caller owns
// it and must release it with XFreeGC. Everything but the foreground keeps its default, so a test
// that changes the function, clip or arc mode of a shared context must account for what it left
// behind.
GC ink_gc() {
    GC gc = XCreateGC(display(), 1, 0, nullptr);
    XSetForeground(display(), gc, kInk);
    return gc;
}

}  // namespace

WTEST(shapes_cover_exactly_their_pixels) {
    // Static storage lets the lambdas below name the arrays without a capture. The second array
    // holds the same path as steps: 1,1, then +7,+0 gives 8,1, then +0,+5 gives 8,6, so both
    // polylines have the same predicate.
    static XPoint poly[] = {{1, 1}, {8, 1}, {8, 6}};
    static XPoint poly_rel[] = {{1, 1}, {7, 0}, {0, 5}};
    // An outline reaches one pixel further than a fill of the same size: 2,3 4x5 ends at 6,8 as an
    // outline, but at 5,7 as a fill. The fill at -3,20 of 6x9 would span columns -3 to 2 and rows
    // 20 to 28, of which columns 0 to 2 and rows 20 to 23 are on the canvas.
    const ShapeCase cases[] = {
        {"line (0,0)-(10,0) has both ends", [](Drawable d, GC g) { return XDrawLine(display(), d, g, 0, 0, 10, 0); },
         [](int x, int y) { return y == 0 && x <= 10; }},
        {"vertical line", [](Drawable d, GC g) { return XDrawLine(display(), d, g, 3, 2, 3, 9); },
         [](int x, int y) { return x == 3 && y >= 2 && y <= 9; }},
        {"reversed line", [](Drawable d, GC g) { return XDrawLine(display(), d, g, 10, 5, 2, 5); },
         [](int x, int y) { return y == 5 && x >= 2 && x <= 10; }},
        {"point", [](Drawable d, GC g) { return XDrawPoint(display(), d, g, 4, 7); },
         [](int x, int y) { return x == 4 && y == 7; }},
        {"rectangle outline 2,3 4x5", [](Drawable d, GC g) { return XDrawRectangle(display(), d, g, 2, 3, 4, 5); },
         [](int x, int y) { return on_rect_outline(x, y, 2, 3, 6, 8); }},
        {"fill 2,3 4x5", [](Drawable d, GC g) { return XFillRectangle(display(), d, g, 2, 3, 4, 5); },
         [](int x, int y) { return x >= 2 && x <= 5 && y >= 3 && y <= 7; }},
        {"fill clipped at the edge", [](Drawable d, GC g) { return XFillRectangle(display(), d, g, -3, 20, 6, 9); },
         [](int x, int y) { return x <= 2 && y >= 20; }},
        {"fill of width 0", [](Drawable d, GC g) { return XFillRectangle(display(), d, g, 2, 2, 0, 5); },
         [](int, int) { return false; }},
        {"polyline with its last point",
         [](Drawable d, GC g) { return XDrawLines(display(), d, g, poly, 3, CoordModeOrigin); },
         [](int x, int y) { return (y == 1 && x >= 1 && x <= 8) || (x == 8 && y >= 1 && y <= 6); }},
        {"polyline relative",
         [](Drawable d, GC g) { return XDrawLines(display(), d, g, poly_rel, 3, CoordModePrevious); },
         [](int x, int y) { return (y == 1 && x >= 1 && x <= 8) || (x == 8 && y >= 1 && y <= 6); }},
        {"rectangles list", [](Drawable d, GC g) {
             XRectangle r[] = {{1, 1, 2, 2}, {10, 10, 3, 1}};
             return XFillRectangles(display(), d, g, r, 2);
         },
         [](int x, int y) { return (x >= 1 && x <= 2 && y >= 1 && y <= 2) || (y == 10 && x >= 10 && x <= 12); }},
    };
    GC gc = ink_gc();
    for (const ShapeCase& c : cases) {
        // A new canvas for each case keeps the ink of one shape from hiding a gap in the next.
        Pixmap p = fixture::canvas(kSize, kSize, kFence);
        // The result must be 1 even for the fill of width 0: a request that inks nothing has still
        // succeeded, unlike one without a target.
        WCHECK_EQ(c.draw(p, gc), 1, c.name);
        fixture::fence_check(p, kSize, kSize, kInk, kFence, c.inside, c.name);
        XFreePixmap(display(), p);
    }
    XFreeGC(display(), gc);
}

WTEST(drawing_calls_fail_without_a_target) {
    GC gc = ink_gc();
    // The pixmap is made and freed before the table is built, so its id was once valid, which the
    // unknown id 9999 never was.
    Pixmap freed = fixture::canvas(4, 4, 0);
    XFreePixmap(display(), freed);
    static XPoint one[] = {{1, 1}};
    // The calls run while this table is initialised, so the context has to exist by then, and the
    // loop below merely compares stored results. The rows that draw on id 1 name an existing
    // drawable, so their 0 must come from the bad string or the short point list.
    struct Row {
        const char* name;
        int result;
    } rows[] = {
        {"unknown id", XFillRectangle(display(), 9999, gc, 0, 0, 2, 2)},
        {"id 0", XDrawLine(display(), 0, gc, 0, 0, 2, 2)},
        {"freed pixmap", XDrawRectangle(display(), freed, gc, 0, 0, 2, 2)},
        {"freed pixmap text", XDrawString(display(), freed, gc, 0, 0, "x", 1)},
        {"null string", XDrawString(display(), 1, gc, 0, 0, nullptr, 1)},
        {"one-point polyline", XDrawLines(display(), 1, gc, one, 1, CoordModeOrigin)},
        {"two-point polygon", XFillPolygon(display(), 1, gc, one, 1, Complex, CoordModeOrigin)},
    };
    for (const Row& r : rows) WCHECK_EQ(r.result, 0, r.name);
    XFreeGC(display(), gc);
}

WTEST(arcs_full_quarter_pie_and_chord) {
    GC gc = ink_gc();
    // Finds the smallest box that holds all ink on a kSize canvas. The box starts inside out, at
    // 24,24 to -1,-1, so the first inked pixel sets all four sides, and a canvas without ink
    // leaves these start values in place.
    auto extent_of = [](Pixmap p, int& x0, int& y0, int& x1, int& y1) {
        std::vector<uint32_t> px = fixture::pixels(p, kSize, kSize);
        x0 = y0 = kSize;
        x1 = y1 = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (px[size_t(y) * kSize + x] == kInk) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
    };
    // Angles are in 64ths of a degree, so 23040 is 360 * 64. A positive extent runs
    // counterclockwise and a negative one clockwise; a whole turn must give the same closed
    // outline either way.
    for (int angle2 : {23040, -23040}) {
        std::string row = "full ellipse, angle2 " + std::to_string(angle2);
        Pixmap p = fixture::canvas(kSize, kSize, kFence);
        WCHECK_EQ(XDrawArc(display(), p, gc, 2, 2, 10, 10, 0, angle2), 1, row);
        int x0, y0, x1, y1;
        extent_of(p, x0, y0, x1, y1);
        WCHECK(x0 == 2 && y0 == 2 && x1 == 12 && y1 == 12, row + ": box 2..12 (X covers width+1)");
        // The centre is 2 + 10 / 2 = 7 on both axes. If the arc were drawn as a filled shape, the
        // box test above would still pass, and this pixel would show it.
        WCHECK_EQ(fixture::pixel_at(p, 7, 7), kFence, row + ": hollow inside");
        XFreePixmap(display(), p);
    }
    Pixmap q = fixture::canvas(kSize, kSize, kFence);
    XDrawArc(display(), q, gc, 0, 0, 20, 20, 0, 90 * 64);
    int x0, y0, x1, y1;
    extent_of(q, x0, y0, x1, y1);
    // The circle's centre is 10,10 and its rim reaches 0 and 20. Each bound allows one pixel of
    // rounding: no ink left of column 9 or below row 11, while the arc must come within a pixel of
    // the right and top rims.
    WCHECK(x0 >= 9 && y1 <= 11 && x1 >= 19 && y0 <= 1, "quarter from 3 to 12 o'clock stays upper right");
    XFreePixmap(display(), q);

    // The point 12,8 separates the two modes. The chord runs from 20,10 to 10,0, and at column 12
    // it passes through row 2; row 8 lies on the centre's side of it, so the pie covers the point
    // and the chord segment does not. The point 17,4 is beyond the chord but within the rim, so
    // both modes ink it.
    struct FillRow {
        const char* name;
        int arc_mode;
        uint32_t near_centre;
    } fills[] = {{"pie", ArcPieSlice, kInk}, {"chord", ArcChord, kFence}};
    for (const FillRow& f : fills) {
        Pixmap p = fixture::canvas(kSize, kSize, kFence);
        XGCValues v;
        v.arc_mode = f.arc_mode;
        // The mask names GCArcMode alone, so the other fields of v may stay uninitialised. The
        // context is shared by both rows, and the mode holds until the next change.
        XChangeGC(display(), gc, GCArcMode, &v);
        WCHECK_EQ(XFillArc(display(), p, gc, 0, 0, 20, 20, 0, 90 * 64), 1, f.name);
        WCHECK_EQ(fixture::pixel_at(p, 12, 8), f.near_centre, f.name);
        WCHECK_EQ(fixture::pixel_at(p, 17, 4), kInk, std::string(f.name) + " near the rim");
        WCHECK_EQ(fixture::pixel_at(p, 5, 15), kFence, std::string(f.name) + " other quadrant");
        XFreePixmap(display(), p);
    }
    XFreeGC(display(), gc);
}

// X fills the points inside the ellipse inscribed in x..x+width: a 16-wide
// circle covers 16 columns, its top point included and its right and bottom
// edges left out; an arc of no extent fills nothing; and the GC's line width
// plays no part in a fill.
WTEST(filled_arcs_follow_x_and_ignore_the_line_width) {
    // The circle's box starts at 2 and is 16 wide, so its centre is at 10 and the filled columns
    // are 2 to 17. The quarters split there: 2 to 9 on one side, 10 to 17 on the other. Starting
    // at 180 degrees and going on by 90 sweeps from the left to the bottom, which is the lower
    // left. The row of no extent expects the start values of the search below.
    struct FillCase {
        const char* name;
        int angle1, angle2, arc_mode;
        int x0, y0, x1, y1;  // the filled extent
    } cases[] = {
        {"full circle", 0, 360 * 64, ArcPieSlice, 2, 2, 17, 17},
        {"upper right quarter pie", 0, 90 * 64, ArcPieSlice, 10, 2, 17, 9},
        {"lower left quarter pie", 180 * 64, 90 * 64, ArcPieSlice, 2, 10, 9, 17},
        {"half chord, clockwise", 0, -180 * 64, ArcChord, 2, 10, 17, 17},
        {"zero extent fills nothing", 30 * 64, 0, ArcPieSlice, kSize, kSize, -1, -1},
    };
    for (const FillCase& c : cases) {
        std::vector<uint32_t> by_width[2];
        for (int width : {1, 2}) {
            std::string row = std::string(c.name) + ", line width " + std::to_string(width);
            // A new context for each width, so that neither the line attributes nor the arc mode
            // of one pass can reach the next.
            GC gc = ink_gc();
            XSetLineAttributes(display(), gc, unsigned(width), LineSolid, CapButt, JoinMiter);
            XGCValues v;
            v.arc_mode = c.arc_mode;
            XChangeGC(display(), gc, GCArcMode, &v);
            Pixmap p = fixture::canvas(kSize, kSize, kFence);
            WCHECK_EQ(XFillArc(display(), p, gc, 2, 2, 16, 16, c.angle1, c.angle2), 1, row);
            // Kept beyond this pass, because the two widths are compared after the inner loop;
            // width 1 goes to slot 0 and width 2 to slot 1.
            by_width[width - 1] = fixture::pixels(p, kSize, kSize);
            int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    if (by_width[width - 1][size_t(y) * kSize + x] == kInk)
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            WCHECK_EQ(x0, c.x0, row + ": left");
            WCHECK_EQ(y0, c.y0, row + ": top");
            WCHECK_EQ(x1, c.x1, row + ": right");
            WCHECK_EQ(y1, c.y1, row + ": bottom");
            XFreePixmap(display(), p);
            XFreeGC(display(), gc);
        }
        // The four sides alone would miss a difference inside the box, such as a thicker rim on a
        // slanted part, so the whole canvases are compared.
        WCHECK(by_width[0] == by_width[1], std::string(c.name) + ": the same pixels at line widths 1 and 2");
    }
}

WTEST(xor_function_draws_with_xorpen) {
    GC gc = ink_gc();
    XSetFunction(display(), gc, GXxor);
    // The background must not be 0 here, since ink ^ 0 is the ink itself and would look like a
    // plain copy. With green, 0xff0000 ^ 0x00ff00 gives 0xffff00, and a second pass over the same
    // pixel gives 0x00ff00 again.
    Pixmap p = fixture::canvas(8, 8, 0x00ff00);
    XDrawLine(display(), p, gc, 0, 3, 7, 3);
    WCHECK_EQ(fixture::pixel_at(p, 3, 3), 0xffff00u, "once: ink ^ background");
    XDrawLine(display(), p, gc, 0, 3, 6, 3);
    WCHECK_EQ(fixture::pixel_at(p, 3, 3), 0x00ff00u, "twice: background again");
    XFreePixmap(display(), p);
    XFreeGC(display(), gc);
}

// One context serves the whole test, so each clip stays in force until the next call replaces it,
// and the steps depend on their order.
WTEST(clip_rectangles_and_masks) {
    GC gc = ink_gc();
    auto fill_all = [&](Pixmap p) { XFillRectangle(display(), p, gc, 0, 0, 16, 16); };

    Pixmap p = fixture::canvas(16, 16, kFence);
    // An empty list is a clip that lets nothing through, which is not the same as having no clip.
    // XSetClipMask with None, just below, is what removes it.
    XSetClipRectangles(display(), gc, 0, 0, nullptr, 0, Unsorted);
    fill_all(p);
    fixture::fence_check(p, 16, 16, kInk, kFence, [](int, int) { return false; }, "n = 0 hides everything");
    XSetClipMask(display(), gc, None);
    // The same pixmap is filled again: it is still all kFence after the hidden fill, so full ink
    // proves that the clip is gone.
    fill_all(p);
    fixture::fence_check(p, 16, 16, kInk, kFence, [](int, int) { return true; }, "clip mask None clears it");
    XFreePixmap(display(), p);

    p = fixture::canvas(16, 16, kFence);
    XRectangle r[] = {{2, 2, 3, 3}, {10, 0, 1, 2}};
    // The origin 1,1 is added to each rectangle: 2,2 3x3 becomes columns and rows 3 to 5, and 10,0
    // 1x2 becomes column 11, rows 1 to 2.
    XSetClipRectangles(display(), gc, 1, 1, r, 2, Unsorted);
    fill_all(p);
    fixture::fence_check(p, 16, 16, kInk, kFence,
                         [](int x, int y) { return (x >= 3 && x <= 5 && y >= 3 && y <= 5) || (x == 11 && y >= 1 && y <= 2); },
                         "rectangles moved by the origin");
    XFreePixmap(display(), p);

    // The lowest bit of a byte is the leftmost pixel, so 0x05 sets columns 0 and 2, and 0x80 sets
    // column 7. The casts are needed because 0x80 does not fit a signed char, and a braced list
    // refuses the narrowing.
    const char bits[] = {char(0x05), char(0x80)};  // row 0: columns 0 and 2; row 1: column 7
    Pixmap mask = XCreateBitmapFromData(display(), 1, bits, 8, 2);
    WCHECK_EQ(fixture::pixel_at(mask, 2, 0), 1u, "bitmap pixels are 0 and 1");
    p = fixture::canvas(16, 16, kFence);
    XSetClipMask(display(), gc, mask);
    // Replaces the origin 1,1 set with the rectangles. Mask columns 0 and 2 of row 0 land at 4,3
    // and 6,3, and column 7 of row 1 lands at 11,4. Pixels beyond the mask's 8x2 area count as
    // hidden.
    XSetClipOrigin(display(), gc, 4, 3);
    fill_all(p);
    fixture::fence_check(p, 16, 16, kInk, kFence,
                         [](int x, int y) { return (y == 3 && (x == 4 || x == 6)) || (y == 4 && x == 11); },
                         "bitmap mask at origin 4,3");
    // Freed while the context still names it. The next fill must act as if no clip were set,
    // neither reading the old bits nor hiding everything.
    XFreePixmap(display(), mask);
    XFillRectangle(display(), p, gc, 0, 0, 16, 16);
    fixture::fence_check(p, 16, 16, kInk, kFence, [](int, int) { return true; }, "freed mask: no clipping");
    XFreePixmap(display(), p);

    // Unsafe inputs give safe results: no bitmap data is an all-zero bitmap,
    // a null rectangle list is an empty one.
    Pixmap blank = XCreateBitmapFromData(display(), 1, nullptr, 8, 2);
    WCHECK(blank != 0, "bitmap without data");
    fixture::fence_check(blank, 8, 2, 1, 0, [](int, int) { return false; }, "bitmap without data is all 0");
    XFreePixmap(display(), blank);
    p = fixture::canvas(16, 16, kFence);
    // The count of 3 must not lead to a read through the null pointer; the list counts as empty
    // and hides everything, as n = 0 did.
    XSetClipRectangles(display(), gc, 0, 0, nullptr, 3, Unsorted);
    XFillRectangle(display(), p, gc, 0, 0, 16, 16);
    fixture::fence_check(p, 16, 16, kInk, kFence, [](int, int) { return false; }, "null list with n = 3 hides all");
    XSetClipMask(display(), gc, None);
    XFillRectangle(display(), p, gc, 0, 0, 16, 16);
    fixture::fence_check(p, 16, 16, kInk, kFence, [](int, int) { return true; }, "freed mask: no clipping");
    XFreePixmap(display(), p);
    XFreeGC(display(), gc);
}

WTEST(copy_area_and_put_image_honour_the_clip) {
    GC gc = XCreateGC(display(), 1, 0, nullptr);
    Pixmap src = fixture::canvas(8, 8, kInk);
    Pixmap dst = fixture::canvas(8, 8, kFence);
    // Lets columns 0 and 1 through, over the full height. The same clip stays in the context for
    // both the copy and the put.
    XRectangle r[] = {{0, 0, 2, 8}};
    XSetClipRectangles(display(), gc, 0, 0, r, 1, Unsorted);
    WCHECK_EQ(XCopyArea(display(), src, dst, gc, 0, 0, 8, 8, 0, 0), 1, "copy");
    fixture::fence_check(dst, 8, 8, kInk, kFence, [](int x, int) { return x < 2; }, "copy through clip");

    // Room for 4 x 8 pixels of 4 bytes. The buffer belongs to the image from XCreateImage on, and
    // XDestroyImage releases it, so it must come from the malloc family and must not be freed
    // here.
    char* data = static_cast<char*>(std::calloc(4 * 8, 4));
    XImage* image = XCreateImage(display(), nullptr, 24, ZPixmap, 0, data, 4, 8, 32, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) XPutPixel(image, x, y, 0x0000ff);
    Pixmap dst2 = fixture::canvas(8, 8, kFence);
    // The clip counts in destination coordinates, not in those of the image. The image covers
    // columns 1 to 4 of dst2 and the clip covers 0 to 1, so column 1 alone changes.
    WCHECK_EQ(XPutImage(display(), dst2, gc, image, 0, 0, 1, 0, 4, 8), 1, "clipped put");
    fixture::fence_check(dst2, 8, 8, 0x0000ff, kFence, [](int x, int) { return x == 1; }, "put image through clip");
    XDestroyImage(image);
    for (Pixmap p : {src, dst, dst2}) XFreePixmap(display(), p);
    XFreeGC(display(), gc);
}

WTEST(get_image_partly_outside_reads_zero) {
    Pixmap p = XCreatePixmap(display(), 1, 4, 4, 32);
    GC gc = XCreateGC(display(), p, 0, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Gives each pixel its own value, from 0x010107 at 0,0 to 0x040407 at 3,3. A shifted
            // or transposed read would show, and no value is 0, which is reserved for the outside.
            XSetForeground(display(), gc, 0x010000u * (x + 1) + 0x000100u * (y + 1) + 7);
            XDrawPoint(display(), p, gc, x, y);
        }
    // The request hangs over on all four sides: it spans columns -2 to 4 and rows -1 to 4 of a
    // pixmap whose last column and row are 3. Image pixel 2,1 is therefore pixmap pixel 0,0.
    XImage* image = XGetImage(display(), p, -2, -1, 7, 6, ~0ul, ZPixmap);
    if (!WCHECK(image != nullptr, "image")) return;
    WCHECK_EQ(image->width * 10 + image->height, 76, "size");
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 7; ++i) {
            int bx = i - 2, by = j - 1;
            bool in = bx >= 0 && bx < 4 && by >= 0 && by < 4;
            unsigned long want = in ? 0x010000u * (bx + 1) + 0x000100u * (by + 1) + 7 : 0;
            WCHECK_EQ(XGetPixel(image, i, j), want, "pixel " + std::to_string(i) + "," + std::to_string(j));
        }
    WCHECK_EQ(XGetPixel(image, 7, 0), 0ul, "outside the image");
    XDestroyImage(image);
    WCHECK(XGetImage(display(), 9999, 0, 0, 2, 2, ~0ul, ZPixmap) == nullptr, "unknown drawable");
    // The byte count of such an image overflows, so the call must refuse it and not allocate a
    // wrapped, too small buffer.
    WCHECK(XGetImage(display(), p, 0, 0, 0x7fffffff, 0x7fffffff, ~0ul, ZPixmap) == nullptr, "size overflow");
    XFreeGC(display(), gc);
    XFreePixmap(display(), p);
}

WTEST(put_image_of_one_bit_images_writes_0_and_1) {
    char* data = static_cast<char*>(std::calloc(2, 2));  // 10 x 2 bits, 2 bytes per row
    // The 0 for bytes per line asks for the value to be computed: 10 bits padded to a multiple of
    // 8 make 16, hence 2 bytes, which matches the 2 x 2 bytes allocated above.
    XImage* image = XCreateImage(display(), nullptr, 1, XYBitmap, 0, data, 10, 2, 8, 0);
    WCHECK_EQ(image->bytes_per_line, 2, "bytes per line");
    WCHECK_EQ(image->bits_per_pixel, 1, "bits per pixel");
    XPutPixel(image, 0, 0, 1);
    // A one-bit pixel keeps the lowest bit of the value, so 5 is stored as 1. Column 9 lies in the
    // second byte of its row.
    XPutPixel(image, 9, 0, 5);
    XPutPixel(image, 3, 1, 1);
    // Clears the bit just set, so that a write of 0 is seen to remove a 1 and not merely to leave
    // a 0 alone.
    XPutPixel(image, 3, 1, 0);
    XPutPixel(image, 4, 1, 1);
    WCHECK_EQ(XPutPixel(image, 10, 0, 1), 0, "outside");
    Pixmap p = fixture::canvas(12, 3, kFence);
    // No context is given, and the call must still work. The pixels arrive as the numbers 0 and 1,
    // not as foreground and background colours.
    WCHECK_EQ(XPutImage(display(), p, nullptr, image, 0, 0, 1, 1, 10, 2), 1, "put");
    std::vector<uint32_t> px = fixture::pixels(p, 12, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) {
            // The image sits at 1,1, so it covers columns 1 to 10 and rows 1 to 2 of the 12x3
            // canvas, and the frame around it must keep kFence. Its set bits 0,0, 9,0 and 4,1 move
            // to 1,1, 10,1 and 5,2.
            bool in_image = x >= 1 && x <= 10 && y >= 1;
            bool one = (y == 1 && (x == 1 || x == 10)) || (y == 2 && x == 5);
            uint32_t want = in_image ? (one ? 1u : 0u) : kFence;
            WCHECK_EQ(px[size_t(y) * 12 + x], want, "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    XDestroyImage(image);
    XFreePixmap(display(), p);
}

WTEST(clear_area_fills_background_and_queues_expose) {
    HWND hwnd;
    Window w = fixture::window("clear area", 20, 10, 0, &hwnd);
    XSetWindowBackground(display(), w, 0x0000ff);
    GC gc = ink_gc();
    XFillRectangle(display(), w, gc, 0, 0, 20, 10);
    // In the X protocol a width of 0 reaches to the window's right edge. The layer is held to
    // something else: nothing is cleared, the call still returns 1, and the Expose carries the
    // width of 0 as given.
    WCHECK_EQ(XClearArea(display(), w, 5, 2, 0, 4, True), 1, "width 0");
    fixture::fence_check(w, 20, 10, kInk, 0, [](int, int) { return true; }, "width 0 clears nothing");
    std::vector<XEvent> evs = fixture::drain();
    bool found = false;
    for (const XEvent& e : evs)
        if (e.type == Expose && e.xexpose.window == w)
            found = e.xexpose.x == 5 && e.xexpose.y == 2 && e.xexpose.width == 0 && e.xexpose.height == 4;
    WCHECK(found, "Expose 5,2 0x4 queued though the mask is 0");
    XClearArea(display(), w, 15, -3, 50, 6, False);
    // Ink and fence trade places, since the window is now full of kInk and the cleared part is
    // blue. The area 15,-3 50x6 keeps columns 15 to 19 and rows 0 to 2 after clipping to 20x10.
    fixture::fence_check(w, 20, 10, 0x0000ff, kInk, [](int x, int y) { return x >= 15 && y <= 2; }, "clipped to buffer");
    WCHECK_EQ(XClearArea(display(), 9999, 0, 0, 1, 1, False), 0, "unknown id");
    XFreeGC(display(), gc);
    XDestroyWindow(display(), w);
}

WTEST(ids_of_destroyed_windows_and_freed_pixmaps_stay_taken) {
    // The ids below are compared by exact distance, so nothing else that takes an id may be
    // created between here and the last pixmap.
    Window w = XCreateSimpleWindow(display(), 1, 0, 0, 30, 20, 0, 0, 0);
    WCHECK(w > 1, "window id after the root");
    WCHECK_EQ(XDestroyWindow(display(), w), 1, "destroy");
    unsigned width = 0, height = 0, depth = 0;
    WCHECK_EQ(XGetGeometry(display(), w, nullptr, nullptr, nullptr, &width, &height, nullptr, &depth), 1, "geometry");
    WCHECK_EQ(width * 100 + height, 3020u, "destroyed window keeps its buffer");
    // Destroying splits what the id can do: calls on the window itself fail, while size queries
    // and drawing still reach the kept buffer.
    WCHECK_EQ(XMapWindow(display(), w), 0, "map after destroy");
    WCHECK_EQ(XFillRectangle(display(), w, nullptr, 0, 0, 2, 2), 1, "still drawable");
    WCHECK_EQ(XFreePixmap(display(), w), 0, "a window is no pixmap");
    WCHECK_EQ(XFreePixmap(display(), 1), 0, "the root is no pixmap");
    Pixmap p = XCreatePixmap(display(), 1, 3, 3, 1);
    WCHECK_EQ(p, w + 1, "ids in creation order");
    WCHECK_EQ(XFreePixmap(display(), p), 1, "free");
    WCHECK_EQ(XFreePixmap(display(), 0), 0, "id 0");
    // The pixmap just freed held w + 1, so a reused id would show here as p instead of p + 1. A
    // stale id therefore cannot come to name a newer drawable.
    Pixmap next = XCreatePixmap(display(), 1, 3, 3, 32);
    WCHECK_EQ(next, p + 1, "freed id not reused");
    WCHECK_EQ(XGetGeometry(display(), 99999, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0, "unknown");
    XFreePixmap(display(), next);
}

WTEST(image_string_leaves_the_background_between_glyphs) {
    XFontStruct* font = XLoadQueryFont(display(), "fixed");
    GC gc = ink_gc();
    XSetFont(display(), gc, font->fid);
    Pixmap p = fixture::canvas(60, 20, 0x123456);
    WCHECK_EQ(XDrawImageString(display(), p, gc, 2, 15, "i  i", 4), 1, "drawn");
    std::vector<uint32_t> px = fixture::pixels(p, 60, 20);
    int untouched = 0, inked = 0;
    // Counts any change as ink, not just kInk, so blended edge pixels of a glyph are included. The
    // bound below asks for more than 900 of the 1200 pixels to stay untouched.
    for (uint32_t v : px) untouched += v == 0x123456, inked += v != 0x123456;
    WCHECK(inked > 0, "glyphs drawn");
    WCHECK(untouched > int(px.size()) * 3 / 4, "no background box");
    XFreePixmap(display(), p);
    XFreeGC(display(), gc);
    XFreeFont(display(), font);
}

WTEST_MAIN()

// GDI drawing followed by a direct access to the same buffer: a read sees
// what GDI drew, and a direct write lands over it, never under it. (GDI may
// batch a thread's drawing into a DIB section until it is flushed.)
WTEST(direct_pixel_access_comes_after_the_gdi_drawing_before_it) {
    XFontStruct* font = XLoadQueryFont(display(), "fixed");
    struct Row {
        const char* name;
        std::function<void(Pixmap, GC)> after;  // runs right after the GDI text and line
        std::function<bool(uint32_t)> pixel_ok;  // for every pixel the text or line covered
    } rows[] = {
        {"XGetImage reads it", [](Pixmap, GC) {}, [](uint32_t p) { return p != kFence; }},
        {"XPutImage covers it",
         [](Pixmap p, GC gc) {
             // The buffer need not be zeroed, because the loop writes each pixel. XDestroyImage
             // frees it together with the image.
             char* data = static_cast<char*>(std::malloc(kSize * kSize * 4));
             XImage* image = XCreateImage(display(), nullptr, 32, ZPixmap, 0, data, kSize, kSize, 32, 0);
             for (int y = 0; y < kSize; ++y)
                 for (int x = 0; x < kSize; ++x) XPutPixel(image, x, y, 0x00ff00);
             XPutImage(display(), p, gc, image, 0, 0, 0, 0, kSize, kSize);
             XDestroyImage(image);
         },
         [](uint32_t p) { return p == 0x00ff00; }},
        {"XClearArea clears it", [](Pixmap p, GC) { XClearArea(display(), p, 0, 0, kSize, kSize, False); },
         [](uint32_t p) { return p == 0; }},
        {"a direct fill covers it",
         [](Pixmap p, GC gc) {
             // Changes the foreground of the context that all rows share; draw_gdi puts kInk back
             // before it draws again.
             XSetForeground(display(), gc, 0x0000ff);
             XFillRectangle(display(), p, gc, 0, 0, kSize, kSize);
         },
         [](uint32_t p) { return p == 0x0000ff; }},
    };
    // Receives the text and the line and nothing after them. Its changed pixels become the map of
    // places to examine in each row, which relies on the same calls covering the same pixels on
    // every canvas.
    Pixmap reference = fixture::canvas(kSize, kSize, kFence);
    GC gc = ink_gc();
    XSetFont(display(), gc, font->fid);
    auto draw_gdi = [&](Pixmap p) {
        XSetForeground(display(), gc, kInk);
        XDrawString(display(), p, gc, 1, 15, "MW#", 3);
        XDrawLine(display(), p, gc, 0, 20, kSize - 1, 20);
    };
    draw_gdi(reference);
    std::vector<uint32_t> drawn = fixture::pixels(reference, kSize, kSize);
    int covered = 0;
    for (uint32_t p : drawn) covered += p != kFence;
    // The line accounts for 24 pixels at most, so a count above 30 needs the text as well. Without
    // this, a drawing that failed would leave no pixels to examine and each row would pass.
    WCHECK(covered > 30, "the text and the line are drawn");
    for (const Row& r : rows) {
        Pixmap p = fixture::canvas(kSize, kSize, kFence);
        draw_gdi(p);
        // Runs with no flush in between, since a flush here would hide an access that fails to
        // wait for the pending GDI drawing.
        r.after(p, gc);
        std::vector<uint32_t> px = fixture::pixels(p, kSize, kSize);
        int bad = 0;
        // Pixels outside the map are skipped, because the rows disagree about them: after a plain
        // read they still hold kFence, which that row's own test rejects.
        for (size_t i = 0; i < px.size(); ++i) bad += drawn[i] != kFence && !r.pixel_ok(px[i]);
        WCHECK_EQ(bad, 0, r.name);
        XFreePixmap(display(), p);
    }
    XFreeGC(display(), gc);
    XFreePixmap(display(), reference);
    XFreeFont(display(), font);
}
