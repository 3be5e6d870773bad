// Fuzzes the graph's arithmetic without a display: the input fills a box
// size, the view and range fields and one series of any kind; then the value
// range, tick walk, axis width, label step, item and value positions, zoom,
// keys, dragging and the hover read-out must end, stay in range and raise no
// sanitizer report (float-to-int conversions included).

#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "widgets/x_graph.h"

namespace {

// Reads the input front to back; zeros once it is used up.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T>
    T take() {
        T v{};
        size_t n = size < sizeof v ? size : sizeof v;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

void fill_graph(XGraph& g, Reader& in) {
    g.x2 = g.x1 + in.take<uint16_t>() % 2000;
    g.y2 = g.y1 + in.take<uint16_t>() % 2000;
    g.view_start = in.take<double>();
    g.view_span = in.take<double>();
    g.auto_range = in.take<uint8_t>() & 1;
    g.y_min = in.take<double>();
    g.y_max = in.take<double>();
    XGraph::Series s;
    s.kind = in.take<uint8_t>() % 3;
    size_t n = in.take<uint8_t>();
    for (size_t i = 0; i < n && in.size > 0; ++i) {
        if (s.kind == 0) {
            s.values.push_back(in.take<double>());
        } else {
            XGraphBar b{in.take<double>(), in.take<double>(), in.take<double>(), in.take<double>()};
            s.bars.push_back(b);
        }
    }
    g.series = {s};
    g.labels.resize(in.take<uint8_t>(), "l");
}

void check_axis(XGraph& g) {
    XGraph::Range r = g.value_range();
    std::vector<double> ticks = XGraph::ticks(r);
    check(ticks.size() <= size_t(XGraph::kMaxTicks));
    for (size_t i = 1; i < ticks.size(); ++i) check(ticks[i] > ticks[i - 1]);
    g.axis_w = g.axis_width_for(ticks, nullptr);
    check(g.axis_w >= g.min_axis_w);
    check(g.label_stride(nullptr) >= 1);
    for (double t : ticks) {
        int y = g.value_y(t, r);
        check(y >= -30000 && y <= 30000);
        check(!XGraph::fmt(t).empty());
    }
    for (int i = g.first_item(); i < g.end_item() && i < g.first_item() + 4; ++i) {
        int x = g.item_x(i);
        check(x >= -30000 && x <= 30000);
    }
    g.hover = true;
    g.hover_x = g.x1 + g.axis_w + 3;
    g.hover_y = g.y1 + 10;
    (void)g.hover_text(r);
}

void check_view(XGraph& g, Reader& in) {
    g.focused = true;
    for (KeySym key : {XK_Right, XK_Left, XK_plus, XK_minus}) g.on_key(key);
    g.zoom_at(in.take<double>(), in.take<double>());
    if (g.item_count() >= 1 && !std::isnan(g.view_span)) check(g.view_span >= 5.0);
    g.on_button_press(g.x1 + 1 + in.take<uint8_t>(), g.y1 + 1, 1);
    g.on_motion(in.take<int16_t>(), 0);
    g.on_button_release(0, 0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    XGraph g(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
    fill_graph(g, in);
    check_axis(g);
    check_view(g, in);
    check_axis(g);
    return 0;
}
