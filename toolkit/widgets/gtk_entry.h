// GtkEntry: a single-line text field. The text scrolls horizontally to keep
// the caret in view; a selection runs between the caret and an anchor; input
// can be limited to digits, folded to one case, capped in length and masked.
// Positions are byte indices 0..length; only printable ASCII is typed.
// It looks like a text field, not a button: a flat box with a thin border
// that stands out from what surrounds it, the border in the focus colour
// while focused and in the pending colour while the owner marks the text
// as not yet in force.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw/design.h"
#include "draw/frame.h"
#include "draw/resources.h"
#include "draw/shapes.h"
#include "draw/style.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "widgets/widget_frame.h"

class GtkEntry {
public:
    // The common widget fields, shared field for field by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "GtkEntry";
    std::string text = "Sample text";  // the contents
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    std::string placeholder = "Type here...";
    int cursor;      // caret position
    int anchor;      // other end of the selection (empty when == cursor)
    int scroll = 0;  // pixels of text hidden at the left
    int max_length = 0;  // bytes; 0 or less = no limit
    bool editable = true;
    bool password = false;
    bool reveal = false;  // with `password`, show the real characters
    int align = 0;        // 0 (or less) left, 1 centred, other positive right
    int case_mode = 0;    // 1 a-z to capitals, 2 A-Z to small letters
    bool digits_only = false;
    bool hide_selection_unfocused = false;
    bool select_all_on_click = false;
    bool dragging = false;  // button 1 held since a click in the entry
    bool caret_visible = true;
    Srgb bg;
    Srgb insensitive_bg;
    Srgb focus_ring;
    Srgb selection;
    Srgb placeholder_fg;
    Srgb insensitive_fg;
    Srgb caret;
    Srgb frame;         // border colour while neither focused nor pending
    Srgb surround;      // what lies around the entry (the window): the border stands out from it
    Srgb pending_ring;  // border colour while `pending`
    // Set by the owner while the text differs from the value in force (typed
    // but not committed yet); the border then says so.
    bool pending = false;
    std::function<void()> on_change;    // after keyboard edits
    std::function<void()> on_activate;  // Return or keypad Enter
    std::function<void()> on_cancel;    // Escape; without it Escape is not taken

    GtkEntry(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w, int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w), y2(y + h),
          cursor(length()), anchor(length()),
          bg(tn_widget_theme_colour(&TnTheme::bg, Srgb{255, 255, 255})),
          insensitive_bg(tn_widget_theme_colour(&TnTheme::surface, Srgb{235, 235, 235})),
          focus_ring(tn_widget_theme_colour(&TnTheme::accent, Srgb{60, 120, 200})),
          selection(tn_widget_theme_colour(&TnTheme::selection, Srgb{180, 205, 245})),
          placeholder_fg(tn_widget_theme_colour(&TnTheme::muted, Srgb{150, 150, 150})),
          insensitive_fg(tn_widget_theme_colour(&TnTheme::muted, Srgb{140, 140, 140})),
          caret(tn_widget_theme_colour(&TnTheme::fg, Srgb{20, 20, 20})),
          frame(tn_widget_theme_colour(&TnTheme::border, Srgb{118, 118, 118})),
          surround(tn_widget_theme_colour(&TnTheme::bg, Srgb{255, 255, 255})),
          pending_ring(tn_widget_theme_colour(&TnTheme::warning, Srgb{215, 110, 0})) {}

    int length() const { return static_cast<int>(text.size()); }
    bool has_selection() const { return cursor != anchor; }

    // The border's colour and width as drawn now: the pending colour while
    // `pending`, else the focus colour while focused (both 2 pixels), else
    // the 1-pixel frame; each moved just enough to stand out from
    // `surround` at the non-text contrast.
    Srgb border_colour() const {
        Srgb wanted = pending ? pending_ring : focused ? focus_ring : frame;
        return tn_contrasting(surround, wanted);
    }
    int border_width() const { return pending || focused ? 2 : 1; }

    // The whole text selected, the caret at its end: what reaching the
    // entry by keyboard and Ctrl+A do, so that typing replaces the text.
    void select_all() {
        clamp_positions();
        anchor = 0;
        cursor = length();
        ensure_cursor_visible();
    }

