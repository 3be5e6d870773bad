// TListView, rows of text cells in four layouts: a report with column
// headings, a list with small or large icons, and an icon grid. One row is
// selected; keys and clicks move the selection, `top` scrolls the lists.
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
#include "draw/shapes.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "widgets/widget_frame.h"

class TListView {
public:
    struct TListColumn {
        std::string title;
        int width = 0;  // pixels
    };

    enum Layout { kIconGrid = 0, kSmallIcons = 1, kLargeIcons = 2, kReport = 3 };

    // Icon grid cells, and the row metrics of the two icon lists.
    static constexpr int kCellW = 78, kCellH = 66;
    struct ListMetrics {
        int row_h, icon, offset;
    };

    // The common widget fields, shared by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "TListView";
    std::string text = "TListView";  // not shown
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    int mode = kReport;
    std::vector<TListColumn> columns;
    std::vector<std::vector<std::string>> rows;  // cell i belongs to column i
    int selected = 0;
    int top = 0;  // first row shown by the lists and the report
    int header_height = 20;
    int row_height = 18;
    Srgb bg;                        // background
    Srgb selection;                 // selected row
    Srgb grid;                      // report row separators
    Srgb insensitive_fg;            // text while insensitive
    Srgb focus_ring;                // the ring inside the frame while focused
    Srgb scroll_mark;               // the scroll indicator's thumb
    std::function<void()> on_select;  // a key or click changed the selection
    std::function<void()> on_scroll;  // the wheel moved `top`

    // The scroll indicator: a thin thumb at the right edge, inside the frame
    // and right of where cell texts end (a cell's text stops 4 pixels inside
    // its column), shown while rows lie outside the view.
    static constexpr int kScrollMarkW = 3;
    static constexpr int kScrollMarkInset = 5;  // from x2 to the thumb's left edge
    // Rows one wheel step scrolls.
    static constexpr int kWheelRows = 3;

    TListView(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w,
              int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w),
          y2(y + h),
          bg(tn_widget_theme_colour(&TnTheme::bg, Srgb{255, 255, 255})),
          selection(tn_widget_theme_colour(&TnTheme::selection, Srgb{180, 205, 240})),
          grid(tn_widget_theme_colour(&TnTheme::border, Srgb{215, 215, 215})),
          insensitive_fg(tn_widget_theme_colour(&TnTheme::muted, Srgb{140, 140, 140})),
          focus_ring(tn_widget_theme_colour(&TnTheme::accent, Srgb{60, 120, 200})),
          scroll_mark(tn_widget_theme_colour(&TnTheme::muted, Srgb{120, 120, 120})) {
        add_column("Name", 130);
        add_column("Size", 70);
        add_column("Type", 110);
        rows = {{"alpha.txt", "12 KB", "Text file"},   {"beta.png", "340 KB", "PNG image"},
                {"gamma.cpp", "8 KB", "C++ source"},   {"delta.zip", "1.2 MB", "Archive"},
                {"epsilon", "-", "Folder"},            {"zeta.dat", "96 KB", "Data file"}};
    }

    void add_column(const std::string& title, int width) { columns.push_back({title, width}); }

    // ---- geometry -------------------------------------------------------

    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
    int row_count() const { return static_cast<int>(rows.size()); }

    static ListMetrics list_metrics(int layout) {
        return layout == kSmallIcons ? ListMetrics{20, 14, 3} : ListMetrics{30, 22, 4};
    }

    // Rows that fit in the report or the icon lists; 0 for the grid.
    int visible_rows() const {
        if (mode == kReport) return (height() - header_height - 4) / report_row_h();
        if (mode == kSmallIcons || mode == kLargeIcons) return (height() - 4) / list_metrics(mode).row_h;
        return 0;
    }

    int grid_columns() const { return std::max(1, width() / kCellW); }

    // The report's row height as a divisor: a height below 1 counts as 1.
    int report_row_h() const { return std::max(1, row_height); }

    // Left edge of column c in the report.
    int column_x(size_t c) const {
        int x = x1 + 2;
        for (size_t i = 0; i < c && i < columns.size(); ++i) x += columns[i].width;
        return x;
    }

    // Right end of the report's content: 2 pixels inside the frame, as on
    // the left.
    int content_right() const { return x2 - 2; }

    // Width of column c as shown: cut at the frame; 0 for a column that
    // starts beyond it.
    int shown_width(size_t c) const {
        if (c >= columns.size()) return 0;
        return std::max(0, std::min(columns[c].width, content_right() - column_x(c)));
    }

    // Scrolls the lists and the report so that `selected` is shown.
    void keep_selection_visible() {
        if (mode < kSmallIcons || mode > kReport) return;
        int n = visible_rows();
        if (selected < top) top = selected;
        if (selected >= top + n) top = selected - n + 1;
    }

