#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/tree_file_size_folder.h"

// The folder is held open by a descriptor, and each name is looked up in it
// with fstatat: the kernel resolves one component, not the whole path.
struct TreeFileSizes::Folder::State {
    int fd = -1;       // -1: the folder could not be opened, nothing is in it
    std::string name;  // the file name asked for, with its terminating NUL
};

namespace {

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no read right needed, as for stat
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

TreeFileSizes::Folder::Folder(const std::filesystem::path& root, std::string_view relative)
    : state_(std::make_unique<State>()) {
    const std::filesystem::path folder = relative.empty() ? root : root / std::string(relative);
    state_->fd = ::open(folder.c_str(), kFolderFlags);
}

TreeFileSizes::Folder::~Folder() {
    if (state_->fd >= 0) ::close(state_->fd);
}

TreeFileSize TreeFileSizes::Folder::sizeOf(std::string_view name) {
    TreeFileSize found;
    if (state_->fd < 0) return found;
    state_->name.assign(name);
    struct stat info {};
    if (::fstatat(state_->fd, state_->name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode))
        found.size = static_cast<std::uint64_t>(info.st_size);
    return found;
}
