// Under Wine: atoms, the display macros, opening and closing the display,
// fonts made from X font names and the text drawn with them, colours and
// named colours, keysym names.
#include "layer_fixture.h"

#include "tn_win32.h"

#include <cstring>

using fixture::display;

// First in this file, so that these are the process's first atoms.
WTEST(atoms_start_at_100_and_are_kept) {
    // A null display is accepted here. The number 100 holds only while no earlier code in the
    // process has interned a name.
    Atom del = XInternAtom(nullptr, "WM_DELETE_WINDOW", False);
    WCHECK_EQ(del, Atom(100), "first atom");
    WCHECK_EQ(XInternAtom(nullptr, "WM_DELETE_WINDOW", False), del, "same name, same atom");
    // A lookup with only_if_exists must not use up a number; the last check of this test relies on
    // that.
    WCHECK_EQ(XInternAtom(nullptr, "NOT_YET", True), Atom(None), "only_if_exists, unknown");
    WCHECK_EQ(XInternAtom(nullptr, "wm_delete_window", True), Atom(None), "names are case-sensitive");
    WCHECK_EQ(XInternAtom(nullptr, nullptr, False), Atom(None), "null name");
    HWND hwnd;
    Window w = fixture::window("atoms", 160, 60, 0, &hwnd);
    // The window procedure turns the close request into a client message, and building it interns
    // WM_PROTOCOLS as the second atom.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    std::vector<XEvent> evs = fixture::drain();
    // The size is tested first, so evs[0] is not read when no event arrived.
    WCHECK(evs.size() == 1 && evs[0].xclient.message_type == 101, "WM_PROTOCOLS interned by the close request: 101");
    char* name = XGetAtomName(display(), 101);
    WCHECK_EQ(std::string(name ? name : ""), std::string("WM_PROTOCOLS"), "name of 101");
    XFree(name);
    WCHECK(XGetAtomName(display(), 555) == nullptr, "unknown atom has no name");
    XCloseDisplay(display());
    // 100 and 101 are taken, so NOT_YET gets 102. A higher number would mean that a failed lookup
    // had created an atom, a lower one that closing the display had reset the table.
    WCHECK_EQ(XInternAtom(nullptr, "NOT_YET", False), Atom(102), "nothing was created, atoms survive closing");
    (void)w;
}

WTEST(display_macros_and_reopening) {
    Display* d = display();
    // Opening again, even with a display name, returns the record that is already open.
    WCHECK(d != nullptr && XOpenDisplay(":0") == d, "one display record");
    int s = DefaultScreen(d);
    WCHECK_EQ(s, 0, "screen");
    WCHECK_EQ(RootWindow(d, s), Window(1), "root");
    WCHECK_EQ(BlackPixel(d, s), 0ul, "black");
    WCHECK_EQ(WhitePixel(d, s), 0xfffffful, "white");
    WCHECK_EQ(DefaultDepth(d, s), 32, "depth");
    WCHECK_EQ(DefaultColormap(d, s), Colormap(1), "colormap");
    WCHECK_EQ(ConnectionNumber(d), -1, "no descriptor");
    WCHECK_EQ(DisplayWidth(d, s), GetSystemMetrics(SM_CXSCREEN), "width");
    WCHECK_EQ(DisplayHeight(d, s), GetSystemMetrics(SM_CYSCREEN), "height");
    Visual* v = DefaultVisual(d, s);
    WCHECK(v->visualid == 0x21 && v->c_class == TrueColor && v->red_mask == 0xff0000 && v->blue_mask == 0xff &&
               v->bits_per_rgb == 8 && v->map_entries == 256,
           "visual");
    WCHECK(DefaultGC(d, s) != nullptr, "default GC");
    WCHECK(TNXDefaultGC(nullptr, 0) == nullptr, "no GC without a display");
    // Every use of the macro advances the counter, so the value is read once and compared with the
    // next read.
    unsigned long r = XNextRequest(d);
    WCHECK_EQ(XNextRequest(d), r + 1, "request counter");
    // Starting from 7 shows that the call itself writes the zeros.
    int a = 7, b = 7, c = 7;
    WCHECK_EQ(XQueryExtension(d, "RENDER", &a, &b, &c), False, "no extensions");
    WCHECK(a == 0 && b == 0 && c == 0, "outputs zeroed");
    unsigned width = 0;
    // Drawable 1 is the root window. Outputs that are not wanted may be null.
    XGetGeometry(d, 1, nullptr, nullptr, nullptr, &width, nullptr, nullptr, nullptr);
    WCHECK_EQ(int(width), GetSystemMetrics(SM_CXSCREEN), "root buffer has the screen's size");
    Window w = XCreateSimpleWindow(d, 1, 0, 0, 160, 40, 0, 0, 0);
    XCloseDisplay(d);
    // The id was valid until the close; mapping it now returns 0 because its window record is
    // gone.
    WCHECK_EQ(XMapWindow(nullptr, w), 0, "windows go with the display");
    Window again = XCreateSimpleWindow(nullptr, 1, 0, 0, 160, 40, 0, 0, 0);  // opens the display itself
    // The root takes id 1 again on reopening, so the first new window is 2. An id kept across a
    // close can therefore name a different window later.
    WCHECK_EQ(again, Window(2), "ids start again after the root");
    // The left side of && is evaluated first, so the second DefaultGC call sees the state after
    // the free.
    WCHECK(XFreeGC(display(), DefaultGC(display(), 0)) == 1 && DefaultGC(display(), 0) == nullptr,
           "freeing the default GC clears it");
    // The address of a local variable serves as a GC that was never created; it has to be refused
    // with 0.
    WCHECK_EQ(XFreeGC(display(), reinterpret_cast<GC>(&again)), 0, "a GC the layer does not hold");
    WCHECK_EQ(XFillRectangle(display(), again, nullptr, 0, 0, 1, 1), 0, "no GC to draw with");
    XCloseDisplay(display());
}

