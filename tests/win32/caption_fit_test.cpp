// Under Wine, whose fonts are not the X server's: the main window's captions
// beside the entries are drawn whole, as on X (the fixed font keeps the X
// cell), and keep every pixel of their text inside their own boxes, with and
// without the card look, so that the entries drawn next to them never cover
// any of it.
#include "layer_fixture.h"

#include <algorithm>

#include "draw/design.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "framework/themes.h"
#include "spikewatch.h"
#include "widgets/gtk_label.h"

namespace {

constexpr int kWidth = 400, kHeight = 600;

struct Caption {
    const char* text;
    int x, y, w, h;  // as the main window places it; the entry begins at x + w
};
const Caption kCaptions[] = {{"Threshold%:", 20, 545, 85, 34}, {"Top:", 175, 545, 45, 34}};

// Makes `theme` (null: none) the look, as start-up does.
void use_look(const char* theme) {
    g_theme = theme ? find_theme(theme) : nullptr;
    tn_theme_active_ref() = g_theme;
    xf::design_ref() = xf::Design();
    if (g_theme) tn_apply_design(g_theme);
}

}  // namespace

WTEST(captions_stay_inside_their_boxes) {
    Display* dpy = fixture::display();
    int screen = DefaultScreen(dpy);
    for (const char* theme : {static_cast<const char*>(nullptr), "github-dark", "github-light", "nord"}) {
        use_look(theme);
        uint32_t bg = g_theme ? uint32_t(g_theme->bg.r) << 16 | uint32_t(g_theme->bg.g) << 8 | g_theme->bg.b
                              : 0xffffffu;
        Pixmap canvas = fixture::canvas(kWidth, kHeight, bg);
        GC gc = XCreateGC(dpy, canvas, 0, nullptr);
        SStyle_Manager styles{{}, dpy, canvas, screen, gc, 0};
        register_styles(styles);
        for (const Caption& c : kCaptions) {
            std::string row = std::string(theme ? theme : "no theme") + ", \"" + c.text + "\"";
            GtkLabel label(dpy, screen, canvas, gc, &styles, c.x, c.y, c.w, c.h);
            label.text = c.text;
            label.draw();
            std::vector<uint32_t> px = fixture::pixels(canvas, kWidth, kHeight);
            int ink = 0, outside = 0, left = kWidth, right = -1;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    if ((px[size_t(y) * kWidth + x] & 0xffffff) == bg) continue;
                    ++ink;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h) ++outside;
                }
            std::printf("%s: text %d pixels wide in a %d-pixel box, drawn as \"%s\" over x %d..%d\n", row.c_str(),
                        xf::text_width_cached(styles.resolve("").font, c.text), c.w,
                        label.fit_line(styles.resolve(""), c.text).text.c_str(), left, right);
            WCHECK(ink > 20, row + ": the caption is drawn");
            WCHECK_EQ(label.fit_line(styles.resolve(""), c.text).text, std::string(c.text),
                      row + ": the caption is drawn whole");
            WCHECK_EQ(outside, 0, row + ": text pixels outside the caption's box");
            XSetForeground(dpy, gc, bg);
            XFillRectangle(dpy, canvas, gc, 0, 0, kWidth, kHeight);
        }
        XFreeGC(dpy, gc);
        XFreePixmap(dpy, canvas);
    }
    use_look(nullptr);
}

WTEST_MAIN()