    // Row under a point inside the box: -1 for the heading band, a grid
    // column beyond the last, a place below the rows or an unknown layout.
    int row_at(int x, int y) const {
        int index = -1;
        if (mode == kReport) {
            if (y < y1 + header_height) return -1;
            index = (y - y1 - header_height - 2) / report_row_h() + top;
        } else if (mode == kSmallIcons || mode == kLargeIcons) {
            index = (y - y1 - 2) / list_metrics(mode).row_h + top;
        } else if (mode == kIconGrid) {
            int col = (x - x1 - 4) / kCellW, row = (y - y1 - 4) / kCellH;
            if (col >= grid_columns()) return -1;
            index = row * grid_columns() + col;
        }
        return index >= 0 && index < row_count() ? index : -1;
    }

    // `drawn` (a text as the font draws it, xf::font_text) shortened to
    // prefix + ".." of at most `max_w` pixels when it is wider than that,
    // cut between glyphs; unchanged otherwise.
    static std::string shorten(XFontStruct* font, const std::string& drawn, int max_w) {
        if (xf::text_width_cached(font, drawn) <= max_w) return drawn;
        std::string prefix = drawn;
        while (!prefix.empty() && xf::text_width_cached(font, prefix + "..") > max_w) xf::drop_last_glyph(prefix);
        return prefix + "..";
    }

    // The drawn text of a report cell (UTF-8 `s`) in a column `column_w`
    // wide; empty when the column leaves no room.
    static std::string report_cell(XFontStruct* font, const std::string& s, int column_w) {
        int room = column_w - 8;
        return room <= 7 ? std::string() : shorten(font, xf::font_text(font, s), room);
    }

    // Icon grid caption, drawn text narrower than 69 pixels.
    static std::string grid_caption(XFontStruct* font, const std::string& s) {
        return shorten(font, xf::font_text(font, s), 68);
    }

    // The selected row's fill and text colours on the rows' background:
    // `selection` and the text style's colour where the row stands out and
    // its text reads (themes whose selection colour is their panel colour get
    // one that does). A style without known colours keeps `selection`.
    TnSelectionColours selection_colours(const SStyle& text_style) const {
        if (!text_style.has_rgb) return {selection, text_style.fg};
        return tn_selection_colours(bg, selection, text_style.fg);
    }

    // The highest `top` that still fills the view (0 when every row fits).
    int last_top() const { return std::max(0, row_count() - std::max(1, visible_rows())); }

    // The scroll indicator's thumb as x, y, width, height: its height the
    // shown share of the rows' track (at least 6 pixels), its place the share
    // of the rows above the view. Zero size when every row is shown or the
    // layout does not scroll (the icon grid).
    XRectangle scroll_thumb() const {
        int n = visible_rows();
        if ((mode != kReport && mode != kSmallIcons && mode != kLargeIcons) || n <= 0 || row_count() <= n) return {};
        int track_top = y1 + (mode == kReport ? header_height + 2 : 2), track_bottom = y2 - 3;
        int track = track_bottom - track_top;
        if (track <= 0) return {};
        int rows = row_count();
        int shown = std::min(n, rows - std::clamp(top, 0, rows));
        int h = std::max(6, track * shown / rows);
        int y = track_top + static_cast<int>(static_cast<long>(track) * std::clamp(top, 0, rows) / rows);
        // The last row shown: the thumb ends at the track's bottom, whatever
        // the rounding above.
        if (std::clamp(top, 0, rows) + shown >= rows) y = track_bottom - h;
        y = std::min(y, track_bottom - h);
        return {static_cast<short>(x2 - kScrollMarkInset), static_cast<short>(y), kScrollMarkW,
                static_cast<unsigned short>(h)};
    }

    // The thumb's colour: `scroll_mark` moved just enough to stand out from
    // the rows' background.
    Srgb scroll_mark_colour() const { return tn_contrasting(bg, scroll_mark); }

    // Scrolls the rows by `rows` (negative: up), kept within 0..last_top();
    // true when `top` moved.
    bool scroll_by(int rows) {
        int before = top;
        top = std::clamp(top + rows, 0, last_top());
        return top != before;
    }

    // ---- input ----------------------------------------------------------

    // Rows one page key moves over: the rows shown at once (a grid's whole
    // screen of cells), at least one.
    int page_rows() const {
        if (mode == kIconGrid) return std::max(1, height() / kCellH) * grid_columns();
        return std::max(1, visible_rows());
    }

