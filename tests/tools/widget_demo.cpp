// widget_demo: one of each Tansy widget (label, button, entry, graph, list
// view) with its built-in demo content in a window titled "Tansy widgets".
// Usage: widget_demo [theme-id]. Prints "widget_demo: drawn" after the first
// full draw and runs until the window is closed. Used for screenshots.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

#include "draw/design.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "draw/x_errors.h"
#include "framework/themes.h"
#include "widgets/gtk_button.h"
#include "widgets/gtk_entry.h"
#include "widgets/gtk_label.h"
#include "widgets/t_list_view.h"
#include "widgets/x_graph.h"

namespace {

// A single event loop drives everything: X events go to a chain of widgets, and an accepted one
// repaints the whole window instead of just the widget that took it. The widgets share one window,
// one GC and one style registry, so the theme is made active before they are built and the style
// is registered before the first draw. Closing the window ends the loop, after which fonts and GC
// are released while the connection is still open.
constexpr int kWidth = 760, kHeight = 560;
const char* const kTitle = "Tansy widgets";

struct Demo {
    Display* dpy;
    int screen;
    Window win;
    GC gc;
    // Declared ahead of the widgets because members are initialised in declaration order and each
    // widget's constructor receives this registry's address.
    SStyle_Manager styles;
    GtkLabel label;
    GtkButton button;
    GtkEntry entry;
    XGraph graph;
    TListView list;

    // The rectangles are x, y, width, height in a 20-pixel margin: the graph spans 20 to 740 of
    // 760 columns, and the list ends at 376 + 164 = 540 of 560 rows.
    Demo(Display* d, int s, Window w, GC g)
        : dpy(d), screen(s), win(w), gc(g), styles{{}, d, w, s, g, 0},
          label(d, s, w, g, &styles, 20, 14, 480, 26),
          button(d, s, w, g, &styles, 20, 52, 120, 32),
          entry(d, s, w, g, &styles, 160, 52, 260, 32),
          graph(d, s, w, g, &styles, 20, 100, 720, 260),
          list(d, s, w, g, &styles, 20, 376, 720, 164) {}

    // The background fill must come first, since it erases the previous frame. The final flush
    // sends the requests but does not wait for the server to carry them out.
    void draw_all(unsigned long window_bg) {
        XSetForeground(dpy, gc, window_bg);
        XFillRectangle(dpy, win, gc, 0, 0, kWidth, kHeight);
        label.draw();
        button.draw();
        entry.draw();
        graph.draw();
        list.draw();
        XFlush(dpy);
    }
};

// The "default" style from the theme's colours, or a light grey look.
void register_style(SStyle_Manager& styles, const TnTheme* theme) {
    Srgb bg{246, 248, 250}, alt{220, 224, 230}, border{160, 166, 174}, fg{30, 34, 40};
    if (theme) {
        bg = tn_srgb(theme->surface);
        alt = tn_srgb(theme->selection);
        border = tn_srgb(theme->border);
        fg = tn_srgb(theme->fg);
    }
    styles.add_style_ex("default", bg, alt, border, fg, 6, 1, "-misc-fixed-medium-r-normal--13-*");
    styles.set_active("default");
}

// Offers an input event to the widgets; true when one took it.
bool route(Demo& d, XEvent& ev) {
    switch (ev.type) {
        case ButtonPress: {
            const XButtonEvent& b = ev.xbutton;
            return d.button.on_button_press(b.x, b.y, b.button) || d.entry.on_button_press(b.x, b.y, b.button) ||
                   d.graph.on_button_press(b.x, b.y, b.button) || d.list.on_button_press(b.x, b.y, b.button);
        }
        case ButtonRelease: {
            const XButtonEvent& b = ev.xbutton;
            return d.button.on_button_release(b.x, b.y, b.button) || d.entry.on_button_release(b.x, b.y, b.button) ||
                   d.graph.on_button_release(b.x, b.y, b.button);
        }
        case MotionNotify:
            // While the entry is being dragged it alone gets the motion, even when the pointer is
            // over the graph.
            if (d.entry.dragging)
                d.entry.on_motion(ev.xmotion.x, ev.xmotion.y);
            else
                d.graph.on_motion(ev.xmotion.x, ev.xmotion.y);
            return true;
        case KeyPress: {
            // XLookupString does not terminate its text; the zeroed buffer and the length of 31
            // keep a final NUL.
            char text[32] = {0};
            KeySym sym = 0;
            XLookupString(&ev.xkey, text, sizeof text - 1, &sym, nullptr);
            return d.entry.on_key(sym, text) || d.button.on_key(sym, text) || d.graph.on_key(sym) ||
                   d.list.on_key(sym);
        }
        default:
            return false;
    }
}

// Frees what the process holds on the display before closing it: the
// cached fonts (the cache keeps them for the life of the process) and the GC.
void close_display(Display* dpy, GC gc) {
    // Fonts can only be freed over an open connection, so this precedes XCloseDisplay. Clearing
    // the cache then leaves no entry pointing at a freed font.
    for (auto& entry : xf::font_cache())
        if (entry.first.first == dpy) XFreeFont(dpy, entry.second);
    xf::font_cache().clear();
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
}

}  // namespace

int main(int argc, char** argv) {
    const TnTheme* theme = argc > 1 ? find_theme(argv[1]) : nullptr;
    if (argc > 1 && !theme) {
        std::fprintf(stderr, "error: unknown theme '%s'\n", argv[1]);
        return 2;
    }
    tn_theme_active_ref() = theme;
    tn_apply_design(theme);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "widget_demo: cannot open display\n");
        return 1;
    }
    xf::install_x_error_handler();
    int screen = DefaultScreen(dpy);
    Srgb bg = theme ? tn_srgb(theme->bg) : Srgb{236, 239, 243};
    // The same pixel serves as the window's background and as the fill in draw_all(), so areas the
    // server clears match the painted ones.
    unsigned long bg_px = xf::alloc_color_cached(dpy, screen, bg);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 20, 20, kWidth, kHeight, 1,
                                     BlackPixel(dpy, screen), bg_px);
    XStoreName(dpy, win, kTitle);
    // Selected before mapping, so that the first Expose, which triggers the first draw, is not
    // missed.
    XSelectInput(dpy, win, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wm_delete, 1);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    Demo demo(dpy, screen, win, gc);
    register_style(demo.styles, theme);
    demo.label.text = "Tansy widgets: label, button, entry, graph and list view";
    XMapWindow(dpy, win);

    bool announced = false;
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) break;
        // An Expose's count is how many more follow it: three exposed rectangles arrive as 2, 1, 0
        // and cause one repaint, at 0.
        bool redraw = ev.type == Expose ? ev.xexpose.count == 0 : route(demo, ev);
        if (!redraw) continue;
        demo.draw_all(bg_px);
        if (!announced) {
            // Waits until the server has processed the drawing, so the line printed next means the
            // pixels are there for a screenshot.
            XSync(dpy, False);
            std::printf("widget_demo: drawn\n");
            std::fflush(stdout);
            announced = true;
        }
    }
    close_display(dpy, gc);
    return 0;
}
