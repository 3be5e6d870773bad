// Shared by the widget logic tests: a registry without styles (so widgets
// measure 8 pixels per byte and need no X server) and the look guard, which
// restores the design parameters, the active theme and TANSY_ROUNDED after
// each test.
#pragma once

#include <gtest/gtest.h>

#include "draw/style_manager.h"
#include "look_scope.h"

class WidgetLogic : public ::testing::Test {
protected:
    // The polished look of a theme, as start-up applies it.
    void use_theme(const char* id) { harness::use_theme(id); }

    SStyle_Manager registry_{};  // no styles: no font, 8 px per byte

private:
    harness::LookScope look_;
};
