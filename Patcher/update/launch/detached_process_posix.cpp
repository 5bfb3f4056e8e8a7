/*
 * Starts a program with posix_spawn, cut off from this process's streams and descriptors. Both
 * start functions go through spawnProgram; startDetachedProcess then drops the child's id, while
 * startWatchedProcess gives it to a PosixWatchedProcess. That object polls or kills the child by
 * its id and remembers once it has ended, because the system may give a reaped id to another
 * process.
 */
#include "update/launch/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    // A copy would destroy the same actions a second time.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// The program started; `child` gets its id.
DetachedStart spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workingDir, pid_t& child) {
    std::error_code error;
    // The child changes to `workingDir` before it runs the program, so a relative path would be
    // looked up from there instead of from our own directory.
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    if (error) return DetachedStart::Failed;

    FileActions actions;
    if (!actions.ok()) return DetachedStart::Failed;
    // Standard streams go to /dev/null and every other descriptor is closed
    // before the program starts.
    const int streams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int fd : streams) {
        const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0) != 0)
            return DetachedStart::Failed;
    }
    // The actions run in the child in the order they were added: descriptors 0 to 2 are already on
    // /dev/null when everything from 3 up is closed. The directory change also happens only in the
    // child, so ours stays as it is.
    if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
        posix_spawn_file_actions_addchdir_np(actions.get(), workingDir.c_str()) != 0)
        return DetachedStart::Failed;

    std::string programText = absolute.string();
    // posix_spawn takes pointers to writable text, hence the copies. `argv` points into
    // `programText` and `argumentTexts`, so neither may change or go away before the call returns.
    // Two arguments give four entries: the program, both arguments and the closing null.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<char*> argv{programText.data()};
    for (std::string& argument : argumentTexts) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int result = posix_spawn(&child, absolute.c_str(), actions.get(), nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not looked at.
    if (result == ENOEXEC) return DetachedStart::WrongExecutableFormat;
    return result == 0 ? DetachedStart::Started : DetachedStart::Failed;
}

class PosixWatchedProcess final : public WatchedProcess {
public:
    explicit PosixWatchedProcess(pid_t child) : child_(child) {}

    bool ended() override {
        // With WNOHANG waitpid answers 0 while the child runs, so `ended_` stays false and the
        // next call asks again. After the end it is not called any more.
        if (!ended_) ended_ = reaped(::waitpid(child_, nullptr, WNOHANG));
        return ended_;
    }

    void kill() override {
        // This also reaps a child that has just ended, so the signal below cannot reach a process
        // that took over its id.
        if (ended()) return;
        ::kill(child_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this blocking wait is for the child's end, and
        // it removes the zombie.
        ended_ = reaped(::waitpid(child_, nullptr, 0));
    }

private:
    // A child that is gone for waitpid (ECHILD) has ended too.
    bool reaped(pid_t answer) const { return answer == child_ || (answer < 0 && errno == ECHILD); }

    pid_t child_;
    bool ended_ = false;
};

}  // namespace

DetachedStart startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir) {
    pid_t child = 0;
    // Not waited for: this process ends soon after and init adopts the child.
    return spawnProgram(program, arguments, workingDir, child);
}

std::unique_ptr<WatchedProcess> startWatchedProcess(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& workingDir) {
    pid_t child = 0;
    if (spawnProgram(program, arguments, workingDir, child) != DetachedStart::Started) return nullptr;
    return std::make_unique<PosixWatchedProcess>(child);
}