// The X fixed family is asked for the X server's cell (a positive height is
// the cell's, with its advance as the width); the other names for their
// character height (negative), the width left to the face.
WTEST(fonts_from_x_font_names) {
    // Each row gives the LOGFONT fields expected for one X name. A size of 0 falls back to 13, and
    // demibold counts as bold. The slant field "i" gives italic while "o" does not, yet the word
    // Oblique in a plain name does.
    struct Row {
        const char* name;
        const wchar_t* face;
        int height;
        int width;
        int weight;
        bool italic;
    } rows[] = {
        {"fixed", L"Consolas", 13, 6, FW_NORMAL, false},
        {nullptr, L"Consolas", 13, 6, FW_NORMAL, false},
        {"-misc-fixed-medium-r-normal--13-*", L"Consolas", 13, 7, FW_NORMAL, false},
        {"-misc-fixed-medium-r-semicondensed--13-*", L"Consolas", 13, 6, FW_NORMAL, false},
        {"-misc-fixed-bold-r-normal--18-*", L"Consolas", 18, 9, FW_BOLD, false},
        {"-misc-fixed-medium-r-normal--0-*", L"Consolas", 13, 7, FW_NORMAL, false},
        {"helvetica", L"Tahoma", -13, 0, FW_NORMAL, false},
        {"-adobe-helvetica-medium-o-normal--12-*", L"Tahoma", -12, 0, FW_NORMAL, false},
        {"-adobe-courier-medium-i-normal--0-*", L"Consolas", -13, 0, FW_NORMAL, true},
        {"-b&h-lucida-demibold-r-normal--20-*", L"Tahoma", -20, 0, FW_BOLD, false},
        {"DejaVu Sans Mono Oblique", L"Consolas", -13, 0, FW_NORMAL, true},
        {"-x-Helvetica-Bold-Italic", L"Tahoma", -13, 0, FW_BOLD, true},
    };
    for (const Row& r : rows) {
        const char* row = r.name ? r.name : "null";
        XFontStruct* f = XLoadQueryFont(display(), r.name);
        if (!WCHECK(f != nullptr, row)) continue;
        LOGFONTW lf;
        HFONT h = tn_win32_font_handle(f->fid);
        // GetObjectW returns the number of bytes it copied, so equality means lf was filled
        // completely. It holds what was asked for, not the face the font mapper picked.
        WCHECK(h && GetObjectW(h, sizeof lf, &lf) == sizeof lf, row);
        WCHECK(std::wcscmp(lf.lfFaceName, r.face) == 0, std::string(row) + ": face");
        WCHECK_EQ(int(lf.lfHeight), r.height, std::string(row) + ": height");
        WCHECK_EQ(int(lf.lfWidth), r.width, std::string(row) + ": width");
        WCHECK_EQ(int(lf.lfWeight), r.weight, std::string(row) + ": weight");
        WCHECK_EQ(lf.lfItalic != 0, r.italic, std::string(row) + ": italic");
        // These figures come from the font structure, so they are only checked for plausible
        // values, not against the requested height.
        WCHECK(f->ascent > 0 && f->descent >= 0 && f->max_bounds.ascent == f->ascent, std::string(row) + ": metrics");
        WCHECK(f->min_char_or_byte2 == 32 && f->max_char_or_byte2 == 255, std::string(row) + ": range");
        XFreeFont(display(), f);
    }
}

