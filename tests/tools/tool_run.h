#pragma once
// Runs a built tool with arguments and collects what it prints.

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace tool_test {

struct Tool_run {
    int status;  // exit code, -1 when the tool did not exit normally
    std::string output;  // standard output and standard error together
};

// Arguments are quoted for the shell; none may hold a single quote.
inline Tool_run run_tool(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "'" + program + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    Tool_run run{-1, std::string()};
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tool_test
