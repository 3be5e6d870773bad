// TDetailView, a panel of text lines laid over another widget's box: a
// title band that stays put, and below it lines that scroll, each a heading
// or a row of cells placed at the column widths of its layout. Every text is
// cut to its room with "...". While shown it is modal: it takes every key
// (Up/Down, Page Up/Down, Home/End scroll; Escape and Return close it) and
// every press (a press outside closes it, the wheel scrolls it). Its owner
// fills the lines, shows it with open() and learns of the close through
// on_close.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "draw/design.h"
#include "draw/font_text.h"
#include "draw/frame.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "widgets/widget_frame.h"

class TDetailView {
public:
    // One line: its cells at the column widths of layouts[layout]. The last
    // cell of a line, and a cell beyond the layout's widths, runs to the
    // right end of the content (a line without a layout is one such cell:
    // its cells are joined by two blanks). A heading is drawn in the heading
    // colour.
    struct Line {
        std::vector<std::string> cells;
        int layout = -1;
        bool heading = false;
    };

    // A cell as drawn: its left end and its text as the font draws it, cut
    // to its room.
    struct Placed {
        int x;
        std::string text;
    };

    // The widget frame shared by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "TDetailView";
    std::string text = "TDetailView";  // not shown
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    std::string title;  // left in the title band
    std::string hint;   // right in the title band (how to close it, say)
    std::vector<std::vector<int>> layouts;  // column widths in pixels, left to right
    std::vector<Line> lines;
    int top = 0;  // first line shown below the title band
    int title_height = 22;
    int line_height = 16;
    Srgb bg;          // the panel
    Srgb title_bg;    // the title band
    Srgb heading_fg;  // heading lines
    Srgb muted;       // the hint and the scroll bar
    std::function<void()> on_close;  // Escape, Return or a press outside closed it

    // Pixels between the panel's edges and its texts; a cell keeps kCellGap
    // free before the next column; the scroll bar's width at the right edge.
    static constexpr int kPad = 8, kCellGap = 8, kScrollBarW = 6;
    // Lines the wheel scrolls by.
    static constexpr int kWheelLines = 3;

    TDetailView(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w, int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w), y2(y + h),
          bg(tn_widget_theme_colour(&TnTheme::surface, Srgb{255, 255, 255})),
          title_bg(tn_widget_theme_colour(&TnTheme::bg, Srgb{230, 230, 230})),
          heading_fg(tn_widget_theme_colour(&TnTheme::accent, Srgb{30, 80, 160})),
          muted(tn_widget_theme_colour(&TnTheme::muted, Srgb{110, 110, 110})) {}

    // ---- showing and closing ---------------------------------------------

    // Shows the panel from its first line.
    void open() {
        visible = true;
        top = 0;
    }

    // Hides the panel and tells the owner.
    void close() {
        visible = false;
        if (on_close) on_close();
    }

    // ---- geometry -------------------------------------------------------

    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
    int line_count() const { return static_cast<int>(lines.size()); }

    // Lines that fit wholly below the title band.
    int visible_lines() const { return std::max(0, (height() - title_height - 4) / std::max(1, line_height)); }

    // The largest `top`: the last line at the bottom (0 when all lines fit).
    int max_top() const { return std::max(0, line_count() - visible_lines()); }

    bool scrollable() const { return line_count() > visible_lines(); }

    // Top of the i-th shown line (i counted from `top`).
    int line_y(int i) const { return y1 + title_height + 2 + i * line_height; }

    // Right end of the lines' texts: clear of the scroll bar when there is one.
    int content_right() const { return x2 - kPad - (scrollable() ? kScrollBarW + 2 : 0); }

    void scroll_to(int line) { top = std::clamp(line, 0, max_top()); }

