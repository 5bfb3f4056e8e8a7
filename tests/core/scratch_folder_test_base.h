#pragma once
// A test with a folder of its own below the system's temporary folder, made
// afresh for each test and removed after it (the core tests link no test
// support library).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class ScratchFolderTest : public testing::Test {
protected:
    explicit ScratchFolderTest(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {}

    void SetUp() override {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `bytes` to `name` in the folder; its path.
    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return dir_ / name;
    }

    const std::filesystem::path dir_;
};