// What the font mapper made of the fixed family (under Wine another face than
// Consolas): the X server's cell, so that text the layout measured on X
// takes as many pixels here. "Threshold%:" is the main window's caption.
WTEST(fixed_fonts_have_the_x_cell) {
    struct Row {
        const char* name;
        // The caption has 11 characters, so a cell 6 pixels wide gives 66 pixels, 7 gives 77 and 9
        // gives 99.
        int advance, height;
    } rows[] = {
        {"fixed", 6, 13},
        {"-misc-fixed-medium-r-normal--13-*", 7, 13},
        {"-misc-fixed-bold-r-normal--13-*", 7, 13},
        {"-misc-fixed-medium-r-semicondensed--13-*", 6, 13},
        {"-misc-fixed-medium-r-normal--10-*", 6, 10},
        {"-misc-fixed-bold-r-normal--18-*", 9, 18},
    };
    for (const Row& r : rows) {
        XFontStruct* f = XLoadQueryFont(display(), r.name);
        if (!WCHECK(f != nullptr, r.name)) continue;
        WCHECK_EQ(f->max_bounds.width, r.advance, std::string(r.name) + ": advance of M");
        WCHECK_EQ(f->ascent + f->descent, r.height, std::string(r.name) + ": cell height");
        // Measuring a whole string also catches rounding or spacing that a check of M alone would
        // miss.
        WCHECK_EQ(XTextWidth(f, "Threshold%:", 11), 11 * r.advance, std::string(r.name) + ": a caption");
        XFreeFont(display(), f);
    }
}

WTEST(font_ids_and_text_widths) {
    XFontStruct* a = XLoadQueryFont(display(), "fixed");
    XFontStruct* b = XLoadQueryFont(display(), "fixed");
    // Loads of the same name are not shared, so freeing one font leaves the other usable.
    WCHECK(a->fid != b->fid, "each load makes a new font id");
    WCHECK_EQ(a->min_bounds.width, a->max_bounds.width, "fixed pitch: both widths are M's advance");
    WCHECK(a->max_bounds.width > 0, "M has a width");
    WCHECK_EQ(XTextWidth(a, "MMMM", 4), 4 * a->max_bounds.width, "four Ms");
    // The count of 5 includes the embedded zero byte, but measuring stops there and only the first
    // two Ms are counted.
    WCHECK_EQ(XTextWidth(a, "MM\0MM", 5), 2 * a->max_bounds.width, "ends at a zero byte");
    WCHECK_EQ(XTextWidth(a, "MM", 0), 0, "count 0");
    WCHECK_EQ(XTextWidth(a, nullptr, 3), 0, "null string");
    // The copy has an id that no loaded font uses, so there is no handle to measure with and the
    // width comes from the structure: 3 characters x 7 = 21.
    XFontStruct foreign = *a;
    foreign.fid = 9999;
    foreign.max_bounds.width = 7;
    WCHECK_EQ(XTextWidth(&foreign, "abc", 3), 21, "unregistered font: count x max width");
    XFontStruct* t = XLoadQueryFont(display(), "helvetica");
    WCHECK(t->max_bounds.width >= t->min_bounds.width, "Tahoma: max and average widths");
    WCHECK(XTextWidth(t, "iii", 3) < XTextWidth(t, "WWW", 3), "proportional");
    WCHECK_EQ(XFreeFont(display(), nullptr), 0, "free null");
    // The id is saved first, because the structure holding it must not be read after XFreeFont.
    Font freed = a->fid;
    for (XFontStruct* f : {a, b, t}) WCHECK_EQ(XFreeFont(display(), f), 1, "free");
    WCHECK(tn_win32_font_handle(freed) == nullptr, "a freed font is gone");
}

