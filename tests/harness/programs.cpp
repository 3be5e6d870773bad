// Where the programs under test were built. Compiled only into the harness's
// program part, whose users depend on those programs being built first.

#include "harness.h"

namespace harness {

std::string spikewatch_path() { return SPIKEWATCH_BIN; }
std::string tool_path(const std::string& name) { return std::string(TEST_TOOLS_DIR) + "/" + name; }

}  // namespace harness
