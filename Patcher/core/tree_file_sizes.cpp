/*
 * Splits a path at its last slash and keeps one Folder between calls, so a run of names from the
 * same folder reuses it.
 */
#include "core/tree_file_sizes.h"

#include <utility>

#include "core/tree_file_size_folder.h"

TreeFileSizes::TreeFileSizes(std::filesystem::path root) : root_(std::move(root)) {}

TreeFileSizes::~TreeFileSizes() = default;

TreeFileSize TreeFileSizes::sizeOf(std::string_view relativePath) {
    const std::size_t slash = relativePath.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    // The null test is needed for a first file in the root: its folder is empty and equals the
    // initial folderName_.
    if (!folder_ || folder != folderName_) {
        folder_.reset();  // closed before the next one opens
        folderName_.assign(folder);
        folder_ = std::make_unique<Folder>(root_, folder);
    }
    return folder_->sizeOf(name);
}
