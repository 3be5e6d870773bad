// XGraph, the chart widget: a value axis with grid lines, item labels, series
// drawn as polylines, open/close ticks or candles, a legend and a hover
// read-out, with zooming and panning by keys, the wheel and dragging.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>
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

// One price-style item: the four values of a bar.
struct XGraphBar {
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
};

// A stretch of items shaded behind the series: items first..last, both
// included (a burst's samples, say).
struct XGraphBand {
    int first = 0;
    int last = 0;
};

class XGraph {
public:
    struct Series {
        std::string name;                // legend text
        Srgb color{0, 100, 200};         // line colour and legend swatch
        int kind = 0;                    // 0 polyline, 1 open/close ticks, else candles
        std::vector<double> values;      // kind 0: one value per item
        std::vector<XGraphBar> bars;     // other kinds: one bar per item
        Srgb up{0, 150, 0};              // bar colour when close >= open
        Srgb down{200, 30, 30};          // bar colour when close < open
    };

    // The plot area, right of the value axis and above the item labels.
    struct Plot {
        int x, y, w, h;
    };

    // The value range of one draw, with the distance between grid lines.
    struct Range {
        double ymin, ymax, step;
        double span() const { return ymax - ymin; }
    };

    // The common widget fields, shared by every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x1, y1, x2, y2;
    std::string class_name = "XGraph";
    std::string text = "Graph";
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
    // Where draw() paints: the frame being composed for the window, else the
    // window itself.
    Drawable canvas() const { return xf::canvas_of(window); }

    std::vector<Series> series;
    std::vector<std::string> labels;  // label of item i; later items get none
    // The name of every item (its time, say) for the hover read-out, also
    // where the axis shows no label; an item beyond it is named by `labels`.
    std::vector<std::string> item_names;
    double view_start = 0.0;          // first visible item position
    double view_span = 0.0;           // visible items; 0 or less: all
    bool auto_range = true;           // false: y_min..y_max
    double y_min = 0.0;
    double y_max = 1.0;
    int min_axis_w = 56;
    int axis_w = 56;    // set by every draw; item_w() and panning read it
    int bottom_h = 20;  // room under the plot for the item labels
    int shadow_room = -1;  // pixels free below the box for the card's shadow; negative: no limit
    bool dragging = false;
    int drag_x = 0;
    double drag_view = 0.0;
    bool hover = false;  // the pointer is over the window; cleared when it leaves
    int hover_x = 0;
    int hover_y = 0;
    Srgb bg;    // background of the box and of the read-out
    Srgb grid;  // horizontal grid lines
    Srgb axis;  // axes, plot outline, crosshair, read-out box
    Srgb focus_ring;  // the ring inside the box while the graph has the focus
    std::function<void(double, double)> on_view_change;  // (start, visible count)
    // The hover read-out's text for item i, when set: a read-out of the data
    // (the item's time and value, say) instead of the pointer's place and
    // every series' value. An empty text shows no box.
    std::function<std::string(int)> describe_item;
    // Two presses of button 1 this close in time (milliseconds) and place
    // (pixels) are a double-click, which shows the whole history.
    static constexpr unsigned long kDoubleClickMs = 400;
    static constexpr int kDoubleClickSlop = 4;
    unsigned long last_press_time = 0;  // 0: no press to pair with
    int last_press_x = 0, last_press_y = 0;
    // The plot corner the last draw put the legend in (0 top left, 1 top
    // right, 2 bottom left, 3 bottom right); kept while it is as good as any.
    int legend_corner = 0;

    // Bands shaded behind the grid and the series, and the one shaded
    // stronger (-1: none). Their colours: the theme's selection faintly and
    // strongly over its background, else light greys.
    std::vector<XGraphBand> bands;
    int selected_band = -1;
    Srgb band = band_colour(kBandShade);
    Srgb band_selected = band_colour(kSelectedBandShade);

    // The tick walk stops after this many values whatever the numbers say.
    static constexpr int kMaxTicks = 64;
    // Texts keep this many pixels from the panel's edges.
    static constexpr int kTextMargin = 4;

    XGraph(Display* dpy, int scr, Window win, GC g, SStyle_Manager* registry, int x, int y, int w,
           int h)
        : display(dpy), screen(scr), window(win), gc(g), styles(registry), x1(x), y1(y), x2(x + w),
          y2(y + h),
          bg(tn_widget_theme_colour(&TnTheme::bg, Srgb{255, 255, 255})),
          grid(tn_widget_theme_colour(&TnTheme::border, Srgb{225, 225, 225})),
          axis(tn_widget_theme_colour(&TnTheme::muted, Srgb{150, 150, 150})),
          focus_ring(tn_widget_theme_colour(&TnTheme::accent, Srgb{60, 120, 200})) {
        fill_demo();
    }

    // ---- geometry -------------------------------------------------------

    int item_count() const {
        size_t n = 0;
        for (const Series& s : series) n = std::max({n, s.values.size(), s.bars.size()});
        return static_cast<int>(n);
    }

    double visible_count() const {
        double n = item_count();
        return view_span <= 0 ? n : std::min(n, view_span);
    }

    Plot plot() const { return {x1 + axis_w, y1 + 6, (x2 - x1) - axis_w - 8, (y2 - y1) - bottom_h - 12}; }

    double item_w() const {
        double v = visible_count();
        double pw = plot().w;
        return v > 0 ? pw / v : pw;
    }

    // First and one-past-last item index of the view.
    int first_item() const { return to_index(std::floor(view_start)); }
    int end_item() const { return to_index(std::ceil(view_start + visible_count())); }

    int item_x(int i) const { return to_coord(plot().x + std::trunc((i - view_start + 0.5) * item_w())); }

