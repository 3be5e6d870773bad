// spikewatch.exe's resources as Windows reads them: an icon group whose images
// carry, size for size, the pixels of the application's icon painter (the
// window's icon and the Linux package's icon files), and a version resource
// that names the version of the build.
#include "layer_fixture.h"

#include <set>

#include "spikewatch.h"

namespace {

// The program beside the tests' directory (the build tree's top).
std::wstring program_path() {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    for (int up = 0; up < 2; ++up) path = path.substr(0, path.find_last_of(L"\\/"));
    return path + L"\\spikewatch.exe";
}

// A resource's bytes; empty when there is none.
std::string resource(HMODULE module, LPCSTR type, WORD id) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module, found)) : std::string();
}

template <typename T>
T read_at(const std::string& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// How many pixels of one icon image (header, bottom-up B, G, R, A rows)
// differ from the painter's image of that size; -1 when the image is not a
// 32-bit image of that size.
int pixels_unlike_the_painter(const std::string& image, int size) {
    const auto header = read_at<BITMAPINFOHEADER>(image, 0);
    if (header.biSize != sizeof header || header.biWidth != size || header.biHeight != 2 * size ||
        header.biBitCount != 32 || image.size() < sizeof header + size_t(size) * size * 4)
        return -1;
    std::vector<uint32_t> want(size_t(size) * size);
    paint_spikewatch_icon(size, want.data());
    int differ = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            size_t row = size_t(size - 1 - y);
            uint32_t got = read_at<uint32_t>(image, sizeof header + (row * size + x) * 4);
            differ += got != want[size_t(y) * size + x];
        }
    return differ;
}

}  // namespace

WTEST(the_program_carries_the_painted_icon) {
    HMODULE module = LoadLibraryExW(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!WCHECK(module != nullptr, "spikewatch.exe loads as a data file")) return;
    std::string group = resource(module, RT_GROUP_ICON, 1);
    WCHECK(group.size() >= 6, "an icon group 1");
    const unsigned count = read_at<uint16_t>(group, 4);
    WCHECK_EQ(read_at<uint16_t>(group, 2), uint16_t(1), "the group holds icons");
    std::set<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        size_t entry = 6 + 14 * size_t(i);  // width, height, colours, reserved, planes, bits, bytes, id
        int size = read_at<uint8_t>(group, entry);
        if (size == 0) size = 256;
        sizes.insert(size);
        std::string row = std::to_string(size) + " pixels";
        WCHECK_EQ(read_at<uint16_t>(group, entry + 6), uint16_t(32), row + ": 32 bits");
        std::string image = resource(module, RT_ICON, read_at<uint16_t>(group, entry + 12));
        WCHECK_EQ(pixels_unlike_the_painter(image, size), 0, row + ": pixels unlike the painter's");
    }
    WCHECK(sizes == (std::set<int>{16, 32, 48, 64, 256}), "the sizes Windows shows a program at");
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(1));
    WCHECK(icon != nullptr, "Windows makes an icon of it");
    FreeLibrary(module);
}

WTEST(the_program_names_the_version_of_the_build) {
    std::wstring path = program_path();
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!WCHECK(size > 0, "a version resource")) return;
    std::vector<char> info(size);
    WCHECK(GetFileVersionInfoW(path.c_str(), 0, size, info.data()), "read");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    WCHECK(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed, "fixed part");
    if (fixed) {
        unsigned major = 0, minor = 0, patch = 0;
        std::sscanf(SPIKEWATCH_VERSION, "%u.%u.%u", &major, &minor, &patch);
        WCHECK_EQ(fixed->dwSignature, DWORD(0xfeef04bd), "signature");
        WCHECK_EQ(fixed->dwFileVersionMS, DWORD(major << 16 | minor), "file version, major and minor");
        WCHECK_EQ(fixed->dwFileVersionLS, DWORD(patch << 16), "file version, patch");
        WCHECK_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS, "product version");
        WCHECK_EQ(fixed->dwFileType, DWORD(VFT_APP), "an application");
    }
    struct Row {
        const wchar_t* key;
        std::string want;
    } rows[] = {{L"ProductVersion", SPIKEWATCH_VERSION},
                {L"FileVersion", SPIKEWATCH_VERSION},
                {L"ProductName", "spikewatch"},
                {L"OriginalFilename", "spikewatch.exe"}};
    for (const Row& r : rows) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + r.key;
        wchar_t* value = nullptr;
        UINT chars = 0;
        std::string got;
        if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) && value)
            for (const wchar_t* c = value; *c; ++c) got += char(*c);
        char name[32];
        std::snprintf(name, sizeof name, "%ls", r.key);
        WCHECK_EQ(got, r.want, name);
    }
}

WTEST_MAIN()