WTEST(colours_and_named_colours) {
    XColor c = {};
    // The pixel takes the high byte of each channel: 0xff, 0x80 and 0x00 give 0xff8000. Blue's
    // 0x00ff lies wholly in the low byte and is lost.
    c.red = 0xffff, c.green = 0x8000, c.blue = 0x00ff;
    WCHECK_EQ(XAllocColor(display(), 1, &c), 1, "alloc");
    WCHECK_EQ(c.pixel, 0xff8000ul, "high bytes");
    WCHECK(c.red == 0xffff && c.green == 0x8000 && c.blue == 0x00ff, "channels kept");
    c.pixel = 0xff8000;
    XQueryColor(display(), 1, &c);
    // Each 8-bit channel is repeated in both bytes, so 0x80 x 257 = 0x8080. The original 0x00ff in
    // blue does not come back.
    WCHECK(c.red == 0xffff && c.green == 0x8080 && c.blue == 0x0000, "query widens x 257");
    WCHECK_EQ(XAllocColor(display(), 1, nullptr), 0, "null");
    // Names match exactly, including case: "orange" is known, "Orange" is not. An unknown name
    // returns 0 and still sets the pixel to 0.
    struct Row {
        const char* name;
        Status known;
        unsigned long pixel;
    } rows[] = {{"black", 1, 0x000000}, {"white", 1, 0xffffff}, {"red", 1, 0xff0000},   {"green", 1, 0x00ff00},
                {"blue", 1, 0x0000ff},  {"yellow", 1, 0xffff00}, {"cyan", 1, 0x00ffff}, {"magenta", 1, 0xff00ff},
                {"gray", 1, 0x808080},  {"grey", 1, 0x808080},   {"orange", 1, 0xffa500}, {"purple", 1, 0x800080},
                {"Orange", 0, 0},       {"light gray", 0, 0},    {"", 0, 0}};
    for (const Row& r : rows) {
        XColor screen, exact;
        // The starting values differ from every expected one, so a result left unwritten fails,
        // also for the unknown names.
        screen.pixel = exact.pixel = 0x123;
        screen.red = exact.red = 1;
        WCHECK_EQ(XAllocNamedColor(display(), 1, r.name, &screen, &exact), r.known, r.name);
        WCHECK_EQ(screen.pixel, r.pixel, r.name);
        WCHECK_EQ(exact.pixel, r.pixel, r.name);
        // For orange, 0xffa500, red is 0xff x 257 = 0xffff; the next check finds green as 0xa5 x
        // 257 = 0xa5a5.
        WCHECK_EQ(unsigned(screen.red), unsigned((r.pixel >> 16) * 257), r.name);
        WCHECK_EQ(unsigned(exact.green), unsigned(((r.pixel >> 8) & 0xff) * 257), r.name);
    }
    XColor orange;
    // The exact colour may be null when only the screen colour is wanted.
    XAllocNamedColor(display(), 1, "orange", &orange, nullptr);
    WCHECK(orange.red == 0xffff && orange.green == 0xa5a5 && orange.blue == 0, "orange channels");
}

