// The look is process-wide state: the design record (card look, shadow,
// radii), the active theme and the TANSY_ROUNDED switch. A test that changes
// any of them holds a LookScope, which puts all three back as they were when
// it ends, on every path. plain_look() and use_theme() set the look a case
// starts from.
#pragma once

#include <cstdlib>
#include <string>

#include "draw/design.h"
#include "framework/themes.h"

namespace harness {

// The look before any theme: the initial design record and no active theme.
inline void plain_look() {
    xf::design_ref() = xf::Design();
    tn_theme_active_ref() = nullptr;
}

// The polished look of a theme, as start-up applies it with --theme.
inline void use_theme(const char* id) {
    tn_theme_active_ref() = find_theme(id);
    tn_apply_design(tn_theme_active_ref());
}

// Saves the look; with `unset_rounded`, TANSY_ROUNDED is unset for its life.
class LookScope {
public:
    explicit LookScope(bool unset_rounded = true)
        : design_(xf::design_ref()), theme_(tn_theme_active_ref()) {
        const char* r = std::getenv("TANSY_ROUNDED");
        had_rounded_ = r != nullptr;
        if (r) rounded_ = r;
        if (unset_rounded) unsetenv("TANSY_ROUNDED");
    }
    LookScope(const LookScope&) = delete;
    LookScope& operator=(const LookScope&) = delete;
    ~LookScope() {
        xf::design_ref() = design_;
        tn_theme_active_ref() = theme_;
        if (had_rounded_)
            setenv("TANSY_ROUNDED", rounded_.c_str(), 1);
        else
            unsetenv("TANSY_ROUNDED");
    }

private:
    xf::Design design_;
    const TnTheme* theme_;
    bool had_rounded_ = false;
    std::string rounded_;
};

// A theme's look for the life of the object (inside a LookScope).
class ThemeScope {
public:
    explicit ThemeScope(const char* id) { use_theme(id); }

private:
    LookScope saved_;
};

}  // namespace harness
