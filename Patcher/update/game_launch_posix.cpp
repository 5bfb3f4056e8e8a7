#include "update/game_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

extern char** environ;

namespace {

// posix_spawn_file_actions_t with its destroy call tied to scope.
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

ClientStart startClientProcess(const std::filesystem::path& client,
                               const std::filesystem::path& workingDir,
                               std::string_view keyword) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::absolute(client, error);
    if (error) return ClientStart::Failed;

    FileActions actions;
    if (!actions.ok()) return ClientStart::Failed;
    // The client inherits no handle of ours: standard streams go to /dev/null and
    // every other descriptor is closed before it starts.
    const int streams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int fd : streams) {
        const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0) != 0)
            return ClientStart::Failed;
    }
    if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
        posix_spawn_file_actions_addchdir_np(actions.get(), workingDir.c_str()) != 0)
        return ClientStart::Failed;

    std::string programText = program.string();
    std::string argument(keyword);
    char* argv[] = {programText.data(), argument.data(), nullptr};

    pid_t child = 0;
    const int result = posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv, environ);
    if (result == ENOEXEC) return ClientStart::WrongExecutableFormat;
    if (result != 0) return ClientStart::Failed;
    // Not waited for: the launcher ends right after the start and the client
    // is then adopted by init.
    return ClientStart::Started;
}
