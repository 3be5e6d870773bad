// GtkLabel: a text in a box of the window, one line or several (word
// wrapping at blanks), with mnemonic ampersands removed, placed by alignment
// fractions, greyed when insensitive and with an optional highlighted byte
// range. The label paints no background; its owner clears the area.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/design.h"
#include "draw/font_text.h"
#include "draw/frame.h"
#include "draw/resources.h"
#include "draw/style.h"
#include "draw/style_manager.h"
#include "widgets/widget_frame.h"

// The text as shown with mnemonics: "&&" gives one ampersand, a single
// ampersand is dropped (the byte after it is kept), a trailing one vanishes.
inline std::string tn_strip_mnemonics(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size()) {
            out.push_back(text[++i]);  // "&&" -> '&', "&x" -> 'x'
        }
    }
    return out;
}

class GtkLabel {
public:
    // The common widget fields, shared field for field by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "GtkLabel";
    std::string text = "Label";
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    double halign = 0.0;  // 0 left, 0.5 centred, 1 right
    double valign = 0.5;  // placement of the block of lines
    bool wrap = false;
    bool selectable = false;  // the highlighted range is drawn
    bool mnemonics = true;
    int sel_start = -1;  // first highlighted byte of `text`; negative = none
    int sel_end = -1;    // byte after the highlighted range
    Srgb insensitive_fg;
    Srgb highlight{160, 190, 230};

    GtkLabel(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w, int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w), y2(y + h),
          insensitive_fg(tn_widget_theme_colour(&TnTheme::muted, Srgb{140, 140, 140})) {}

    // The lines to show, never fewer than one, as the style's font draws
    // them (the UTF-8 text through xf::font_text: one glyph per character).
    // With `wrap`, words (split at every blank) are joined while the line
    // fits the box minus its insets; a word wider than the box stays alone on
    // its line.
    std::vector<std::string> wrap_lines(const SStyle& style) const {
        std::string shown = xf::font_text(style.font, mnemonics ? tn_strip_mnemonics(text) : text);
        if (!wrap) return {shown};
        int avail = (x2 - x1) - 2 * xf::text_inset(style);
        std::vector<std::string> lines;
        std::string line;
        size_t start = 0;
        for (;;) {
            size_t blank = shown.find(' ', start);
            std::string word = shown.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
            add_word(style, avail, word, line, lines);
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        lines.push_back(line);
        return lines;
    }

    // Line height of the style: font height + 2, or 14 without a font.
    static int line_height(const SStyle& style) {
        return style.font ? style.font->ascent + style.font->descent + 2 : 14;
    }

    // Top of a block of `count` lines of height lh, placed by `valign`; it
    // lies above y1 when the block is taller than the box.
    int block_top(int lh, int count) const {
        return y1 + static_cast<int>(((y2 - y1) - lh * count) * valign);
    }

    // Left end of a line tw pixels wide: placed by `halign` in the free
    // width, never left of the inset.
    int line_left(int tw, int inset) const {
        int shift = static_cast<int>((x2 - x1 - 2 * inset - tw) * halign);
        return x1 + inset + std::max(0, shift);
    }

    // A line as drawn: its text, width and inset.
    struct FittedLine {
        std::string text;
        int width, inset;
    };

    // The inset of the plain look, the least a text keeps from the box edge.
    static constexpr int kTightInset = 2;

    // Fits a line into the box, so that no text runs past it where the next
    // widget (or its card's shadow) would cover it: the style's inset while
    // the line fits inside it, else the plain look's inset, and a line wider
    // than the box within that inset shortened with "...".
    FittedLine fit_line(const SStyle& style, const std::string& line) const {
        int box_w = x2 - x1, inset = xf::text_inset(style);
        int tw = xf::text_width_cached(style.font, line);
        if (tw <= box_w - 2 * inset) return {line, tw, inset};
        inset = std::min(inset, kTightInset);
        if (tw <= box_w - 2 * inset) return {line, tw, inset};
        std::string shortened = xf::fit_text(style, line, box_w - 2 * inset);
        return {shortened, xf::text_width_cached(style.font, shortened), inset};
    }

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(sensitive).add(insensitive_fg);
        key.add(text).add(mnemonics).add(wrap).add(halign).add(valign);
        key.add(selectable).add(sel_start).add(sel_end).add(highlight);
    }

    // Paints the lines (and the highlight) into the canvas.
    void draw() {
        if (!visible) return;
        SStyle style = styles->resolve(style_name);
        if (!sensitive) tn_set_text_colour(style, display, screen, insensitive_fg);
        std::vector<std::string> lines = wrap_lines(style);
        int lh = line_height(style);
        int y = block_top(lh, static_cast<int>(lines.size()));
        for (const std::string& line : lines) {
            if (y + lh > y2) break;  // only lines that fit wholly are drawn
            FittedLine fitted = fit_line(style, line);
            int x = line_left(fitted.width, fitted.inset);
            if (lines.size() == 1) draw_highlight(style, x, y, lh);
            draw_line(style, fitted.text, x, y);
            y += lh;
        }
        xf::flush_unless_composing(display, canvas());
    }

private:
    void add_word(const SStyle& style, int avail, const std::string& word, std::string& line,
                  std::vector<std::string>& lines) const {
        if (line.empty()) {
            line = word;
            return;
        }
        std::string candidate = line + " " + word;
        if (avail >= xf::text_width_cached(style.font, candidate)) {
            line = std::move(candidate);
        } else {
            lines.push_back(line);
            line = word;
        }
    }

    // The highlighted range, measured in the raw text (as the font draws
    // it). A start beyond the end of the text (the owner broke the
    // invariant) draws nothing.
    void draw_highlight(const SStyle& style, int x, int y, int lh) {
        if (!selectable || sel_start < 0 || sel_start >= sel_end) return;
        size_t start = static_cast<size_t>(sel_start);
        if (start > text.size()) return;
        std::string prefix = xf::font_text(style.font, text.substr(0, start));
        std::string part = xf::font_text(style.font, text.substr(start, static_cast<size_t>(sel_end - sel_start)));
        int part_w = xf::text_width_cached(style.font, part);
        if (part_w <= 0 || lh <= 2) return;
        XSetForeground(display, gc, xf::alloc_color_cached(display, screen, highlight));
        XFillRectangle(display, canvas(), gc, x + xf::text_width_cached(style.font, prefix), y + 1,
                       static_cast<unsigned>(part_w), static_cast<unsigned>(lh - 2));
    }

    void draw_line(const SStyle& style, const std::string& line, int x, int y) {
        if (!style.font || line.empty()) return;
        XSetFont(display, gc, style.font->fid);
        XSetForeground(display, gc, style.fg_pixel);
        XDrawString(display, canvas(), gc, x, y + style.font->ascent, line.data(), static_cast<int>(line.size()));
    }
};
