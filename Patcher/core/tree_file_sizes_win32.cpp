#include <exception>

#include "core/regular_file_size.h"
#include "core/text.h"
#include "core/tree_file_size_folder.h"

// Windows keeps its path calls: each name is joined to the folder's path and
// asked for whole (one attribute query each).
struct TreeFileSizes::Folder::State {
    bool usable = true;  // false: the folder's name cannot be converted
    std::filesystem::path path;
};

TreeFileSizes::Folder::Folder(const std::filesystem::path& root, std::string_view relative)
    : state_(std::make_unique<State>()) {
    try {
        state_->path = relative.empty() ? root : root / narrowToPath(relative);
    } catch (const std::exception&) {
        state_->usable = false;
    }
}

TreeFileSizes::Folder::~Folder() = default;

TreeFileSize TreeFileSizes::Folder::sizeOf(std::string_view name) {
    TreeFileSize found;
    try {
        if (state_->usable) {
            found.size = regularFileSize(state_->path / narrowToPath(name));
            return found;
        }
    } catch (const std::exception&) {}
    found.nameUsable = false;
    return found;
}
