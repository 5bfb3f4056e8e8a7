#pragma once
// A fresh directory under the system's temporary directory, removed with all
// its content when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/patcher_context.h"
#include "net/http_session.h"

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

// A temporary install directory and the context of a patcher working there,
// so the debug log and install files land in it.
class TestInstallDir {
public:
    const std::filesystem::path& dir() const { return dir_.path(); }
    // A context for this directory talking to `baseUrl`.
    PatcherContext context(std::string baseUrl = defaultBaseUrl()) const;
    // Session options that log to this directory's patcher_debug.txt.
    HttpSessionOptions sessionOptions(HttpSessionOptions base = {}) const;
    // The lines of patcher_debug.txt so far (without line ends).
    std::vector<std::string> debugLog() const;

private:
    TempDir dir_;
};

// A fixture with its own install directory for each test.
class InstallDirTest : public ::testing::Test {
protected:
    TestInstallDir install_;
};
