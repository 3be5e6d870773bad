// Under Wine, spikewatch's main window over the example data: a whole frame
// and a partial frame each reach the screen with one present (one copy of
// the back buffer to the window's DC), and the screen then shows the frame.
#include "layer_fixture.h"

#include "draw/style_manager.h"
#include "spikewatch.h"
#include "tn_win32.h"

namespace {

const char kTitle[] = "spikewatch frame presents";

// The main window as the program opens it, named for this test, mapped and
// filled with the example data.
HWND show_main_window() {
    MainWindowVariant variant;
    variant.show = MainWindowVariant::kMapped;
    variant.title = kTitle;
    if (!build_main_window(fixture::display(), variant).window) return nullptr;
    HWND hwnd = fixture::hwnd_of_title(kTitle);
    do_example();  // a burst table and a full graph
    return hwnd;
}

unsigned screen_pixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return unsigned((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
}

}  // namespace

WTEST(whole_and_partial_frames_are_presented_once) {
    HWND hwnd = show_main_window();
    WCHECK(hwnd != nullptr, "the main window");
    draw_all();  // the first frame also makes the back buffer
    XSync(g_display, True);
    struct Row {
        const char* name;
        std::vector<XRectangle> parts;
    } rows[] = {
        {"whole frame", {}},
        {"partial frame of two parts", {{20, 20, 200, 40}, {500, 300, 120, 80}}},
    };
    for (const Row& r : rows) {
        unsigned long before = tn_win32_present_count();
        compose_frame(r.parts);
        WCHECK_EQ(tn_win32_present_count() - before, 1ul, r.name);
        const int probes[][2] = {{30, 30}, {550, 340}, {480, 600}, {900, 100}};
        for (const auto& p : probes)
            WCHECK_EQ(screen_pixel(hwnd, p[0], p[1]), fixture::pixel_at(g_window, p[0], p[1]),
                      std::string(r.name) + ": the screen shows the frame at " + std::to_string(p[0]) + "," +
                          std::to_string(p[1]));
    }
}

WTEST_MAIN()
