// Shared by the widget drawing tests: a pixmap surface (pixel_surface.h)
// cleared to a fence colour for each test, a style registry with the
// monitor's font, and the look saved and put back around each test. A test
// that ends with X errors fails.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "draw/design.h"
#include "draw/resources.h"
#include "draw/style_manager.h"
#include "look_scope.h"
#include "pixel_surface.h"

namespace drawtest {

using harness::Box;
using harness::same;
using harness::str;

// Colour of row k (of h rows) of a card whose gradient is based on `base`:
// lightened at the top, darkened at the bottom.
inline Srgb card_row(Srgb base, int k, int h) {
    Srgb top = xf::lightened(base), bottom = xf::darkened(base);
    double t = static_cast<double>(k) / (h - 1);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return Srgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}

constexpr Srgb kFence{255, 0, 255};  // a colour no widget here draws
constexpr Srgb kBg{230, 230, 230}, kAlt{90, 160, 90}, kBorder{10, 40, 120}, kFg{0, 0, 0};
constexpr int kWidth = 320, kHeight = 160;

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface_.emplace(kWidth, kHeight);
        ASSERT_TRUE(surface_->ok()) << "no X server";
        dpy_ = surface_->display();
        ASSERT_EQ(DefaultDepth(dpy_, DefaultScreen(dpy_)), 24);
        screen_ = surface_->screen();
        pix_ = surface_->drawable();
        gc_ = surface_->gc();
        clear();
        registry_.display = dpy_;
        registry_.window = pix_;
        registry_.screen = screen_;
        registry_.gc = gc_;
    }

    void TearDown() override {
        if (!surface_ || !surface_->ok()) return;
        const std::vector<std::string> errors = surface_->errors();
        EXPECT_TRUE(errors.empty()) << "X errors: " << (errors.empty() ? "" : errors[0]);
        surface_.reset();
    }

    // The monitor's style font; the colours are the test's own.
    void add_style(int radius = 6, Srgb bg = kBg, Srgb alt = kAlt, Srgb border = kBorder, Srgb fg = kFg) {
        registry_.add_style_ex("default", bg, alt, border, fg, radius, 1, "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(registry_.styles.size(), 1u);
        ASSERT_NE(registry_.styles[0].font, nullptr);
    }

    // The card look, as start-up applies a theme.
    void use_theme(const char* id) { harness::use_theme(id); }

    // A case's starting point: the plain look, or a theme's; the one style;
    // the fence.
    void reset(const char* theme) {
        harness::plain_look();
        if (theme) use_theme(theme);
        registry_.styles.clear();
        add_style();
        clear();
    }

    void clear(Srgb c = kFence) {
        XSetForeground(dpy_, gc_, xf::alloc_color_cached(dpy_, screen_, c));
        XFillRectangle(dpy_, pix_, gc_, 0, 0, kWidth, kHeight);
    }

    // Reads the whole pixmap back; call after drawing.
    void grab() { ASSERT_FALSE(surface_->grab().empty()); }

    Srgb at(int x, int y) const { return harness::srgb(surface_->grabbed().at(x, y)); }

    // Pixels of colour c inside the box.
    int count(Srgb c, Box b) const { return surface_->grabbed().count(harness::rgb(c), b); }

    // Pixels of colour c outside the box.
    int count_outside(Srgb c, Box b) const { return surface_->grabbed().count_outside(harness::rgb(c), b); }

    // The smallest box holding every pixel of colour c; empty when none.
    Box bounds(Srgb c) const { return surface_->grabbed().bounds(harness::rgb(c)); }

    Display* dpy_ = nullptr;
    int screen_ = 0;
    Pixmap pix_ = 0;
    GC gc_ = nullptr;
    SStyle_Manager registry_{};

private:
    harness::LookScope look_;
    std::optional<harness::PixelSurface> surface_;
};

}  // namespace drawtest