    // The scroll bar's thumb as (top, height) inside the track beside the
    // lines: its share of the track is the share of the lines shown, its
    // place that of `top`.
    void thumb(int& thumb_y, int& thumb_h) const {
        int track_y = y1 + title_height + 2, track_h = height() - title_height - 4;
        int n = std::max(1, line_count()), shown = std::min(visible_lines(), n);
        thumb_h = std::max(6, track_h * shown / n);
        int room = std::max(0, track_h - thumb_h), span = std::max(1, max_top());
        thumb_y = track_y + room * std::clamp(top, 0, span) / span;
    }

    // The cells of `line` as drawn in `font`: each at its column's left end,
    // cut to its room with "..."; a cell left no room is not drawn.
    std::vector<Placed> place_line(const Line& line, XFontStruct* font) const {
        std::vector<Placed> out;
        const std::vector<int> none;
        bool has_layout = line.layout >= 0 && line.layout < static_cast<int>(layouts.size());
        const std::vector<int>& widths = has_layout ? layouts[static_cast<size_t>(line.layout)] : none;
        std::vector<std::string> cells = line.cells;
        if (!has_layout && cells.size() > 1) cells = {joined(cells)};
        SStyle measure;
        measure.font = font;
        int x = x1 + kPad, right = content_right();
        for (size_t c = 0; c < cells.size() && x < right; ++c) {
            bool rest_of_line = c + 1 == cells.size() || c >= widths.size();
            int room = rest_of_line ? right - x : std::min(widths[c] - kCellGap, right - x);
            std::string drawn = xf::fit_text(measure, xf::font_text(font, cells[c]), room);
            if (!drawn.empty()) out.push_back({x, drawn});
            if (rest_of_line) break;
            x += widths[c];
        }
        return out;
    }

    // The hint as drawn: right-aligned in the title band, cut to its half.
    Placed place_hint(XFontStruct* font) const {
        SStyle measure;
        measure.font = font;
        std::string drawn = xf::fit_text(measure, xf::font_text(font, hint), width() / 2 - kPad);
        return {x2 - kPad - xf::text_width_cached(font, drawn), drawn};
    }

    // The title as drawn: from the left, cut where the hint begins.
    Placed place_title(XFontStruct* font) const {
        SStyle measure;
        measure.font = font;
        Placed h = place_hint(font);
        int right = h.text.empty() ? x2 - kPad : h.x - 2 * kCellGap;
        return {x1 + kPad, xf::fit_text(measure, xf::font_text(font, title), right - x1 - kPad)};
    }

    // ---- input ----------------------------------------------------------

    // Lines a page key moves by: a page less one line, so one line stays in
    // view; at least one.
    int page_lines() const { return std::max(1, visible_lines() - 1); }

    // Every key is taken while shown: Escape, Return and keypad Enter close
    // the panel; Up/Down, Page Up/Down, Home/End scroll; others do nothing.
    bool on_key(KeySym keysym) {
        if (!visible) return false;
        switch (keysym) {
            case XK_Escape:
            case XK_Return:
            case XK_KP_Enter: close(); break;
            case XK_Up: scroll_to(top - 1); break;
            case XK_Down: scroll_to(top + 1); break;
            case XK_Page_Up: scroll_to(top - page_lines()); break;
            case XK_Page_Down: scroll_to(top + page_lines()); break;
            case XK_Home: scroll_to(0); break;
            case XK_End: scroll_to(max_top()); break;
            default: break;
        }
        return true;
    }

    // Every press is taken while shown: one outside the box closes the
    // panel, the wheel inside scrolls it.
    bool on_button_press(int x, int y, unsigned button) {
        if (!visible) return false;
        if (!contains(x, y)) {
            close();
            return true;
        }
        if (button == 4) scroll_to(top - kWheelLines);
        if (button == 5) scroll_to(top + kWheelLines);
        return true;
    }

