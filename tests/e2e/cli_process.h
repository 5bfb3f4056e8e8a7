#pragma once
// patcher-cli (or a tool) run as a child process for the end-to-end tests: its stdin,
// stdout and stderr on pipes, every wait bounded, the child killed and reaped
// if a test leaves it running.

#ifdef _WIN32
#include "cli_process_win32.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_lines.h"

extern char** environ;

class CliProcess : public CliLines<CliProcess> {
public:
    static constexpr std::chrono::seconds kLimit{60};

    explicit CliProcess(const std::vector<std::string>& arguments)
        : CliProcess((std::filesystem::path(PATCHER_BIN_DIR) / "patcher-cli").string(), arguments) {}

    // Any other program, found by its path.
    CliProcess(const std::string& program, const std::vector<std::string>& arguments) {
        std::signal(SIGPIPE, SIG_IGN);  // a child that has ended must not end the test
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
        if (result != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }

    ~CliProcess() {
        closeInput();
        kill();
        if (output_ >= 0) ::close(output_);
        if (errors_ >= 0) ::close(errors_);
    }

    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Ends the child at once, as a crash would, and reaps it.
    void kill() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitCode_ = -1;
        }
    }

    // Ctrl-C, as the terminal delivers it.
    void interrupt() {
        if (pid_ > 0 && !exitCode_) ::kill(pid_, SIGINT);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (input_ >= 0 && ::write(input_, text.data(), text.size()) < 0) {
            // The child has ended; what it read is all it will read.
        }
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The next stdout line; nullopt at the end of the output or after the limit.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit = kLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto end = outBuffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = outBuffer_.substr(0, end);
                outBuffer_.erase(0, end + 1);
                return line;
            }
            if (output_ < 0) return std::nullopt;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pump(static_cast<int>(left.count()));
        }
    }

    // The exit code; -1 when the child had to be killed after the limit.
    int wait() {
        if (exitCode_) return *exitCode_;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                exitCode_ = -1;
                return -1;
            }
            pump(10);
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *exitCode_;
    }

    // Everything written to stderr so far (all of it once wait() returned and
    // the output has been read to its end).
    std::string errors() {
        while (errors_ >= 0 && pump(0)) {}
        return errBuffer_;
    }

private:
    // Reads what is available on stdout and stderr, waiting up to `timeoutMs`.
    // True when something was read.
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0) return false;
        bool got = false;
        got |= drain(fds[0], output_, outBuffer_);
        got |= drain(fds[1], errors_, errBuffer_);
        return got;
    }

    static bool drain(const pollfd& polled, int& fd, std::string& buffer) {
        if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
        char block[65536];
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        buffer.append(block, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::optional<int> exitCode_;
};
#endif
