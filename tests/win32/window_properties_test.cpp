// Window manager properties under Wine: _NET_WM_ICON becomes the real Win32
// window's small and big icon (read back with WM_GETICON); malformed icon
// data, other properties and the hints calls are accepted and change nothing.
#include "layer_fixture.h"

using fixture::display;

namespace {

// _NET_WM_ICON data: one block (size, size, pixels) per size, each of its
// own colour.
std::vector<unsigned long> icon_data(const std::vector<std::pair<int, unsigned long>>& images) {
    // The blocks lie end to end with nothing between them, so a reader finds the next one only
    // from the size of the last: a single 16-pixel image gives 2 + 16 * 16 = 258 elements.
    std::vector<unsigned long> data;
    for (const auto& [size, argb] : images) {
        data.push_back(unsigned(size));
        data.push_back(unsigned(size));
        data.insert(data.end(), size_t(size) * size, argb);
    }
    return data;
}

// Xlib takes format 32 data as an array of long, which is why the elements are unsigned long.
// `count` is in units of `format`, not bytes, and is separate from data.size() so that a caller
// can announce fewer elements than it holds.
void change(Window w, const char* name, int format, const std::vector<unsigned long>& data, int count) {
    XChangeProperty(display(), w, XInternAtom(display(), name, False), XInternAtom(display(), "CARDINAL", False),
                    format, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()), count);
}

struct IconFacts {
    int size = 0;           // 0: the window has no such icon
    uint32_t corner = 0;    // its top-left pixel as 0x00RRGGBB
};

// Asks the window for its icon, then copies the icon's colour bitmap out as 32-bit pixels. `kind`
// is ICON_SMALL or ICON_BIG. The icon handle still belongs to the window, so it is not destroyed
// here.
IconFacts icon_of(HWND hwnd, WPARAM kind) {
    IconFacts facts;
    HICON icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return facts;
    BITMAP bm = {};
    GetObject(info.hbmColor, sizeof bm, &bm);
    facts.size = bm.bmWidth;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for top-down rows; with a positive one pixels[0] would be the
    // bottom-left pixel.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(size_t(bm.bmWidth) * bm.bmHeight);
    HDC dc = GetDC(nullptr);
    // The mask drops the alpha byte, so an image filled with 0xff112233 reads as 0x112233.
    if (GetDIBits(dc, info.hbmColor, 0, UINT(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS) && !pixels.empty())
        facts.corner = pixels[0] & 0xffffff;
    ReleaseDC(nullptr, dc);
    // GetIconInfo makes new bitmaps that the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return facts;
}

}  // namespace

WTEST(net_wm_icon_sets_the_small_and_big_icon_of_the_system_sizes) {
    HWND hwnd;
    Window w = fixture::window("icon sizes", 100, 80, 0, &hwnd);
    WCHECK(hwnd != nullptr, "window");
    const int small = GetSystemMetrics(SM_CXSMICON), big = GetSystemMetrics(SM_CXICON);
    // The 64-pixel image matches neither system size in the usual 16 and 32 setup; its own colour
    // would show up in the checks if it were picked.
    std::vector<unsigned long> data = icon_data({{small, 0xff112233}, {big, 0xff445566}, {64, 0xff778899}});
    change(w, "_NET_WM_ICON", 32, data, int(data.size()));
    IconFacts s = icon_of(hwnd, ICON_SMALL), b = icon_of(hwnd, ICON_BIG);
    WCHECK_EQ(s.size, small, "small icon size");
    WCHECK_EQ(s.corner, 0x112233u, "small icon colour");
    WCHECK_EQ(b.size, big, "big icon size");
    WCHECK_EQ(b.corner, 0x445566u, "big icon colour");

    // A second icon replaces the first.
    data = icon_data({{small, 0xffaa0000}, {big, 0xff00aa00}});
    change(w, "_NET_WM_ICON", 32, data, int(data.size()));
    WCHECK_EQ(icon_of(hwnd, ICON_SMALL).corner, 0xaa0000u, "small icon replaced");
    WCHECK_EQ(icon_of(hwnd, ICON_BIG).corner, 0x00aa00u, "big icon replaced");
}

