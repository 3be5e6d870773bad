// Draws one fixed scene with the Xlib calls the toolkit makes (fills,
// rectangles, 1-pixel lines and polylines, images, area copies and clears,
// clip rectangles; then arcs and wide lines; then filled arcs and polygons
// through a GC with a wide line) and writes the window's pixels as a binary PPM to
// argv[1]. Built against libX11 and against the Windows layer, so that the
// two dumps can be compared.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 96, kHeight = 88;
// Rows from kApproxTop to kFillsTop hold arcs and wide lines, whose
// rasterisation differs between X servers and GDI; the rows above and the
// filled arcs from kFillsTop down must match exactly.
constexpr int kApproxTop = 40, kFillsTop = 64;

void fill(Display* d, Drawable p, GC gc, unsigned long pixel, int x, int y, int w, int h) {
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, p, gc, x, y, unsigned(w), unsigned(h));
}

void draw_lines(Display* d, Drawable p, GC gc) {
    XSetForeground(d, gc, 0xffffff);
    XDrawLine(d, p, gc, 2, 2, 40, 2);
    XDrawLine(d, p, gc, 2, 4, 2, 20);
    XDrawLine(d, p, gc, 30, 6, 10, 6);
    XSetForeground(d, gc, 0xffcc00);
    XPoint poly[] = {{44, 2}, {60, 2}, {60, 12}, {50, 12}, {50, 6}};
    XDrawLines(d, p, gc, poly, 5, CoordModeOrigin);
    XSetForeground(d, gc, 0x00ccff);
    XDrawRectangle(d, p, gc, 64, 2, 12, 8);
    XDrawRectangle(d, p, gc, 80, 2, 0, 0);
}

void draw_image(Display* d, Drawable p, GC gc) {
    char* data = static_cast<char*>(std::malloc(8 * 6 * 4));
    XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0, data, 8, 6, 32, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) XPutPixel(image, x, y, (unsigned long)(x * 30) << 16 | (y * 40) << 8 | 0x80);
    XPutImage(d, p, gc, image, 0, 0, 6, 10, 8, 6);
    XPutImage(d, p, gc, image, 2, 1, 16, 10, 5, 4);
    XDestroyImage(image);
}

void draw_clipped(Display* d, Drawable p, GC gc) {
    XRectangle clip[] = {{0, 0, 6, 3}, {8, 4, 3, 3}};
    XSetClipRectangles(d, gc, 64, 14, clip, 2, Unsorted);
    fill(d, p, gc, 0xff00ff, 60, 10, 30, 20);
    XSetClipMask(d, gc, None);
}

void draw_approx(Display* d, Drawable p, GC gc) {
    XSetForeground(d, gc, 0x00ff00);
    XDrawArc(d, p, gc, 4, 42, 16, 16, 0, 360 * 64);
    XFillArc(d, p, gc, 24, 42, 16, 16, 0, 90 * 64);
    XDrawArc(d, p, gc, 44, 42, 16, 16, 45 * 64, 180 * 64);
    XSetLineAttributes(d, gc, 3, LineSolid, CapButt, JoinMiter);
    XDrawLine(d, p, gc, 66, 44, 90, 44);
    XDrawLine(d, p, gc, 66, 50, 90, 60);
    XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
}

// Filled arcs and polygons do not depend on the line width: pies, chords,
// ellipses and polygons through a GC whose lines are 2 pixels wide, among
// them the quarter pies of rounded corners.
void draw_fills(Display* d, Drawable p, GC gc) {
    XSetForeground(d, gc, 0xff8800);
    XSetLineAttributes(d, gc, 2, LineSolid, CapButt, JoinMiter);
    XFillArc(d, p, gc, 2, 66, 16, 16, 0, 360 * 64);
    for (int q = 0; q < 4; ++q) XFillArc(d, p, gc, 20 + 11 * (q % 2), 66 + 11 * (q / 2), 10, 10, q * 90 * 64, 90 * 64);
    XFillArc(d, p, gc, 44, 66, 16, 16, 45 * 64, 200 * 64);
    XFillArc(d, p, gc, 62, 66, 13, 19, 300 * 64, -100 * 64);
    XGCValues chord;
    chord.arc_mode = ArcChord;
    XChangeGC(d, gc, GCArcMode, &chord);
    XFillArc(d, p, gc, 78, 66, 16, 16, 30 * 64, 200 * 64);
    XFillArc(d, p, gc, 2, 83, 21, 4, 0, 360 * 64);
    XPoint triangle[] = {{26, 83}, {44, 84}, {31, 87}};
    XFillPolygon(d, p, gc, triangle, 3, Convex, CoordModeOrigin);
    XPoint diamond[] = {{54, 83}, {60, 85}, {54, 87}, {48, 85}};
    XFillPolygon(d, p, gc, diamond, 4, Convex, CoordModeOrigin);
    chord.arc_mode = ArcPieSlice;
    XChangeGC(d, gc, GCArcMode, &chord);
    XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
}

void draw_scene(Display* d, Window win, GC gc) {
    Pixmap p = XCreatePixmap(d, win, kWidth, kHeight, unsigned(DefaultDepth(d, DefaultScreen(d))));
    fill(d, p, gc, 0x202020, 0, 0, kWidth, kHeight);
    fill(d, p, gc, 0x804020, 20, 14, 30, 12);
    draw_lines(d, p, gc);
    draw_image(d, p, gc);
    XCopyArea(d, p, p, gc, 2, 2, 20, 6, 24, 30);  // overlapping source and destination rows
    draw_clipped(d, p, gc);
    draw_approx(d, p, gc);
    draw_fills(d, p, gc);
    XCopyArea(d, p, win, gc, 0, 0, kWidth, kHeight, 0, 0);
    XClearArea(d, win, 40, 28, 10, 6, False);
    XFreePixmap(d, p);
}

bool write_ppm(Display* d, Window win, const char* path) {
    XImage* image = XGetImage(d, win, 0, 0, kWidth, kHeight, ~0UL, ZPixmap);
    if (!image) return false;
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned long px = XGetPixel(image, x, y);
            unsigned char rgb[3] = {(unsigned char)(px >> 16), (unsigned char)(px >> 8), (unsigned char)px};
            std::fwrite(rgb, 1, 3, out);
        }
    XDestroyImage(image);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_scene OUT.ppm\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    int screen = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 0, 0, 0x336699);
    XSelectInput(d, win, ExposureMask);
    XMapWindow(d, win);
    XEvent ev;
    do XNextEvent(d, &ev);
    while (ev.type != Expose);
    draw_scene(d, win, DefaultGC(d, screen));
    XSync(d, False);
    bool ok = write_ppm(d, win, argv[1]);
    XCloseDisplay(d);
    std::printf("approx rows from %d to %d\n", kApproxTop, kFillsTop);
    return ok ? 0 : 1;
}
