#pragma once
// What a platform provides to TreeFileSizes (core/tree_file_sizes.h).

#include <filesystem>
#include <string_view>

#include "core/tree_file_sizes.h"

class TreeFileSizes::Folder {
public:
    // `relative` is empty for the root itself.
    Folder(const std::filesystem::path& root, std::string_view relative);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The size of the regular file `name` directly in this folder.
    TreeFileSize sizeOf(std::string_view name);

private:
    struct State;
    std::unique_ptr<State> state_;
};