WTEST(without_a_matching_size_the_first_image_is_used) {
    HWND hwnd;
    Window w = fixture::window("icon first", 100, 80, 0, &hwnd);
    std::vector<unsigned long> data = icon_data({{48, 0xff123456}});
    change(w, "_NET_WM_ICON", 32, data, int(data.size()));
    // A size of 48 here also shows that the image is used as it is, not scaled to the system's
    // small size.
    WCHECK_EQ(icon_of(hwnd, ICON_SMALL).size, 48, "small from the only image");
    WCHECK_EQ(icon_of(hwnd, ICON_BIG).corner, 0x123456u, "big from the only image");
}

WTEST(malformed_icons_and_other_properties_set_no_icon) {
    const std::vector<unsigned long> square = icon_data({{16, 0xff112233}});
    std::vector<unsigned long> tall = square;
    // All 256 pixels stay in the data, more than the 16 * 8 = 128 now announced, so the shape is
    // the only thing wrong.
    tall[1] = 8;  // 16 wide, 8 high
    struct Row {
        const char* name;
        const char* property;
        int format;
        std::vector<unsigned long> data;
        // Passed to the call in place of data.size(): "pixels cut short" announces 257 of its 258
        // elements.
        int count;
    } rows[] = {
        {"pixels cut short", "_NET_WM_ICON", 32, square, int(square.size()) - 1},
        {"not square", "_NET_WM_ICON", 32, tall, int(tall.size())},
        {"no pixels at all", "_NET_WM_ICON", 32, {}, 0},
        {"format 8", "_NET_WM_ICON", 8, square, int(square.size())},
        {"another property", "_NET_WM_NAME", 32, square, int(square.size())},
    };
    int n = 0;
    for (const Row& row : rows) {
        HWND hwnd;
        std::string title = "icon malformed " + std::to_string(n++);
        // A new window for each row keeps an icon set by one row from showing in the next, and the
        // numbered title lets the lookup by title find the right window.
        Window w = fixture::window(title.c_str(), 60, 40, 0, &hwnd);
        std::vector<unsigned long> data = row.data;
        // An empty vector's data() may be null; one dummy element gives a real pointer while the
        // count stays 0.
        if (data.empty()) data.push_back(0);
        change(w, row.property, row.format, data, row.count);
        WCHECK(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) == 0, row.name);
        WCHECK(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) == 0, row.name);
    }
}

WTEST(hints_calls_are_accepted_also_for_unknown_windows) {
    HWND hwnd;
    Window w = fixture::window("hints", 100, 80, 0, &hwnd);
    char name[] = "spikewatch", cls[] = "Spikewatch";
    XClassHint hint = {name, cls};
    XSizeHints size = {};
    size.flags = USPosition | USSize;
    // The real window goes first, then two ids that this test never created; all must give the
    // same result.
    for (Window target : {w, Window(0), Window(9999)}) {
        std::string row = "window " + std::to_string(target);
        WCHECK_EQ(XSetClassHint(display(), target, &hint), 1, row);
        XSetWMNormalHints(display(), target, &size);
        std::vector<unsigned long> data = icon_data({{16, 0xff112233}});
        WCHECK_EQ(XChangeProperty(display(), target, XInternAtom(display(), "_NET_WM_ICON", False),
                                  XInternAtom(display(), "CARDINAL", False), 32, PropModeReplace,
                                  reinterpret_cast<const unsigned char*>(data.data()), int(data.size())),
                  1, row);
    }
    RECT r;
    // GetWindowRect fails on a destroyed window, so success means the calls for the other ids left
    // this one alive.
    WCHECK(GetWindowRect(hwnd, &r), "the window is still there");
}

WTEST_MAIN()
