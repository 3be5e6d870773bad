// A small self-contained test runner for the Windows-side tests (GoogleTest
// is not packaged for mingw): WTEST registers a case, WCHECK/WCHECK_EQ record
// failures naming the case and the table row; main prints "N passed, N failed".
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wtest {

struct Case {
    const char* name;
    std::function<void()> body;
};

inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

struct State {
    const char* current = "";
    int failures_in_case = 0;
};

inline State& state() {
    static State s;
    return s;
}

struct Registrar {
    Registrar(const char* name, std::function<void()> body) { cases().push_back(Case{name, std::move(body)}); }
};

template <typename T>
std::string show(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string show(const std::string& value) { return "\"" + value + "\""; }
inline std::string show(const char* value) { return value ? "\"" + std::string(value) + "\"" : "(null)"; }

inline void fail(const std::string& row, const std::string& what, const char* file, int line) {
    state().failures_in_case++;
    std::printf("FAIL %s%s%s: %s (%s:%d)\n", state().current, row.empty() ? "" : " [", row.empty() ? "" : (row + "]").c_str(),
                what.c_str(), file, line);
    std::fflush(stdout);
}

template <typename A, typename B>
bool check_eq(const A& a, const B& b, const char* expr_a, const char* expr_b, const std::string& row,
              const char* file, int line) {
    if (a == b) return true;
    fail(row, std::string(expr_a) + " == " + expr_b + ": got " + show(a) + ", want " + show(b), file, line);
    return false;
}

// Runs every case whose name contains argv[1] (all without an argument).
inline int run_all(int argc, char** argv) {
    int passed = 0, failed = 0;
    for (const Case& c : cases()) {
        if (argc > 1 && !std::strstr(c.name, argv[1])) continue;
        state().current = c.name;
        state().failures_in_case = 0;
        c.body();
        if (state().failures_in_case == 0) {
            ++passed;
            std::printf("ok   %s\n", c.name);
        } else {
            ++failed;
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace wtest

#define WTEST_CAT2(a, b) a##b
#define WTEST_CAT(a, b) WTEST_CAT2(a, b)
#define WTEST(name)                                                          \
    static void name();                                                      \
    static wtest::Registrar WTEST_CAT(name, _registrar)(#name, name);        \
    static void name()

// Both take the name of the table row (or "") that the failure line shows.
#define WCHECK(cond, row) \
    ((cond) ? true : (wtest::fail((row), "expected " #cond, __FILE__, __LINE__), false))
#define WCHECK_EQ(a, b, row) wtest::check_eq((a), (b), #a, #b, (row), __FILE__, __LINE__)

#define WTEST_MAIN() \
    int main(int argc, char** argv) { return wtest::run_all(argc, argv); }