    // ---- Geometry ---------------------------------------------------------

    // Width in pixels of the first i bytes (clamped to the text) in the
    // current style's font; 8 per byte without a font. Masking does not
    // change widths.
    int char_x(int i) { return prefix_width(styles->resolve(style_name).font, i); }

    // Left end of the text: the entry inset, plus the alignment share of the
    // free width when the text fits.
    int text_x() {
        int inset = xf::entry_inset();
        int u = x1 + inset;
        if (align <= 0 || text.empty()) return u;
        int free = (x2 - x1) - 2 * inset - char_x(length());
        if (free > 0) u += (align == 1) ? (free >> 1) : free;
        return u;
    }

    // The character boundary nearest to window x; ties keep the earlier one.
    int nearest_boundary(int x) {
        std::vector<int> widths = prefix_widths(styles->resolve(style_name).font);
        int target = x - text_x() + scroll;
        int best = 0, best_d = std::abs(target);
        for (int i = 1; i <= length(); ++i) {
            int d = std::abs(widths[static_cast<size_t>(i)] - target);
            if (d < best_d) {
                best = i;
                best_d = d;
            }
        }
        return best;
    }

    // Scrolls just enough to bring the caret inside the text area.
    void ensure_cursor_visible() {
        int cx = cursor <= 0 ? 0 : char_x(cursor);
        int avail = (x2 - x1) - 2 * xf::entry_inset();
        if (cx - scroll > avail) scroll = cx - avail;
        if (cx < scroll) scroll = cx;
        if (scroll < 0) scroll = 0;
    }

    // ---- Editing ----------------------------------------------------------

    // Erases the selected bytes; the caret and anchor meet at the gap. No
    // callback.
    void delete_selection() {
        clamp_positions();
        int lo = std::min(cursor, anchor), hi = std::max(cursor, anchor);
        text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
        cursor = anchor = lo;
    }

    // Replaces the text, filtered and folded as typing would be and cut to
    // `max_length`; the caret goes to the end. No callback.
    void set_text(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (digits_only && !is_digit(c)) continue;
            out.push_back(fold_case(c));
        }
        if (max_length > 0 && static_cast<int>(out.size()) > max_length) out.resize(static_cast<size_t>(max_length));
        text = std::move(out);
        cursor = anchor = length();
        scroll = 0;
        ensure_cursor_visible();
    }

    // ---- Input ------------------------------------------------------------

    // Takes a press of button 1 inside the rounded shape of a visible,
    // sensitive entry: focus, caret at the nearest boundary, drag begins.
    bool on_button_press(int x, int y, unsigned button) {
        if (!visible || !xf::rounded_contains(x, y, x1, y1, x2, y2, xf::radius_for(x2 - x1, y2 - y1, 0)))
            return false;
        if (!sensitive || button != 1) return false;
        focused = true;
        caret_visible = true;
        cursor = anchor = nearest_boundary(x);
        if (select_all_on_click) {
            anchor = 0;
            cursor = length();
        }
        dragging = true;
        ensure_cursor_visible();
        return true;
    }

    // While dragging, the caret follows the pointer and the anchor stays.
    void on_motion(int x, int /*y*/) {
        if (!dragging) return;
        cursor = nearest_boundary(x);
        ensure_cursor_visible();
    }

    bool on_button_release(int /*x*/, int /*y*/, unsigned button) {
        if (button != 1 || !dragging) return false;
        dragging = false;
        return true;
    }

    // Editing and navigation keys of a focused, sensitive entry; `typed` is
    // the text the key produced (may be empty), `state` the event's modifier
    // mask. True when the key was taken. Ctrl+A selects everything (the
    // control character it types, 0x01, says so too where no state is
    // passed); Escape is the owner's, through on_cancel.
    bool on_key(unsigned long keysym, const std::string& typed, unsigned state = 0) {
        if (!focused || !sensitive) return false;
        caret_visible = true;
        clamp_positions();
        if (keysym == XK_Return || keysym == XK_KP_Enter) {
            if (on_activate) on_activate();
            return true;
        }
        if ((keysym == XK_a || keysym == XK_A) && ((state & ControlMask) || typed == "\x01")) {
            select_all();
            return true;
        }
        if (keysym == XK_Escape) {
            if (!on_cancel) return false;
            on_cancel();
            return true;
        }
        if (move_caret(keysym)) return true;
        if (!editable) return false;
        if (keysym == XK_BackSpace || keysym == XK_Delete) return erase_key(keysym == XK_BackSpace);
        if (!typed.empty() && is_printable(typed[0])) {
            type_text(typed);
            return true;
        }
        return false;
    }

    // ---- Drawing ----------------------------------------------------------

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(sensitive).add(focused);
        key.add(bg).add(insensitive_bg).add(focus_ring).add(selection).add(placeholder_fg).add(insensitive_fg);
        key.add(caret).add(text).add(placeholder).add(cursor).add(anchor).add(scroll).add(align);
        key.add(password).add(reveal).add(hide_selection_unfocused).add(caret_visible);
        key.add(frame).add(surround).add(pending_ring).add(pending);
    }

    // Paints box, outline, selection, text or placeholder and caret.
    void draw() {
        if (!visible) return;
        SStyle style = styles->resolve(style_name);
        draw_box(style);
        std::vector<int> widths = prefix_widths(style.font);
        int u = text_x();
        if (has_selection() && (focused || !hide_selection_unfocused)) draw_selection(widths, u);
        if (!text.empty()) {
            draw_characters(style, widths, u);
        } else if (style.font && !placeholder.empty()) {
            XSetFont(display, gc, style.font->fid);
            XSetForeground(display, gc, xf::alloc_color_cached(display, screen, placeholder_fg));
            XDrawString(display, canvas(), gc, u, baseline(style.font), placeholder.data(),
                        static_cast<int>(placeholder.size()));
        }
        if (focused && sensitive && caret_visible) draw_caret(widths, u);
        xf::flush_unless_composing(display, canvas());
    }