WTEST(keysym_names_both_ways) {
    // Printable ASCII from 0x20 to 0x7e gives the character itself. Function keys count up from F1
    // at 0xffbe, so F35 is 0xffbe + 34 = 0xffe0, and the next keysym, 0xffe1, has no name.
    struct ToString {
        KeySym sym;
        const char* name;
    } names[] = {{0x20, " "},       {0x41, "A"},         {0x7e, "~"},          {0xff08, "BackSpace"},
                 {0xff1b, "Escape"}, {0xff56, "Page_Down"}, {0xffff, "Delete"}, {0xffbe, "F1"},
                 {0xffc7, "F10"},    {0xffe0, "F35"},     {0xffe1, nullptr},    {0x7f, nullptr},
                 {0x1f, nullptr},    {0, nullptr}};
    for (const ToString& r : names) {
        // The result may be null, so it is tested before a std::string is made from it.
        const char* got = XKeysymToString(r.sym);
        std::string row = "to string " + std::to_string(r.sym);
        if (!r.name)
            WCHECK(got == nullptr, row);
        else
            WCHECK_EQ(std::string(got ? got : "(null)"), std::string(r.name), row);
    }
    // The two directions are not mirror images: 0xffc7 gives "F10", but "F10" gives 0. Space is
    // written " " one way and read as "space" the other. The byte 0xe9 must be taken as unsigned,
    // or it would turn into a huge keysym.
    struct ToSym {
        const char* name;
        KeySym sym;
    } syms[] = {{"a", 0x61},     {"", 0},           {nullptr, 0},       {"F10", 0},        {"space", 0x20},
                {"Return", 0xff0d}, {"Page_Down", 0xff56}, {"Delete", 0xffff}, {"return", 0}, {"\xe9", 0xe9}};
    for (const ToSym& r : syms)
        WCHECK_EQ(XStringToKeysym(r.name), r.sym, std::string("to keysym ") + (r.name ? r.name : "null"));
}

// A drawable keeps the last font its text used selected, so text must look
// the same whatever was drawn before: after other fonts, after a font that
// was freed while still selected, and with no font (the DC's own) again.
WTEST(text_looks_the_same_whatever_font_came_before) {
    const char* text = "Wg 42";
    XFontStruct* big = XLoadQueryFont(display(), "-misc-fixed-bold-r-normal--18-*");
    // Each call uses a new GC and sets a font only when one is given, so a null font leaves the GC
    // without one. Anything carried over from earlier text can then only come from the drawable.
    auto draw_text = [&](Pixmap p, XFontStruct* font) {
        GC gc = XCreateGC(display(), p, 0, nullptr);
        XSetForeground(display(), gc, 0xffffff);
        if (font) XSetFont(display(), gc, font->fid);
        XDrawString(display(), p, gc, 4, 24, text, int(std::strlen(text)));
        XFreeGC(display(), gc);
    };
    // Renders the text on a new pixmap that has had no other font selected, which gives the
    // reference image for that font.
    auto fresh = [&](XFontStruct* font) {
        Pixmap p = fixture::canvas(80, 32, 0);
        draw_text(p, font);
        std::vector<uint32_t> px = fixture::pixels(p, 80, 32);
        XFreePixmap(display(), p);
        return px;
    };
    std::vector<uint32_t> want_big = fresh(big), want_default = fresh(nullptr);
    // If both references were equal, the comparisons below would pass even when the wrong font was
    // used.
    WCHECK(want_big != want_default, "the two fonts draw differently");
    struct Row {
        const char* name;
        // Brings the drawable into the state under test. The first row frees its font right after
        // drawing, while the pixmap still has it selected.
        std::function<void(Pixmap)> before;
        XFontStruct* font;
        const std::vector<uint32_t>* want;
    } rows[] = {
        {"after a smaller font", [&](Pixmap p) {
             XFontStruct* small = XLoadQueryFont(display(), "helvetica");
             draw_text(p, small);
             XFreeFont(display(), small);
         }, big, &want_big},
        {"after the same font", [&](Pixmap p) { draw_text(p, big); }, big, &want_big},
        {"no font after a font", [&](Pixmap p) { draw_text(p, big); }, nullptr, &want_default},
    };
    for (const Row& r : rows) {
        Pixmap p = fixture::canvas(80, 32, 0);
        r.before(p);
        // The earlier text is painted over on the same pixmap instead of taking a new one, because
        // the font selection left behind is what the test is about. Without the fill, the old
        // glyphs would remain and spoil the comparison.
        GC clear = XCreateGC(display(), p, 0, nullptr);
        XSetForeground(display(), clear, 0);
        XFillRectangle(display(), p, clear, 0, 0, 80, 32);
        XFreeGC(display(), clear);
        draw_text(p, r.font);
        WCHECK(fixture::pixels(p, 80, 32) == *r.want, r.name);
        XFreePixmap(display(), p);
    }
    // Freed last, because the rows and their drawing steps use this font until the loop ends.
    XFreeFont(display(), big);
}

WTEST_MAIN()