    bool contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }

    // ---- drawing --------------------------------------------------------

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(title).add(hint).add(top);
        key.add(title_height).add(line_height).add(bg).add(title_bg).add(heading_fg).add(muted);
        key.add(layouts.size());
        for (const std::vector<int>& widths : layouts) {
            key.add(widths.size());
            for (int w : widths) key.add(w);
        }
        key.add(lines.size());
        for (const Line& line : lines) {
            key.add(line.layout).add(line.heading).add(line.cells.size());
            for (const std::string& cell : line.cells) key.add(cell);
        }
    }

    // Paints the panel inside its box only: what it covers does not show
    // through, and nothing of it reaches beyond the box.
    void draw() {
        if (!visible || width() <= 0 || height() <= 0) return;
        SStyle style = styles->resolve(style_name);
        XRectangle box{static_cast<short>(x1), static_cast<short>(y1), size16(width()), size16(height())};
        xf::clip_begin(display, gc, box);
        fill(pixel(bg), x1, y1, width(), height());
        fill(pixel(title_bg), x1 + 1, y1 + 1, width() - 2, title_height - 1);
        XSetForeground(display, gc, style.border_pixel);
        XDrawRectangle(display, canvas(), gc, x1, y1, size(width() - 1), size(height() - 1));
        XDrawLine(display, canvas(), gc, x1, y1 + title_height, x2 - 1, y1 + title_height);
        int ascent = style.font ? style.font->ascent : 0, descent = style.font ? style.font->descent : 0;
        int title_base = y1 + (title_height + ascent - descent) / 2;
        Placed t = place_title(style.font);
        draw_text(style, style.fg_pixel, t.x, title_base, t.text);
        Placed h = place_hint(style.font);
        draw_text(style, pixel(muted), h.x, title_base, h.text);
        unsigned long heading_px = pixel(heading_fg);
        for (int i = 0; i < visible_lines() && top + i < line_count(); ++i) {
            if (top + i < 0) continue;
            const Line& line = lines[static_cast<size_t>(top + i)];
            int base = line_y(i) + (line_height + ascent - descent) / 2;
            for (const Placed& p : place_line(line, style.font))
                draw_text(style, line.heading ? heading_px : style.fg_pixel, p.x, base, p.text);
        }
        if (scrollable()) draw_scroll_bar();
        xf::clip_end(display, gc);
        xf::flush_unless_composing(display, canvas());
    }

private:
    static unsigned size(int v) { return static_cast<unsigned>(std::max(v, 0)); }
    static unsigned short size16(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 30000)); }

    unsigned long pixel(Srgb c) const { return xf::alloc_color_cached(display, screen, c); }

    static std::string joined(const std::vector<std::string>& cells) {
        std::string out;
        for (const std::string& c : cells) out += (out.empty() ? "" : "  ") + c;
        return out;
    }

    void fill(unsigned long px, int x, int y, int w, int h) {
        XSetForeground(display, gc, px);
        XFillRectangle(display, canvas(), gc, x, y, size(w), size(h));
    }

    // A drawn text (xf::font_text) in `px` and the style's font; nothing
    // without a font or text.
    void draw_text(const SStyle& style, unsigned long px, int x, int y, const std::string& s) {
        if (!style.font || s.empty()) return;
        XSetFont(display, gc, style.font->fid);
        XSetForeground(display, gc, px);
        XDrawString(display, canvas(), gc, x, y, s.data(), static_cast<int>(s.size()));
    }

    // A track line and the thumb at the right edge, in the muted colour.
    void draw_scroll_bar() {
        int bar_x = x2 - kPad / 2 - kScrollBarW, thumb_y = 0, thumb_h = 0;
        thumb(thumb_y, thumb_h);
        XSetForeground(display, gc, pixel(muted));
        XDrawLine(display, canvas(), gc, bar_x + kScrollBarW / 2, y1 + title_height + 2, bar_x + kScrollBarW / 2,
                  y2 - 3);
        XFillRectangle(display, canvas(), gc, bar_x, thumb_y, size(kScrollBarW), size(thumb_h));
    }
};
