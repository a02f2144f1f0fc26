#pragma once
// A temporary folder for one test: made empty on construction, removed with
// everything in it on destruction, so a failing test leaves nothing behind.

#include <cstddef>
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;

    // POSIX path of the folder, without a trailing slash.
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string file(const std::string& name) const;
    // Writes a file below the folder (creating parent folders) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Number of file descriptors the process has open, to show that nothing leaks one.
std::size_t open_descriptor_count();

}  // namespace testing_support
