#pragma once
// A fresh directory under the system's temporary directory, removed with all
// its content when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating the parent directories.
void writeFile(const std::filesystem::path& path, std::string_view content);
// The file's bytes, or empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Points the process's install directory at a temporary directory for the
// duration of a scope, so the debug log and install files land there.
class InstallDirScope {
public:
    InstallDirScope();
    ~InstallDirScope();
    InstallDirScope(const InstallDirScope&) = delete;
    InstallDirScope& operator=(const InstallDirScope&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }
    // The lines of patcher_debug.txt so far (without line ends).
    std::vector<std::string> debugLog() const;

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// A fixture with its own install directory for each test.
class InstallDirTest : public ::testing::Test {
protected:
    InstallDirScope install_;
};