    // Left/Up and Right/Down move the selection by one (a grid row for Up
    // and Down in the icon grid), Page Up and Page Down by a page, Home and
    // End to the first and the last row.
    bool on_key(KeySym keysym) {
        if (!focused || !sensitive || rows.empty()) return false;
        int last = row_count() - 1;
        int step = 1;
        if (mode == kIconGrid && (keysym == XK_Up || keysym == XK_Down)) step = grid_columns();
        if (keysym == XK_Page_Up || keysym == XK_Page_Down) step = page_rows();
        switch (keysym) {
            case XK_Left:
            case XK_Up:
            case XK_Page_Up: selected = std::max(selected - step, 0); break;
            case XK_Right:
            case XK_Down:
            case XK_Page_Down: selected = std::min(selected + step, last); break;
            case XK_Home: selected = 0; break;
            case XK_End: selected = last; break;
            default: return false;
        }
        keep_selection_visible();
        if (on_select) on_select();
        return true;
    }

    // Button 1 selects the row under the pointer; every click inside is
    // taken. The wheel (buttons 4 and 5) scrolls the lists and the report
    // by kWheelRows, leaving the selection and the focus where they are; a
    // turn is taken even at either end.
    bool on_button_press(int x, int y, unsigned button) {
        if (!visible || !contains(x, y) || !sensitive) return false;
        if (button == 4 || button == 5) {
            if (mode == kIconGrid) return false;
            if (scroll_by(button == 4 ? -kWheelRows : kWheelRows) && on_scroll) on_scroll();
            return true;
        }
        if (button != 1) return false;
        focused = true;
        int index = row_at(x, y);
        if (index >= 0) {
            selected = index;
            if (on_select) on_select();
        }
        return true;
    }

    bool contains(int x, int y) const {
        return xf::rounded_contains(x, y, x1, y1, x2, y2, xf::radius_for(width(), height(), 0));
    }

    // ---- drawing --------------------------------------------------------

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(sensitive).add(insensitive_fg);
        key.add(focused).add(focus_ring).add(scroll_mark).add(bg).add(selection).add(grid).add(mode).add(selected).add(top).add(header_height).add(row_height);
        key.add(columns.size());
        for (const TListColumn& c : columns) key.add(c.title).add(c.width);
        key.add(rows.size());
        for (const std::vector<std::string>& row : rows) {
            key.add(row.size());
            for (const std::string& cell : row) key.add(cell);
        }
    }

    void draw() {
        if (!visible) return;
        SStyle style = styles->resolve(style_name);
        unsigned long bg_px = pixel(bg), grid_px = pixel(grid);
        XSetForeground(display, gc, bg_px);
        XFillRectangle(display, canvas(), gc, x1, y1, size(width()), size(height()));
        XSetForeground(display, gc, style.border_pixel);
        set_line_width(style.border_width);
        XDrawRectangle(display, canvas(), gc, x1, y1, size(width() - 1), size(height() - 1));
        SStyle text_style = style;
        if (!sensitive) tn_set_text_colour(text_style, display, screen, insensitive_fg);
        unsigned long selection_px = pixel(selection_colours(text_style).fill);
        if (mode == kReport) {
            draw_report(style, text_style, selection_px, grid_px);
        } else if (mode == kSmallIcons || mode == kLargeIcons) {
            draw_icon_list(style, text_style, selection_px);
        } else if (mode == kIconGrid) {
            draw_icon_grid(style, text_style, selection_px);
        }
        draw_scroll_thumb();
        if (focused) draw_focus_ring();
        xf::flush_unless_composing(display, canvas());
    }

    void draw_report(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel,
                     unsigned long grid_pixel) {
        int ascent = 0, descent = 0;
        font_metrics(text_style, ascent, descent);
        // Heading boxes end at the frame, titles within their boxes, and a
        // heading's shadow stays off the first row, whose selection fill
        // would cut it.
        for (size_t c = 0; c < columns.size(); ++c) {
            int x = column_x(c), w = shown_width(c);
            if (w <= 0) continue;
            xf::draw_polished(display, canvas(), gc, style, x, y1 + 1, x + w, y1 + header_height, 2);
            draw_text(text_style, x + 5, y1 + 1 + (header_height + ascent - descent - 1) / 2,
                      report_cell(text_style.font, columns[c].title, w));
        }
        int n = visible_rows();
        if (n <= 0 || top < 0) return;
        SStyle selected_style = selected_text_style(text_style);
        for (int i = 0; i < n && top + i < row_count(); ++i) {
            int y = y1 + header_height + 2 + i * row_height;
            if (top + i == selected) {
                XSetForeground(display, gc, selection_pixel);
                XFillRectangle(display, canvas(), gc, x1 + 2, y, size(width() - 4), size(row_height));
            }
            XSetForeground(display, gc, grid_pixel);
            XDrawLine(display, canvas(), gc, x1 + 2, y + row_height, x2 - 2, y + row_height);
            const std::vector<std::string>& row = rows[size_t(top + i)];
            for (size_t c = 0; c < row.size() && c < columns.size(); ++c) {
                std::string cell = report_cell(text_style.font, row[c], shown_width(c));
                draw_text(top + i == selected ? selected_style : text_style, column_x(c) + 5,
                          y + (row_height + ascent - descent) / 2, cell);
            }
        }
    }

