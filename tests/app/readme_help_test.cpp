// The README shows the program's usage text as the built binary prints it:
// the first fenced block of its "## Options" section must be, byte for byte,
// what `spikewatch --help` writes on standard output. Edit the usage text and
// this test says which lines of the README to copy.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The text between the first pair of ``` lines after `heading`; empty when
// the README has no such section or block.
std::string first_block_after(const std::string& markdown, const std::string& heading) {
    std::stringstream in(markdown);
    std::string line, block;
    bool in_section = false, in_block = false;
    while (std::getline(in, line)) {
        if (!in_section) {
            in_section = line == heading;
            continue;
        }
        if (!in_block && line.rfind("## ", 0) == 0) return {};  // the next section began
        if (line.rfind("```", 0) == 0) {
            if (in_block) return block;
            in_block = true;
            continue;
        }
        if (in_block) block += line + "\n";
    }
    return {};
}

// The lines of `a` and `b` side by side where they differ, for the failure.
std::string line_diff(const std::string& readme, const std::string& help) {
    std::stringstream r(readme), h(help);
    std::string a, b, out;
    for (int n = 1;; ++n) {
        bool more_a = static_cast<bool>(std::getline(r, a)), more_b = static_cast<bool>(std::getline(h, b));
        if (!more_a && !more_b) return out;
        if (!more_a) a = "(none)";
        if (!more_b) b = "(none)";
        if (a != b) out += "line " + std::to_string(n) + ":\n  README: " + a + "\n  --help: " + b + "\n";
    }
}

TEST(Readme, OptionsBlockIsTheHelpText) {
    const std::string readme = read_file(source_dir() + "/../README.md");
    ASSERT_FALSE(readme.empty()) << "cannot read README.md";
    const std::string block = first_block_after(readme, "## Options");
    ASSERT_FALSE(block.empty()) << "README.md has no fenced block under \"## Options\"";

    std::vector<std::string> argv = {spikewatch_path(), "--help"};
    CommandResult help = run_command(argv, {{"DISPLAY", ""}}, {}, 20s);
    ASSERT_TRUE(help.ok()) << describe(argv, help);
    ASSERT_EQ(help.err, "");
    EXPECT_EQ(block, help.out) << line_diff(block, help.out);
}

// The block finder itself, on the shapes a README edit can take.
TEST(Readme, BlockFinderTakesTheSectionsFirstBlock) {
    struct Case {
        const char* what;
        const char* markdown;
        const char* block;
    } cases[] = {
        {"the first block of the section", "## Options\ntext\n```\na\nb\n```\n```\nc\n```\n", "a\nb\n"},
        {"a block of another section first", "## Other\n```\nx\n```\n## Options\n```\ny\n```\n", "y\n"},
        {"no block before the next section", "## Options\ntext\n## Next\n```\nz\n```\n", ""},
        {"no such section", "## Option\n```\nw\n```\n", ""},
        {"an unclosed block", "## Options\n```\nv\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(first_block_after(c.markdown, "## Options"), c.block) << c.what;
}

}  // namespace
