#pragma once
// Starting a program that outlives us: no shell, no handle of ours inherited,
// not waited for. Used by the game launch and the self-update restart; the
// self-update's start check watches the new launcher for a while.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

enum class DetachedStart { Started, WrongExecutableFormat, Failed };

// Starts `program` with `arguments` (after the program name) in `workingDir`.
DetachedStart startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir);

// A program started as startDetachedProcess starts it, which this process
// watches until it lets it go.
class WatchedProcess {
public:
    virtual ~WatchedProcess() = default;  // lets the program run on, not waited for
    // True once the program has ended.
    virtual bool ended() = 0;
    // Kills the program if it still runs, and waits for its end.
    virtual void kill() = 0;
};

// nullptr when the program could not be started.
std::unique_ptr<WatchedProcess> startWatchedProcess(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& workingDir);