private:
    static bool is_printable(char c) { return c >= 0x20 && c <= 0x7e; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    char fold_case(char c) const {
        if (case_mode == 1 && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (case_mode == 2 && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return c;
    }

    // The owner may assign `text` directly; keep the caret and anchor inside
    // it so that erasing and inserting never index past the end.
    void clamp_positions() {
        cursor = std::clamp(cursor, 0, length());
        anchor = std::clamp(anchor, 0, length());
    }

    // Width of one byte of text. Core font widths add up character by
    // character, so a prefix is the sum of its bytes' widths: measuring stays
    // linear in the text, and the width cache holds single characters
    // instead of every prefix ever typed.
    static int byte_width(XFontStruct* font, char c) { return xf::text_width_cached(font, std::string(1, c)); }

    int prefix_width(XFontStruct* font, int i) const {
        int end = std::min(i, length()), width = 0;
        for (int k = 0; k < end; ++k) width += byte_width(font, text[static_cast<size_t>(k)]);
        return width;
    }

    // char_x of every boundary 0..length in one pass.
    std::vector<int> prefix_widths(XFontStruct* font) const {
        std::vector<int> widths(text.size() + 1, 0);
        for (size_t i = 0; i < text.size(); ++i) widths[i + 1] = widths[i] + byte_width(font, text[i]);
        return widths;
    }

    // Left, Right, Home and End; they work whether or not the entry is
    // editable. False for any other key.
    bool move_caret(unsigned long keysym) {
        if (keysym == XK_Left) {
            cursor = has_selection() ? std::min(cursor, anchor) : std::max(cursor - 1, 0);
        } else if (keysym == XK_Right) {
            cursor = has_selection() ? std::max(cursor, anchor) : std::min(cursor + 1, length());
        } else if (keysym == XK_Home) {
            cursor = 0;
        } else if (keysym == XK_End) {
            cursor = length();
        } else {
            return false;
        }
        anchor = cursor;
        ensure_cursor_visible();
        return true;
    }

    // BackSpace (backward) or Delete: erases the selection, else one byte
    // beside the caret. At the start / end nothing changes and no callback
    // runs, but the key is still taken.
    bool erase_key(bool backward) {
        if (has_selection()) {
            delete_selection();
        } else if (backward && cursor > 0) {
            text.erase(static_cast<size_t>(cursor - 1), 1);
            anchor = --cursor;
        } else if (!backward && cursor < length()) {
            text.erase(static_cast<size_t>(cursor), 1);
            anchor = cursor;
        } else {
            return true;
        }
        ensure_cursor_visible();
        if (on_change) on_change();
        return true;
    }

    // Replaces the selection by the accepted bytes of `typed`, up to
    // `max_length`. on_change runs even when nothing was accepted.
    void type_text(const std::string& typed) {
        if (has_selection()) delete_selection();
        for (char c : typed) {
            if (!is_printable(c) || (digits_only && !is_digit(c))) continue;
            if (max_length > 0 && length() >= max_length) break;
            text.insert(static_cast<size_t>(cursor), 1, fold_case(c));
            ++cursor;
        }
        anchor = cursor;
        ensure_cursor_visible();
        if (on_change) on_change();
    }

    // Baseline of text centred vertically in the box.
    int baseline(const XFontStruct* font) const { return y1 + ((y2 - y1) + font->ascent - font->descent) / 2; }

    // A flat fill in the entry's own colour (never a raised card, which
    // would make it look like a button), then the border of border_colour()
    // and border_width(). The corners follow the card look's radius when it
    // is on, so the drawn shape is the one clicks are tested against.
    void draw_box(const SStyle& style) {
        SStyle box = style;
        Srgb fill_colour = sensitive ? bg : insensitive_bg;
        box.bg_pixel = xf::alloc_color_cached(display, screen, fill_colour);
        box.bg = fill_colour;
        box.has_rgb = false;  // a plain fill: no card, no shadow
        if (xf::rounded_enabled()) box.radius = xf::radius_for(x2 - x1, y2 - y1, 0);
        xf::fill_rounded_rect(display, canvas(), gc, box, x1, y1, x2, y2);
        Srgb border = border_colour();
        box.border_pixel = xf::alloc_color_cached(display, screen, border);
        box.border = border;
        box.border_width = border_width();
        xf::draw_rounded_outline(display, canvas(), gc, box, x1, y1, x2, y2);
    }

    void draw_selection(const std::vector<int>& widths, int u) {
        size_t lo = static_cast<size_t>(std::clamp(std::min(cursor, anchor), 0, length()));
        size_t hi = static_cast<size_t>(std::clamp(std::max(cursor, anchor), 0, length()));
        int w = widths[hi] - widths[lo], h = (y2 - y1) - 8;
        if (w <= 0 || h <= 0) return;  // a tiny box has no room for it
        XSetForeground(display, gc, xf::alloc_color_cached(display, screen, selection));
        XFillRectangle(display, canvas(), gc, u + widths[lo] - scroll, y1 + 4, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }

    // Whole characters only: one that would cross the 3-pixel margin inside
    // either edge is left out. Masked characters are spaced by real widths.
    void draw_characters(const SStyle& style, const std::vector<int>& widths, int u) {
        if (!style.font) return;
        unsigned long pixel = sensitive ? style.fg_pixel : xf::alloc_color_cached(display, screen, insensitive_fg);
        bool masked = password && !reveal;
        for (size_t i = 0; i < text.size(); ++i) {
            int left = u + widths[i] - scroll;
            int right = left + widths[i + 1] - widths[i];
            if (right <= x1 + 3 || left >= x2 - 3) continue;
            const char* shown = masked ? "*" : &text[i];
            XSetFont(display, gc, style.font->fid);
            XSetForeground(display, gc, pixel);
            XDrawString(display, canvas(), gc, left, baseline(style.font), shown, 1);
        }
    }

    // The caret line keeps the GC's line width, 2 after the focus ring.
    void draw_caret(const std::vector<int>& widths, int u) {
        int x = u + widths[static_cast<size_t>(std::clamp(cursor, 0, length()))] - scroll;
        XSetForeground(display, gc, xf::alloc_color_cached(display, screen, caret));
        XDrawLine(display, canvas(), gc, x, y1 + 5, x, y2 - 5);
    }
};
