// GtkButton: a push button drawn as a polished box with a centred, fitted
// caption. A click (press and release of button 1 inside its rounded shape)
// or Return / space while focused runs `on_click`. Its look comes from its
// style alone; it reads no theme colour.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <utility>

#include "draw/design.h"
#include "draw/frame.h"
#include "draw/resources.h"
#include "draw/shapes.h"
#include "draw/style.h"
#include "draw/style_manager.h"
#include "widgets/widget_frame.h"

class GtkButton {
public:
    // The common widget fields, shared field for field by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "GtkButton";
    std::string text = "Button";  // the caption
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    bool pressed = false;  // button 1 went down here and is still held
    bool is_default = false;
    int response = 0;  // reported on activation; 0 = none
    Srgb insensitive_fg{140, 140, 140};
    std::function<void()> on_click;
    bool responded = false;
    int last_response = 0;

    GtkButton(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w, int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w), y2(y + h) {}

    // The button's rounded shape, the same radius the drawing uses for a
    // box of this size; a closed rectangle with rounded drawing off.
    bool hit(int x, int y) const {
        return xf::rounded_contains(x, y, x1, y1, x2, y2, xf::radius_for(x2 - x1, y2 - y1, 0));
    }

    // Takes a press of button 1 inside the shape of a visible, sensitive
    // button: it becomes focused and pressed.
    bool on_button_press(int x, int y, unsigned button) {
        if (!visible || !hit(x, y)) return false;
        if (!sensitive || button != 1) return false;
        focused = true;
        pressed = true;
        return true;
    }

    // Ends a press of button 1: the release is consumed whenever this button
    // held the press, and activates only inside the shape. Sensitivity was
    // checked at press time.
    bool on_button_release(int x, int y, unsigned button) {
        if (!pressed || button != 1) return false;
        pressed = false;
        if (!visible) return true;
        if (hit(x, y)) activate();
        return true;
    }

    // Return or space activate a focused, sensitive button; keypad Enter
    // does not. `text` is not used.
    bool on_key(unsigned long keysym, const std::string& /*text*/) {
        if (!focused || !sensitive) return false;
        if (keysym != XK_Return && keysym != XK_space) return false;
        activate();
        return true;
    }

    void activate() {
        if (response != 0) {
            responded = true;
            last_response = response;
        }
        if (on_click) on_click();
    }

    // Left end of a caption tw pixels wide: centred when the free width
    // leaves at least the inset on the left, else at the inset.
    int caption_left(int tw, int inset) const {
        int free = (x2 - x1) - tw;
        return (free >= 0 && (free >> 1) >= inset) ? x1 + (free >> 1) : x1 + inset;
    }

    // Baseline of a caption centred vertically in the box.
    int caption_baseline(const XFontStruct* font) const {
        int twice = (y2 - y1) + font->ascent - font->descent;
        return y1 + (twice >= 0 ? twice / 2 : -((1 - twice) / 2));  // floor
    }

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(sensitive).add(insensitive_fg);
        key.add(pressed).add(is_default).add(text).add(focused);
    }

    // Paints the button into its canvas.
    void draw() {
        if (!visible) return;
        SStyle style = styles->resolve(style_name);
        if (!sensitive) tn_set_text_colour(style, display, screen, insensitive_fg);
        if (pressed) {
            std::swap(style.bg_pixel, style.alt_pixel);
            style.bg = style.alt;
        }
        xf::draw_polished_control(display, canvas(), gc, style, x1, y1, x2, y2);
        if (is_default) draw_outline(style, 1);
        draw_caption(style);
        if (focused) draw_outline(style, 3);
        xf::flush_unless_composing(display, canvas());
    }

private:
    // A rectangle `inset` pixels inside the box in the border colour; sides
    // too small for it shrink to 0 instead of wrapping round.
    void draw_outline(const SStyle& style, int inset) {
        int w = (x2 - x1) - 2 * inset, h = (y2 - y1) - 2 * inset;
        XSetForeground(display, gc, style.border_pixel);
        XDrawRectangle(display, canvas(), gc, x1 + inset, y1 + inset, static_cast<unsigned>(w > 0 ? w : 0),
                       static_cast<unsigned>(h > 0 ? h : 0));
    }

    void draw_caption(const SStyle& style) {
        if (!style.font || text.empty()) return;
        int inset = xf::text_inset(style);
        std::string shown = xf::fit_text(style, text, (x2 - x1) - 2 * inset);
        if (shown.empty()) return;
        XSetFont(display, gc, style.font->fid);
        XSetForeground(display, gc, style.fg_pixel);
        int x = caption_left(xf::text_width_cached(style.font, shown), inset);
        XDrawString(display, canvas(), gc, x, caption_baseline(style.font), shown.data(),
                    static_cast<int>(shown.size()));
    }
};
