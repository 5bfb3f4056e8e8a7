#include "update/self_update_swap.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <system_error>

extern char** environ;

namespace {

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::filesystem::path patcherExecutableName() { return "Patcher"; }

void makeStartable(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Adding keeps the other permission bits.
    fs::permissions(executable, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

bool startPatcherProcess(const std::filesystem::path& executable, const std::filesystem::path& workingDir) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::absolute(executable, error);
    if (error) return false;

    FileActions actions;
    if (!actions.ok()) return false;
    // No handle of ours is inherited: standard streams on /dev/null, the rest closed.
    const int streams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int fd : streams) {
        const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0) != 0) return false;
    }
    if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
        posix_spawn_file_actions_addchdir_np(actions.get(), workingDir.c_str()) != 0)
        return false;

    std::string programText = program.string();
    char* argv[] = {programText.data(), nullptr};
    pid_t child = 0;
    // Not waited for: this process ends right after and the new one is adopted.
    return posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv, environ) == 0;
}