    int value_y(double v, const Range& r) const {
        Plot p = plot();
        return to_coord(p.y + std::trunc(p.h * ((r.ymax - v) / r.span())));
    }

    // Row of a series value. A value on the scale, its edges included, lies
    // on a row inside the plot outline: the outline's own rows (100 % and 0 % of
    // the scale, and values within a pixel of them) would hide it. Values off
    // the scale keep their place outside, where the clip cuts them.
    int series_y(double v, const Range& r) const {
        int y = value_y(v, r);
        if (!(r.span() > 0) || !(v >= r.ymin && v <= r.ymax)) return y;
        Plot p = plot();
        return std::clamp(y, p.y + 1, std::max(p.y + 1, p.y + p.h - 1));
    }

    // True when item i's centre lies within the plot outline, edges included:
    // only such items get an axis tick and label.
    bool item_in_plot(int i) const {
        Plot p = plot();
        int x = item_x(i);
        return x >= p.x && x <= p.x + p.w;
    }

    // Name of item i for the read-out: item_names, else labels; empty when
    // neither has one.
    std::string item_name(int i) const {
        if (i < 0) return std::string();
        size_t k = static_cast<size_t>(i);
        if (k < item_names.size()) return item_names[k];
        return k < labels.size() ? labels[k] : std::string();
    }

    // ---- value axis -----------------------------------------------------

    // Range of the values visible now (auto_range) or the fixed range. A
    // flat set of values (one value, or all alike to a millionth) gets a
    // span of a tenth of the value, at least 1, on either side, so that the
    // grid lines have distinct labels and the values sit in the middle.
    Range value_range() const {
        if (!auto_range) return {y_min, y_max, nice_step(y_min, y_max)};
        double lo = 1e300, hi = -1e300;
        for (const Series& s : series) widen_range(s, lo, hi);
        if (lo > hi) return {0.0, 1.0, 0.2};
        double pad = (hi - lo) * 0.06 + 1e-9;
        double size = std::max({1.0, std::fabs(lo), std::fabs(hi)});
        if (hi - lo < size * 1e-6) pad = std::max(std::fabs(lo / 2 + hi / 2) * 0.1, 1.0);
        return {lo - pad, hi + pad, nice_step(lo - pad, hi + pad)};
    }

    // A 1-2-5 step giving about six grid lines; 0 when the range is empty,
    // reversed or not finite (then there are no grid lines).
    static double nice_step(double ymin, double ymax) {
        double raw = (ymax - ymin) / 6;
        if (!(raw > 0) || !std::isfinite(raw)) return 0.0;
        double p = std::pow(10.0, std::floor(std::log10(raw)));
        double q = raw / p;
        if (q < 1.5) return p;
        if (q < 3.5) return 2 * p;
        if (q < 7.5) return 5 * p;
        return 10 * p;
    }

    // Multiples of the step inside the range, lowest first. The walk ends
    // when a step no longer changes the value (a step far below the values'
    // precision) and after kMaxTicks values at most.
    static std::vector<double> ticks(const Range& r) {
        std::vector<double> out;
        if (!(r.step > 0) || !std::isfinite(r.step) || !std::isfinite(r.ymin)) return out;
        for (double t = std::ceil(r.ymin / r.step) * r.step; t <= r.ymax; t += r.step) {
            if (!out.empty() && t <= out.back()) break;
            out.push_back(t);
            if (static_cast<int>(out.size()) == kMaxTicks) break;
        }
        return out;
    }

    // Width of the value axis that fits the widest tick text, at most a
    // third of the box (but never below min_axis_w).
    int axis_width_for(const std::vector<double>& tick_values, XFontStruct* font) const {
        int widest = 0;
        for (double t : tick_values) widest = std::max(widest, text_w(font, fmt(t)));
        int wanted = std::max(min_axis_w, tick_values.empty() ? 14 : widest + 14);
        int third = (x2 - x1) / 3;
        return third < wanted ? std::max(min_axis_w, third) : wanted;
    }

    // Pixels kept free between two item labels.
    static constexpr int kLabelGap = 16;

    // True when labels `items` items apart, none wider than `widest` pixels,
    // leave the gap between them at the current zoom.
    bool labels_fit(double items, int widest) const { return items * item_w() >= widest + kLabelGap; }

