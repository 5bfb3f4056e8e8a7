/*
 * Gives a test a folder of its own, made by the constructor and deleted by the destructor, with
 * helpers that write, read and look up files by a path relative to it. The only state an object
 * holds is the folder's path, so the files themselves are what one call passes to the next. Paths
 * taken from it are good only while the object lives.
 */
#pragma once
// A fresh directory under the system temp folder, removed with everything in it.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <unistd.h>

class TempDir {
public:
    TempDir() {
        // Shared by all objects of the process: the counter separates them, the process id
        // separates test programs running side by side.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("update_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                 std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, under the other's feet.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(std::string_view relative, std::string_view content) const {
        const std::filesystem::path file = path_ / std::string(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::string read(std::string_view relative) const {
        // A file that can't be opened reads as "", just like an empty one; exists() tells them
        // apart.
        std::ifstream in(path_ / std::string(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(std::string_view relative) const {
        return std::filesystem::exists(path_ / std::string(relative));
    }

private:
    std::filesystem::path path_;
};
