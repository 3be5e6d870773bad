// Every theme end to end: the real binary with --screenshot writes a PNG of
// its window whose background is the theme's (white without a theme), with
// real content on it, exits 0 and reports no X error.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/themes.h"
#include "harness.h"
#include "image_util.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

struct Look {
    std::string name;
    const TnTheme* theme;  // null: no theme
    friend void PrintTo(const Look& l, std::ostream* os) { *os << l.name; }
};

std::vector<Look> looks() {
    std::vector<Look> out{{"no_theme", nullptr}};
    for (const TnTheme& t : kTnThemes) {
        std::string name = t.id;
        for (char& c : name) c = c == '-' ? '_' : c;
        out.push_back({name, &t});
    }
    return out;
}

class ThemeScreenshot : public ::testing::TestWithParam<Look> {};

TEST_P(ThemeScreenshot, ShowsTheThemesBackgroundAndContent) {
    const Look& look = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    std::string shot = dir.file("shot.png");
    std::vector<std::string> argv{spikewatch_path(), "--screenshot", shot};
    if (look.theme) argv.insert(argv.end(), {"--theme", look.theme->id});
    Process app;
    Env env = x.env();
    env.push_back({"TANSY_THEME", ""});
    ASSERT_TRUE(app.start(argv, env));
    auto status = app.wait_exit(30s);
    ASSERT_TRUE(status) << look.name;
    std::string err = app.stderr_text();
    EXPECT_TRUE(status->exited && status->code == 0) << look.name << ": " << err;
    EXPECT_EQ(err, "screenshot written to " + shot + "\n") << look.name;

    RgbImage img;
    std::string error;
    ASSERT_TRUE(decode_png(shot, img, error)) << look.name << ": " << error;
    ASSERT_EQ(img.width, 960);
    ASSERT_EQ(img.height, 680);
    // The bottom-right corner is never drawn on: it shows the background.
    size_t corner = (static_cast<size_t>(img.height - 2) * img.width + (img.width - 2)) * 3;
    uint32_t bg = look.theme ? (look.theme->bg.r << 16 | look.theme->bg.g << 8 | look.theme->bg.b) : 0xffffff;
    uint32_t got = img.rgb[corner] << 16 | img.rgb[corner + 1] << 8 | img.rgb[corner + 2];
    EXPECT_EQ(got, bg) << look.name;
    // Not a solid image: several colours, and widgets over a good part of it.
    std::set<uint32_t> colours;
    size_t drawn = 0;
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
        uint32_t c = img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2];
        colours.insert(c);
        drawn += c != bg;
    }
    EXPECT_GE(colours.size(), 4u) << look.name;
    EXPECT_GT(drawn, img.rgb.size() / 3 / 20) << look.name << ": under 5 % of the window is drawn on";
}

INSTANTIATE_TEST_SUITE_P(EveryTheme, ThemeScreenshot, ::testing::ValuesIn(looks()),
                         [](const ::testing::TestParamInfo<Look>& i) { return i.param.name; });

}  // namespace