private:
    static unsigned size(int v) { return static_cast<unsigned>(std::max(v, 0)); }

    unsigned long pixel(Srgb c) const { return xf::alloc_color_cached(display, screen, c); }

    void set_line_width(int w) {
        XGCValues v;
        v.line_width = w;
        XChangeGC(display, gc, GCLineWidth, &v);
    }

    static void font_metrics(const SStyle& style, int& ascent, int& descent) {
        ascent = style.font ? style.font->ascent : 0;
        descent = style.font ? style.font->descent : 0;
    }

    // The text style for the selected row: its text colour readable on the
    // selection (see selection_colours).
    SStyle selected_text_style(const SStyle& text_style) const {
        SStyle out = text_style;
        Srgb text = selection_colours(text_style).text;
        if (text_style.has_rgb && text != text_style.fg) tn_set_text_colour(out, display, screen, text);
        return out;
    }

    void draw_scroll_thumb() {
        XRectangle thumb = scroll_thumb();
        if (thumb.width == 0 || thumb.height == 0) return;
        XSetForeground(display, gc, pixel(scroll_mark_colour()));
        XFillRectangle(display, canvas(), gc, thumb.x, thumb.y, thumb.width, thumb.height);
    }

    // The focus mark: the frame and a second outline inside it in the focus
    // colour, within the box and clear of the content (which starts 2 pixels
    // inside).
    void draw_focus_ring() {
        XSetForeground(display, gc, pixel(focus_ring));
        set_line_width(1);
        XDrawRectangle(display, canvas(), gc, x1, y1, size(width() - 1), size(height() - 1));
        if (width() > 3 && height() > 3)
            XDrawRectangle(display, canvas(), gc, x1 + 1, y1 + 1, size(width() - 3), size(height() - 3));
    }

    // A drawn text (xf::font_text) in the text style's colour and font;
    // nothing without a font or text.
    void draw_text(const SStyle& text_style, int x, int y, const std::string& s) {
        if (!text_style.font || s.empty()) return;
        XSetFont(display, gc, text_style.font->fid);
        XSetForeground(display, gc, text_style.fg_pixel);
        XDrawString(display, canvas(), gc, x, y, s.data(), static_cast<int>(s.size()));
    }

    static std::string first_cell(const std::vector<std::string>& row) { return row.empty() ? "" : row[0]; }

    void draw_icon_list(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel) {
        ListMetrics m = list_metrics(mode);
        int ascent = 0, descent = 0;
        font_metrics(text_style, ascent, descent);
        int n = visible_rows();
        if (n <= 0 || top < 0) return;
        SStyle selected_style = selected_text_style(text_style);
        for (int i = 0; i < n && top + i < row_count(); ++i) {
            int y = y1 + 2 + i * m.row_h;
            if (top + i == selected) {
                XSetForeground(display, gc, selection_pixel);
                XFillRectangle(display, canvas(), gc, x1 + 2, y, size(width() - 4), size(m.row_h));
            }
            // The icon's shadow ends before the next row's selection fill.
            xf::draw_polished(display, canvas(), gc, style, x1 + 6, y + m.offset, x1 + 6 + m.icon,
                              y + m.offset + m.icon, m.row_h - m.offset - m.icon);
            draw_text(top + i == selected ? selected_style : text_style, x1 + m.icon + 12,
                      y + (m.row_h + ascent - descent) / 2,
                      xf::font_text(text_style.font, first_cell(rows[size_t(top + i)])));
        }
    }

    // The grid always starts at row 0; it shows the cells that fit wholly.
    void draw_icon_grid(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel) {
        int ascent = 0, descent = 0;
        font_metrics(text_style, ascent, descent);
        int cols = grid_columns();
        SStyle selected_style = selected_text_style(text_style);
        for (int i = 0; i < row_count(); ++i) {
            int cx = x1 + kCellW * (i % cols) + 4, cy = y1 + kCellH * (i / cols) + 4;
            if (cy + kCellH > y2) break;
            if (i == selected) {
                XSetForeground(display, gc, selection_pixel);
                XFillRectangle(display, canvas(), gc, cx, cy, 74, 62);
            }
            xf::draw_polished(display, canvas(), gc, style, cx + 20, cy + 3, cx + 54, cy + 37);
            std::string caption = grid_caption(text_style.font, first_cell(rows[size_t(i)]));
            int cw = xf::text_width_cached(text_style.font, caption);
            draw_text(i == selected ? selected_style : text_style, cx + floor_half(74 - cw),
                      cy + 40 + floor_half(22 + ascent - descent), caption);
        }
    }

    // Halves rounded down, also for negative values.
    static int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
};
