#pragma once
// Runs the built store_inspect tool on a file and collects what it prints.

#include <string>

#include "tool_run.h"

namespace store_inspect_test {

using tool_test::Tool_run;

inline Tool_run inspect(const std::string& file) { return tool_test::run_tool(STORE_INSPECT_PATH, {file}); }

}  // namespace store_inspect_test