    // Every how many labels one is drawn: 1 when the labels, at their closest,
    // leave room for the widest of them; else the smallest count that does.
    // It depends on all labels, not on the visible ones, so panning and new
    // items keep the same labels on their items.
    int label_stride(XFontStruct* font) const {
        int widest = 0, closest = 0, last = -1;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i].empty()) continue;
            widest = std::max(widest, text_w(font, labels[i]));
            int at = static_cast<int>(i);
            if (last >= 0 && (closest == 0 || at - last < closest)) closest = at - last;
            last = at;
        }
        if (closest == 0) return 1;
        for (int stride = 1; stride < static_cast<int>(labels.size()); ++stride)
            if (labels_fit(double(stride) * closest, widest)) return stride;
        return std::max(1, static_cast<int>(labels.size()));
    }

    // Value text: two decimals without trailing zeros (80, 0.5, 12.34).
    static std::string fmt(double v) {
        char small[64];
        int len = std::snprintf(small, sizeof small, "%.2f", v);
        std::string s;
        if (len < static_cast<int>(sizeof small)) {
            s = small;
        } else {
            s.resize(static_cast<size_t>(len) + 1);
            std::snprintf(&s[0], s.size(), "%.2f", v);
            s.resize(static_cast<size_t>(len));
        }
        if (s.find('.') == std::string::npos) return s;
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }

    // ---- view window ----------------------------------------------------

    // Rescales the view by `factor` around the point `anchor` (fraction of
    // the visible width); the view keeps at least five items.
    void zoom_at(double factor, double anchor) {
        double n = item_count();
        if (n < 1) return;
        double cur = visible_count();
        double span = std::max(std::min(factor * cur, n), 5.0);
        double start = view_start + anchor * cur - anchor * span;
        start = std::max(std::min(start, n - span), 0.0);
        view_start = start;
        view_span = span;
        if (on_view_change) on_view_change(start, visible_count());
    }

    void fire_view_change() {
        if (on_view_change) on_view_change(view_start, visible_count());
    }

    // ---- a view that stays where the user put it --------------------------
    // The owner replaces the items as data comes and goes; these keep the
    // user's zoom and pan across that.

    // The whole history: every item, also those still to come.
    void show_all() {
        view_start = 0;
        view_span = 0;
        fire_view_change();
    }

    // True when the view shows the newest item at its right edge (the whole
    // history always does): such a view follows new items.
    bool view_at_end() const {
        if (view_span <= 0) return true;
        return view_start + visible_count() >= item_count() - 1e-6;
    }

    // After the items were replaced: `followed` is view_at_end() from
    // before, `dropped` the number of items that left at the front (the
    // rest moved that far to the left; negative: that many came in front).
    // A following view keeps its span and moves its right edge to the
    // newest item; any other view stays on the same items, as far as they
    // are still there. The whole history stays the whole history.
    void keep_view(bool followed, double dropped) {
        if (view_span <= 0) return;
        double n = item_count();
        double start = followed ? n - view_span : view_start - dropped;
        view_start = std::max(0.0, std::min(start, n - visible_count()));
    }

    // ---- bands ----------------------------------------------------------

    // How far a band's colour goes from the background towards the theme's
    // selection colour; the plain greys.
    static constexpr double kBandShade = 0.22, kSelectedBandShade = 0.5;
    static constexpr Srgb kPlainBand{236, 236, 236}, kPlainSelectedBand{208, 208, 208};

    // A band's colour at the construction-time theme: `shade` of the way
    // from its background to its selection colour; plain, the light greys.
    static Srgb band_colour(double shade) {
        const TnTheme* theme = tn_theme_active_ref();
        if (!theme) return shade >= kSelectedBandShade ? kPlainSelectedBand : kPlainBand;
        return tn_mix(tn_srgb(theme->bg), tn_srgb(theme->selection), shade);
    }

    // The columns band `b` covers at the current view, [left, right): from
    // the left edge of its first item's column to the right edge of its
    // last one's, cut to the inside of the plot outline. False when none of
    // it is visible.
    bool band_span(const XGraphBand& b, int& left, int& right) const {
        Plot p = plot();
        double v = visible_count() > 0 ? visible_count() : 1.0;
        auto edge = [&](double item) { return to_coord(p.x + std::trunc((item - view_start) * p.w / v)); };
        left = std::max(edge(b.first), p.x + 1);
        right = std::min(edge(b.last + 1.0), p.x + p.w);
        return b.last >= b.first && right > left;
    }

    // Moves a zoomed view (view_span > 0) the least so that items
    // first..last are in it, all of them when they fit; a view of every item
    // already shows them. Reports a change through on_view_change.
    void bring_into_view(int first, int last) {
        double n = item_count(), v = visible_count();
        if (view_span <= 0 || v >= n || last < first) return;
        double start = view_start;
        if (last + 1 - first > v || first < start) start = first;
        else if (last + 1 > start + v) start = last + 1 - v;
        start = std::clamp(start, 0.0, std::max(n - v, 0.0));
        if (start == view_start) return;
        view_start = start;
        fire_view_change();
    }

    template <class Key>
    void add_band_look(Key& key) const {
        key.add(selected_band).add(band).add(band_selected).add(bands.size());
        for (const XGraphBand& b : bands) key.add(b.first).add(b.last);
    }

    // ---- input ----------------------------------------------------------

    // +/= zoom in, - zoom out, r/R/Home show all, Left/Right pan by a tenth.
    bool on_key(KeySym keysym) {
        if (!focused || !sensitive) return false;
        double n = item_count(), v = visible_count();
        switch (keysym) {
            case XK_plus: case XK_equal: zoom_at(0.8, 0.5); return true;
            case XK_minus: zoom_at(1.25, 0.5); return true;
            case XK_r: case XK_R: case XK_Home: show_all(); return true;
            case XK_Left: view_start = std::max(view_start - 0.1 * v, 0.0); break;
            case XK_Right: view_start = std::min(view_start + 0.1 * v, std::max(n - v, 0.0)); break;
            default: return false;
        }
        fire_view_change();
        return true;
    }

    // Wheel up/down zoom around the pointer; button 1 starts a pan drag,
    // and a second press of it soon after the first, at the same place
    // (`time` is the event's server time in milliseconds; 0 never pairs),
    // shows the whole history instead.
    bool on_button_press(int x, int y, unsigned button, unsigned long time = 0) {
        if (!visible || !contains(x, y) || !sensitive) return false;
        focused = true;
        int pw = plot().w;
        double anchor = pw <= 0 ? 0.0 : std::clamp(double(x - x1 - axis_w) / pw, 0.0, 1.0);
        switch (button) {
            case 4: zoom_at(0.8, anchor); return true;
            case 5: zoom_at(1.25, anchor); return true;
            case 1:
                if (is_double_click(x, y, time)) {
                    last_press_time = 0;
                    dragging = false;
                    show_all();
                    return true;
                }
                last_press_time = time;
                last_press_x = x;
                last_press_y = y;
                dragging = true; drag_x = x; drag_view = view_start; return true;
            default: return false;
        }
    }

    bool is_double_click(int x, int y, unsigned long time) const {
        return time != 0 && last_press_time != 0 && time >= last_press_time &&
               time - last_press_time <= kDoubleClickMs && std::abs(x - last_press_x) <= kDoubleClickSlop &&
               std::abs(y - last_press_y) <= kDoubleClickSlop;
    }

    // Records the hover position; pans while dragging, the content following
    // the pointer.
    void on_motion(int x, int y) {
        hover = true;
        hover_x = x;
        hover_y = y;
        if (!dragging) return;
        double n = item_count(), v = visible_count(), pw = plot().w;
        double iw = v > 0 ? pw / v : pw;
        if (iw <= 0) return;  // no plot width to pan over
        double m = n - v;
        view_start = m <= 0 ? 0.0 : std::clamp(drag_view + (drag_x - x) / iw, 0.0, m);
        fire_view_change();
    }

    // The pointer left the window: no crosshair or read-out until it is
    // back. A drag in progress goes on; its motion still arrives.
    void on_leave() { hover = false; }

    bool on_button_release(int /*x*/, int /*y*/, unsigned button) {
        if (button != 1 || !dragging) return false;
        dragging = false;
        return true;
    }

    bool contains(int x, int y) const {
        return xf::rounded_contains(x, y, x1, y1, x2, y2, xf::radius_for(x2 - x1, y2 - y1, 0));
    }

    // ---- hover read-out -------------------------------------------------

    // True when the pointer is over the plot, edges included.
    bool hover_in_plot() const {
        Plot p = plot();
        return hover && p.x <= hover_x && hover_x <= p.x + p.w && p.y <= hover_y && hover_y <= p.y + p.h;
    }

    // Item under the hover position; -1 when there is no plot width.
    int hover_index() const {
        double iw = item_w();
        if (!(iw > 0)) return -1;
        return to_index(std::floor((hover_x - plot().x) / iw + view_start));
    }

    // The read-out: describe_item of the hovered item when set; else
    // "name  v=value" followed by each series' values at the hovered item.
    std::string hover_text(const Range& r) const {
        int idx = hover_index();
        if (describe_item) return idx >= 0 && idx < item_count() ? describe_item(idx) : std::string();
        std::string out = item_name(idx);
        out += "  v=" + fmt(r.ymax - r.span() * (double(hover_y - (y1 + 6)) / plot().h));
        for (const Series& s : series) {
            if (s.kind == 0 && idx >= 0 && idx < static_cast<int>(s.values.size())) {
                out += "  " + s.name + " " + fmt(s.values[size_t(idx)]);
            } else if (s.kind != 0 && idx >= 0 && idx < static_cast<int>(s.bars.size())) {
                const XGraphBar& b = s.bars[size_t(idx)];
                out += "  O " + fmt(b.open) + " H " + fmt(b.high) + " L " + fmt(b.low) + " C " + fmt(b.close);
            }
        }
        return out;
    }

    // The rectangles the crosshair and read-out cover while the pointer is
    // over the plot (with a margin for wide lines); none otherwise. A frame
    // that changes only the hover composes these again.
    std::vector<XRectangle> hover_marks() const {
        if (!hover_in_plot()) return {};
        Plot p = plot();
        XRectangle box = readout_box(styles->resolve(style_name), value_range());
        auto rect = [](long x, long y, long w, long h) {
            return XRectangle{static_cast<short>(std::clamp(x, -30000L, 30000L)),
                              static_cast<short>(std::clamp(y, -30000L, 30000L)),
                              static_cast<unsigned short>(std::clamp(w, 0L, 30000L)),
                              static_cast<unsigned short>(std::clamp(h, 0L, 30000L))};
        };
        std::vector<XRectangle> marks = {rect(hover_x - 2, p.y - 2, 5, p.h + 5), rect(p.x - 2, hover_y - 2, p.w + 5, 5)};
        if (box.width > 0) marks.push_back(rect(box.x - 2, box.y - 2, box.width + 5, box.height + 5));
        return marks;
    }

    // The colours the plot's background is painted in: `bg`, or with the
    // card look the ends of the card's gradient (a white graph showing the
    // style's background, as draw_shell does).
    std::vector<Srgb> plot_backgrounds() const {
        Srgb base = low_bytes(bg);
        if (!xf::rounded_enabled()) return {base};
        SStyle style = styles->resolve(style_name);
        if (style.has_rgb && base == Srgb{255, 255, 255}) base = style.bg;
        return {base, xf::lightened(base), xf::darkened(base)};
    }

    // A series colour that stands out from the plot's background at the
    // non-text contrast: `wanted` where it does, else moved the least way
    // there (tn_contrasting).
    Srgb line_colour(Srgb wanted) const {
        std::vector<Srgb> under = plot_backgrounds();
        return tn_contrasting(under.data(), static_cast<int>(under.size()), wanted);
    }

    // ---- legend and read-out placement -----------------------------------

    // True when rectangles a and b (outlines included: one more pixel right
    // and below) share a pixel.
    static bool overlap(const XRectangle& a, const XRectangle& b) {
        return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
    }

    // The drawn points of the view near the rectangle `box`: each item's
    // point of a polyline (with the 2-pixel line's reach) and each bar's
    // wick, from the high to the low. Counted, not drawn.
    int points_under(const XRectangle& box, const Range& r) const {
        XRectangle reach{static_cast<short>(box.x - 2), static_cast<short>(box.y - 2),
                        static_cast<unsigned short>(box.width + 4), static_cast<unsigned short>(box.height + 4)};
        int count = 0;
        int i0 = std::max(first_item(), 0), i1 = end_item();
        for (const Series& s : series) {
            int end = std::min(i1, static_cast<int>(s.kind == 0 ? s.values.size() : s.bars.size()));
            for (int i = i0; i < end; ++i) {
                XRectangle mark = point_mark(s, i, r, 0);
                count += overlap(mark, reach) ? 1 : 0;
            }
        }
        return count;
    }

    // Where item i of series s is drawn, grown by `margin` on every side: its
    // point (a polyline) or its wick (bars).
    XRectangle point_mark(const Series& s, int i, const Range& r, int margin) const {
        int x = item_x(i), top, bottom;
        if (s.kind == 0) {
            top = bottom = series_y(s.values[size_t(i)], r);
        } else {
            top = series_y(s.bars[size_t(i)].high, r);
            bottom = series_y(s.bars[size_t(i)].low, r);
        }
        return {static_cast<short>(to_coord(x - margin)), static_cast<short>(to_coord(top - margin)),
                clamp_size16(2 * margin), clamp_size16(bottom - top + 2 * margin)};
    }

    // The legend's box: one 16-pixel row per series, wide enough for the
    // widest row, in the corner of the plot over the fewest points of the
    // view, so that it keeps clear of the data where a corner is free: the
    // corner it was last drawn in while that one is among the fewest (so it
    // does not jump about as samples come), else the first of top left, top
    // right, bottom left, bottom right with the fewest.
    XRectangle legend_box(const SStyle& style, const Range& r) const { return legend_box_at(style, r, nullptr); }

    // The same, telling which corner (0..3) it is in.
    XRectangle legend_box_at(const SStyle& style, const Range& r, int* corner_out) const {
        Plot p = plot();
        int ascent = style.font ? style.font->ascent : 10, descent = style.font ? style.font->descent : 2;
        int widest = 0;
        for (const Series& s : series) widest = std::max(widest, text_w(style.font, legend_text(s)));
        int w = 28 + widest + 4, h = ascent + 16 * (static_cast<int>(series.size()) - 1) + descent + 6;
        int top = y1 + 22 - ascent - 3, left = p.x + 4;
        int right = p.x + p.w - 4 - w, bottom = p.y + p.h - 4 - h;
        const int corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        XRectangle boxes[4];
        int counts[4], best = 0;
        for (int k = 0; k < 4; ++k) {
            boxes[k] = {static_cast<short>(to_coord(corners[k][0])), static_cast<short>(to_coord(corners[k][1])),
                        clamp_size16(w), clamp_size16(h)};
            counts[k] = points_under(boxes[k], r);
            if (counts[k] < counts[best]) best = k;
        }
        int kept = std::clamp(legend_corner, 0, 3);
        if (counts[kept] == counts[best]) best = kept;
        if (corner_out) *corner_out = best;
        return boxes[best];
    }

    // The read-out's box inside the plot, 16 pixels high, beside the
    // pointer: right of it at the top, else left of it at the top, else the
    // same two at the bottom: the first that covers neither the legend nor
    // the hovered points, else the first that keeps off the points. Zero
    // size without a text. Its outline covers one more pixel right and
    // below.
    XRectangle readout_box(const SStyle& style, const Range& r) const {
        std::string shown = hover_text(r);
        if (shown.empty()) return {};
        Plot p = plot();
        int w = text_w(style.font, shown) + 8, h = 16;
        int right_of = std::min(hover_x + 12, p.x + p.w - w - 2), left_of = std::max(p.x + 2, hover_x - 12 - w);
        int top = y1 + 12, bottom = p.y + p.h - h - 3;
        const int places[4][2] = {{right_of, top}, {left_of, top}, {right_of, bottom}, {left_of, bottom}};
        XRectangle legend = series.empty() ? XRectangle{} : legend_box(style, r);
        std::vector<XRectangle> points = hovered_points(r);
        auto clear_of_points = [&](const XRectangle& box) {
            for (const XRectangle& m : points)
                if (overlap(box, m)) return false;
            return true;
        };
        XRectangle first_clear{};
        bool have_clear = false;
        for (const auto& place : places) {
            XRectangle box{static_cast<short>(to_coord(place[0])), static_cast<short>(to_coord(place[1])),
                           clamp_size16(w), clamp_size16(h)};
            if (!clear_of_points(box)) continue;
            if (series.empty() || !overlap(box, legend)) return box;
            if (!have_clear) first_clear = box;
            have_clear = true;
        }
        if (have_clear) return first_clear;
        return {static_cast<short>(to_coord(places[0][0])), static_cast<short>(to_coord(places[0][1])),
                clamp_size16(w), clamp_size16(h)};
    }

    // The points of the hovered item, a few pixels round each.
    std::vector<XRectangle> hovered_points(const Range& r) const {
        std::vector<XRectangle> out;
        int idx = hover_index();
        for (const Series& s : series) {
            int n = static_cast<int>(s.kind == 0 ? s.values.size() : s.bars.size());
            if (idx >= 0 && idx < n) out.push_back(point_mark(s, idx, r, 4));
        }
        return out;
    }

    // Width of a UTF-8 text as the font draws it.
    static int text_w(XFontStruct* font, const std::string& s) {
        return xf::text_width_cached(font, xf::font_text(font, s));
    }

    // Legend text of a series: its name and its latest value.
    static std::string legend_text(const Series& s) {
        if (s.kind == 0 && !s.values.empty()) return s.name + " " + fmt(s.values.back());
        if (s.kind != 0 && !s.bars.empty()) return s.name + " " + fmt(s.bars.back().close);
        return s.name;
    }

    // ---- drawing --------------------------------------------------------

    // Everything draw() reads, beside it so that a field it starts reading
    // is listed too: fed to `key` (anything with add() for numbers, flags,
    // texts and colours), by which a redraw cache tells a changed look.
    // The hover (hover, hover_x, hover_y) is left out: hover_marks() gives
    // the rectangles a change of it composes again.
    template <class Key>
    void add_look(Key& key) const {
        key.add(visible).add(x1).add(y1).add(x2).add(y2).add(style_name).add(bg).add(grid).add(axis);
        key.add(shadow_room).add(min_axis_w).add(bottom_h).add(view_start).add(view_span).add(auto_range);
        key.add(y_min).add(y_max).add(focused).add(focus_ring).add(labels.size());
        add_band_look(key);
        for (const std::string& label : labels) key.add(label);
        key.add(item_names.size());
        for (const std::string& name : item_names) key.add(name);
        key.add(series.size());
        for (const Series& s : series) {
            key.add(s.name).add(s.color).add(s.kind).add(s.up).add(s.down).add(s.values.size()).add(s.bars.size());
            for (double v : s.values) key.add(v);
            for (const XGraphBar& b : s.bars) key.add(b.open).add(b.high).add(b.low).add(b.close);
        }
    }

    void draw() {
        if (!visible) return;
        SStyle style = styles->resolve(style_name);
        unsigned long bg_px = pixel(bg), grid_px = pixel(grid), axis_px = pixel(axis);
        XSetForeground(display, gc, bg_px);
        xf::draw_shell(display, canvas(), gc, style, low_bytes(bg), true, 1.0, x1, y1, x2, y2, true, shadow_room);
        Range r = value_range();
        std::vector<double> tick_values = ticks(r);
        axis_w = axis_width_for(tick_values, style.font);
        draw_bands();
        draw_grid(style, r, tick_values, grid_px);
        // The legend goes under the series: it never hides a point.
        draw_legend(style, r, bg_px, grid_px);
        clip_to_plot();
        for (const Series& s : series) draw_series(s, r);
        xf::clip_end(display, gc);
        draw_item_axis(style, axis_px);
        Plot p = plot();
        XSetForeground(display, gc, axis_px);
        XDrawRectangle(display, canvas(), gc, p.x, p.y, clamp_size(p.w), clamp_size(p.h));
        if (hover_in_plot()) draw_hover(style, r, bg_px, axis_px);
        if (focused) draw_focus_ring(xf::shell_rounded_flag());
        XSetForeground(display, gc, style.border_pixel);
        if (xf::shell_rounded_flag()) {
            xf::shell_rounded_flag() = false;  // the card carries its own border
        } else {
            XDrawRectangle(display, canvas(), gc, x1, y1, clamp_size(x2 - x1), clamp_size(y2 - y1));
        }
        xf::flush_unless_composing(display, canvas());
    }

