#pragma once
// Runs the built store_inspect tool on a file and collects what it prints.

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace store_inspect_test {

struct Tool_run {
    int status;          // exit code, -1 when the tool did not exit normally
    std::string output;  // standard output and standard error together
};

inline Tool_run inspect(const std::string& file) {
    const std::string command = std::string(STORE_INSPECT_PATH) + " '" + file + "' 2>&1";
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

}  // namespace store_inspect_test
