// Shared by the widget logic tests: a registry without styles (so widgets
// measure 8 pixels per byte and need no X server) and a guard that restores
// the design parameters, the active theme and TANSY_ROUNDED after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw/design.h"
#include "draw/style_manager.h"
#include "framework/themes.h"

class WidgetLogic : public ::testing::Test {
protected:
    void SetUp() override {
        saved_design_ = xf::design_ref();
        saved_theme_ = tn_theme_active_ref();
        const char* r = std::getenv("TANSY_ROUNDED");
        had_rounded_ = r != nullptr;
        if (r) saved_rounded_ = r;
        unsetenv("TANSY_ROUNDED");
    }
    void TearDown() override {
        xf::design_ref() = saved_design_;
        tn_theme_active_ref() = saved_theme_;
        if (had_rounded_) {
            setenv("TANSY_ROUNDED", saved_rounded_.c_str(), 1);
        } else {
            unsetenv("TANSY_ROUNDED");
        }
    }

    // The polished look of a theme, as start-up applies it.
    void use_theme(const char* id) {
        tn_theme_active_ref() = find_theme(id);
        tn_apply_design(tn_theme_active_ref());
    }

    SStyle_Manager registry_{};  // no styles: no font, 8 px per byte

private:
    xf::Design saved_design_;
    const TnTheme* saved_theme_ = nullptr;
    bool had_rounded_ = false;
    std::string saved_rounded_;
};