private:
    static Srgb low_bytes(Srgb c) { return {c.r & 255, c.g & 255, c.b & 255}; }

    // Every band over the whole height inside the plot outline, the
    // selected one in its stronger colour, under the grid and the series.
    void draw_bands() {
        if (bands.empty()) return;
        Plot p = plot();
        unsigned long band_px = pixel(band), selected_px = pixel(band_selected);
        clip_to_plot();
        for (size_t i = 0; i < bands.size(); ++i) {
            int left = 0, right = 0;
            if (!band_span(bands[i], left, right)) continue;
            XSetForeground(display, gc, static_cast<int>(i) == selected_band ? selected_px : band_px);
            XFillRectangle(display, canvas(), gc, left, p.y + 1, clamp_size(right - left), clamp_size(p.h - 1));
        }
        xf::clip_end(display, gc);
    }

    // Colours are allocated on the registry's display and screen.
    unsigned long pixel(Srgb c) const { return xf::alloc_color_cached(styles->display, styles->screen, c); }

    // Pixel coordinates travel as 16-bit values; far-off points (a value
    // outside a fixed range, a deep zoom) are pinned inside that range
    // instead of wrapping around, and a NaN lands on 0.
    static int to_coord(double v) {
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::trunc(std::clamp(v, -30000.0, 30000.0)));
    }
    static int to_index(double v) {
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::clamp(v, -1e9, 1e9));
    }
    static unsigned clamp_size(int v) { return static_cast<unsigned>(std::max(v, 0)); }

    void widen_range(const Series& s, double& lo, double& hi) const {
        int i0 = std::max(first_item(), 0), i1 = end_item();
        if (s.kind == 0) {
            int end = std::min(i1, static_cast<int>(s.values.size()));
            for (int i = i0; i < end; ++i) {
                lo = std::min(lo, s.values[size_t(i)]);
                hi = std::max(hi, s.values[size_t(i)]);
            }
            return;
        }
        int end = std::min(i1, static_cast<int>(s.bars.size()));
        for (int i = i0; i < end; ++i) {
            lo = std::min(lo, s.bars[size_t(i)].low);
            hi = std::max(hi, s.bars[size_t(i)].high);
        }
    }

    // Line width, and the cap style (butt unless asked otherwise).
    void set_line_width(int width, int cap_style = CapButt) {
        XGCValues v;
        v.line_width = width;
        v.cap_style = cap_style;
        XChangeGC(display, gc, GCLineWidth | GCCapStyle, &v);
    }

    void set_line_style(int line_style) {
        XGCValues v;
        v.line_style = line_style;
        XChangeGC(display, gc, GCLineStyle, &v);
    }

    // Draws `s` at (x, y) in the style's font and text colour; nothing
    // without a font or text.
    void draw_text(const SStyle& style, int x, int y, const std::string& s) {
        if (!style.font || s.empty()) return;
        std::string drawn = xf::font_text(style.font, s);
        XSetFont(display, gc, style.font->fid);
        XSetForeground(display, gc, style.fg_pixel);
        XDrawString(display, canvas(), gc, x, y, drawn.data(), static_cast<int>(drawn.size()));
    }

    // Grid lines and their value labels. A label is moved down as far as it
    // takes to keep its text inside the panel (the top tick lies on the
    // plot's upper edge, 6 pixels below the panel's).
    void draw_grid(const SStyle& style, const Range& r, const std::vector<double>& tick_values,
                   unsigned long grid_px) {
        Plot p = plot();
        int ascent = style.font ? style.font->ascent : 0;
        for (double t : tick_values) {
            int y = value_y(t, r);
            XSetForeground(display, gc, grid_px);
            XDrawLine(display, canvas(), gc, p.x, y, p.x + p.w, y);
            std::string label = fmt(t);
            int baseline = std::max(y + 4, y1 + kTextMargin + ascent);
            draw_text(style, p.x - text_w(style.font, label) - 6, baseline, label);
        }
    }

    // Series are drawn through a clip to the inside of the plot outline, so a
    // zoomed or panned view, a value off the fixed range or a wide line's
    // join never reaches the labels, the legend or the panel's border.
    void clip_to_plot() {
        Plot p = plot();
        XRectangle inside{static_cast<short>(to_coord(p.x + 1)), static_cast<short>(to_coord(p.y + 1)),
                          static_cast<unsigned short>(std::clamp(p.w - 1, 0, 30000)),
                          static_cast<unsigned short>(std::clamp(p.h - 1, 0, 30000))};
        xf::clip_begin(display, gc, inside);
    }

    void draw_series(const Series& s, const Range& r) {
        unsigned long color_px = pixel(s.color), up_px = pixel(s.up), down_px = pixel(s.down);
        int i0 = std::max(first_item(), 0), i1 = end_item();
        if (s.kind == 0) {
            // One item more on either side, where the data has one, carries
            // the line on to the plot's edge; the clip ends it there.
            std::vector<XPoint> points;
            int from = std::max(i0 - 1, 0), end = std::min(i1 + 1, static_cast<int>(s.values.size()));
            for (int i = from; i < end; ++i) {
                points.push_back({static_cast<short>(item_x(i)), static_cast<short>(series_y(s.values[size_t(i)], r))});
            }
            XSetForeground(display, gc, color_px);
            if (points.size() == 1) {
                // A line needs two points; one value shows as a dot.
                XFillRectangle(display, canvas(), gc, points[0].x - 2, points[0].y - 2, 4, 4);
                return;
            }
            if (points.empty()) return;
            // Projecting caps carry the line over its first and last item's
            // own column, so that column shows the value too.
            set_line_width(2, CapProjecting);
            XDrawLines(display, canvas(), gc, points.data(), static_cast<int>(points.size()), CoordModeOrigin);
            set_line_width(1);
            return;
        }
        int end = std::min(i1, static_cast<int>(s.bars.size()));
        for (int i = i0; i < end; ++i) {
            const XGraphBar& b = s.bars[size_t(i)];
            XSetForeground(display, gc, b.close >= b.open ? up_px : down_px);
            draw_bar(s.kind, item_x(i), b, r);
        }
    }

    // One bar at x: the high-low wick, then open/close ticks (kind 1) or a
    // candle body (other kinds).
    void draw_bar(int kind, int x, const XGraphBar& b, const Range& r) {
        XDrawLine(display, canvas(), gc, x, series_y(b.high, r), x, series_y(b.low, r));
        if (kind == 1) {
            int tl = std::max(1, to_coord(item_w() * 0.35));
            XDrawLine(display, canvas(), gc, x - tl, series_y(b.open, r), x, series_y(b.open, r));
            XDrawLine(display, canvas(), gc, x, series_y(b.close, r), x + tl, series_y(b.close, r));
            return;
        }
        int bw = std::max(1, to_coord(item_w() * 0.6));
        int top = series_y(std::max(b.open, b.close), r);
        int bottom = series_y(std::min(b.open, b.close), r);
        XFillRectangle(display, canvas(), gc, x - bw / 2, top, clamp_size(bw), clamp_size(std::max(1, bottom - top)));
    }

    // Bottom axis line, and a tick and the label under each item inside the
    // plot that has a label (every label_stride()-th of them when they would
    // crowd). A label is centred on its item, but kept right of the value
    // labels and inside the panel; one that would then touch the label before
    // it is left out.
    void draw_item_axis(const SStyle& style, unsigned long axis_px) {
        Plot p = plot();
        int base = p.y + p.h;
        XSetForeground(display, gc, axis_px);
        XDrawLine(display, canvas(), gc, p.x, base, p.x + p.w, base);
        int stride = label_stride(style.font), i1 = std::min(end_item(), static_cast<int>(labels.size()));
        int ordinal = 0, drawn_right = std::numeric_limits<int>::min();
        for (int i = 0; i < i1; ++i) {
            const std::string& label = labels[size_t(i)];
            if (label.empty()) continue;
            bool shown = ordinal++ % stride == 0;
            if (!shown || i < first_item() || !item_in_plot(i)) continue;
            int x = item_x(i), w = text_w(style.font, label);
            int left = std::max(std::min(x - w / 2, x2 - kTextMargin - w), p.x - 4);
            if (left < drawn_right + kLabelGap / 2) continue;
            XSetForeground(display, gc, axis_px);
            XDrawLine(display, canvas(), gc, x, base, x, base + 4);
            draw_text(style, left, base + 16, label);
            drawn_right = left + w;
        }
    }

    // One legend row per series on a box of the background colour framed
    // like a grid line, so that grid lines never cross its text. It is drawn
    // before the series, which therefore always show over it, in the plot's
    // corner where it lies over the fewest points (see legend_box).
    void draw_legend(const SStyle& style, const Range& r, unsigned long bg_px, unsigned long grid_px) {
        if (series.empty()) return;
        XRectangle box = legend_box_at(style, r, &legend_corner);
        int ascent = style.font ? style.font->ascent : 10;
        int left = box.x, top = box.y;
        XSetForeground(display, gc, bg_px);
        XFillRectangle(display, canvas(), gc, left, top, box.width, box.height);
        XSetForeground(display, gc, grid_px);
        XDrawRectangle(display, canvas(), gc, left, top, box.width, box.height);
        int y = top + 3 + ascent;
        for (const Series& s : series) {
            XSetForeground(display, gc, pixel(s.color));
            set_line_width(2);
            XDrawLine(display, canvas(), gc, left + 4, y - 4, left + 22, y - 4);
            set_line_width(1);
            draw_text(style, left + 28, y, legend_text(s));
            y += 16;
        }
    }

    // The focus mark: two 1-pixel outlines in the focus colour just inside
    // the box (inside its border), rounded like the card when it is one.
    void draw_focus_ring(bool card) {
        XSetForeground(display, gc, pixel(focus_ring));
        set_line_width(1);
        int radius = card ? std::max(0, xf::radius_for(x2 - x1, y2 - y1, 0) - 1) : 0;
        for (int inset = 1; inset <= 2; ++inset)
            draw_outline(x1 + inset, y1 + inset, x2 - inset, y2 - inset, std::max(0, radius - inset + 1));
    }

    // A 1-pixel outline of the corners (a1, b1)-(a2, b2), inclusive, with
    // quarter arcs of radius r at the corners.
    void draw_outline(int a1, int b1, int a2, int b2, int r) {
        if (a2 - a1 < 2 * r || b2 - b1 < 2 * r || a2 <= a1 || b2 <= b1) return;
        if (r == 0) {
            XDrawRectangle(display, canvas(), gc, a1, b1, clamp_size(a2 - a1), clamp_size(b2 - b1));
            return;
        }
        Drawable d = canvas();
        XDrawLine(display, d, gc, a1 + r, b1, a2 - r, b1);
        XDrawLine(display, d, gc, a1 + r, b2, a2 - r, b2);
        XDrawLine(display, d, gc, a1, b1 + r, a1, b2 - r);
        XDrawLine(display, d, gc, a2, b1 + r, a2, b2 - r);
        const int q = 90 * 64;
        unsigned side = clamp_size(2 * r);
        XDrawArc(display, d, gc, a1, b1, side, side, q, q);
        XDrawArc(display, d, gc, a2 - 2 * r, b1, side, side, 0, q);
        XDrawArc(display, d, gc, a2 - 2 * r, b2 - 2 * r, side, side, 3 * q, q);
        XDrawArc(display, d, gc, a1, b2 - 2 * r, side, side, 2 * q, q);
    }

    // Dashed crosshair through the pointer and the read-out box.
    void draw_hover(const SStyle& style, const Range& r, unsigned long bg_px, unsigned long axis_px) {
        Plot p = plot();
        set_line_style(LineOnOffDash);
        XSetForeground(display, gc, axis_px);
        XDrawLine(display, canvas(), gc, hover_x, p.y, hover_x, p.y + p.h);
        XDrawLine(display, canvas(), gc, p.x, hover_y, p.x + p.w, hover_y);
        set_line_style(LineSolid);
        XRectangle box = readout_box(style, r);
        if (box.width == 0) return;
        XSetForeground(display, gc, bg_px);
        XFillRectangle(display, canvas(), gc, box.x, box.y, box.width, box.height);
        XSetForeground(display, gc, axis_px);
        XDrawRectangle(display, canvas(), gc, box.x, box.y, box.width, box.height);
        draw_text(style, box.x + 4, box.y + 12, hover_text(r));
    }

    static unsigned short clamp_size16(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 30000)); }

    // The classic C library generator, so the demo looks the same everywhere.
    struct DemoRandom {
        uint32_t s = 12345;
        double next() {
            s = s * 1103515245u + 12345u;
            return ((s >> 16) & 0x7fff) / 32767.0;
        }
    };

    // 48 random-walk bars, their 5-item moving average and half-hour labels.
    void fill_demo() {
        DemoRandom rnd;
        Series bars_series, average;
        bars_series.name = "DEMO";
        bars_series.color = {60, 60, 60};
        bars_series.kind = 2;
        average.name = "MA(5)";
        average.color = {230, 126, 34};
        double close = 100.0;
        for (int i = 0; i < 48; ++i) {
            XGraphBar b;
            b.open = close;
            b.close = close + (rnd.next() - 0.46) * 4;
            b.high = std::max(b.open, b.close) + rnd.next() * 1.2;
            b.low = std::min(b.open, b.close) - rnd.next() * 1.2;
            close = b.close;
            bars_series.bars.push_back(b);
            int from = std::max(0, i - 4);
            double sum = 0;
            for (int k = from; k <= i; ++k) sum += bars_series.bars[size_t(k)].close;
            average.values.push_back(sum / (i - from + 1));
            labels.push_back(clock_label(570 + 30 * i));
        }
        series = {bars_series, average};
    }

    // "H:MM" for a minute count; hours run past 24.
    static std::string clock_label(int minutes) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d:%02d", minutes / 60, minutes % 60);
        return buf;
    }
};
