#pragma once
// Child processes for the desktop tests: started with extra environment
// variables and their output in files, every wait bounded in time, and killed
// and reaped when a test leaves one running.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// How a child ended: its exit code, or the signal that ended it.
struct ChildEnd {
    std::optional<int> exitCode;
    std::optional<int> signal;
};

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;              // program first
        std::map<std::string, std::string> environment;  // set or replace
        std::vector<std::string> unset;                  // removed from the environment
        std::filesystem::path workingDir;                // empty: ours
        std::filesystem::path output;                    // stdout and stderr; empty: /dev/null
        int passFd = -1;                                 // kept open in the child as fd 3
    };

    explicit ChildProcess(const Options& options) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = options.environment.count(name) > 0;
            for (const std::string& u : options.unset) drop = drop || u == name;
            if (!drop) env.push_back(entry);
        }
        for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = options.output.empty() ? "/dev/null" : options.output.string();
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (options.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.passFd, 3);
        if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

        std::vector<std::string> args = options.arguments;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int result = posix_spawnp(&pid_, args.at(0).c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args.at(0));
        }
    }

    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // How the child ended, waiting at most `limit`; nullopt while it still runs.
    std::optional<ChildEnd> waitFor(std::chrono::milliseconds limit) {
        if (end_) return end_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ChildEnd end;
                if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
                if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
                end_ = end;
                return end_;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Asks the child to end, then kills it if it has not within a second.
    void stop() {
        if (pid_ <= 0 || end_) return;
        ::kill(pid_, SIGTERM);
        if (!waitFor(std::chrono::seconds(1))) {
            ::kill(pid_, SIGKILL);
            waitFor(std::chrono::seconds(5));
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<ChildEnd> end_;
};

// Runs a short tool to its end (at most `limit`, killed after that) and
// returns its exit code, or -1 when it did not end normally in time.
inline int runTool(ChildProcess::Options options, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    ChildProcess tool(options);
    const auto end = tool.waitFor(limit);
    return end && end->exitCode ? *end->exitCode : -1;
}

// The named program in PATH, or empty.
inline std::filesystem::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}
