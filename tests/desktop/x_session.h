#pragma once
// A virtual X display for the desktop tests: Xvfb on a display number it
// picks itself, openbox as the window manager (the launcher's move, resize and
// maximise go through it), and the tools a person's hands and eyes stand in
// for: xdotool to find windows and click, ImageMagick to take screenshots.
// Every wait is bounded; everything started is stopped with the session.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace fs = std::filesystem;

// An RGB screenshot read back from a PPM file.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    struct Colour {
        double r = 0, g = 0, b = 0;
        double spread = 0;  // standard deviation of the grey level: 0 for a flat area
    };

    // Mean colour of the rectangle [x, x+w) x [y, y+h), clipped to the image.
    Colour mean(int x, int y, int w, int h) const {
        Colour c;
        double n = 0, grey = 0, grey2 = 0;
        for (int j = std::max(0, y); j < std::min(height, y + h); ++j) {
            for (int i = std::max(0, x); i < std::min(width, x + w); ++i) {
                const std::size_t at = (static_cast<std::size_t>(j) * width + i) * 3;
                const double r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
                c.r += r;
                c.g += g;
                c.b += b;
                const double l = (r + g + b) / 3;
                grey += l;
                grey2 += l * l;
                ++n;
            }
        }
        if (n == 0) return c;
        c.r /= n;
        c.g /= n;
        c.b /= n;
        const double m = grey / n;
        c.spread = std::sqrt(std::max(0.0, grey2 / n - m * m));
        return c;
    }
};

inline std::optional<Screenshot> readPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Screenshot shot;
    in >> magic >> shot.width >> shot.height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) return std::nullopt;
    in.get();
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (!in) return std::nullopt;
    return shot;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct WindowPlace {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
public:
    // The tools the session needs; empty when all are installed, else a
    // message naming what is missing.
    static std::string missingTools() {
        std::string missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "convert", "xprop"}) {
            if (findProgram(tool).empty()) missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
        return missing;
    }

    explicit XSession(fs::path workDir) : workDir_(std::move(workDir)) {}

    // Starts Xvfb and openbox; false (with `why`) when the display did not come up in time.
    bool start(std::string& why) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fail(why, "pipe failed");
        // Keep the write end off fd 3, which the child's dup2 must create afresh.
        const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[1]);
        ChildProcess::Options xvfb;
        xvfb.arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
        xvfb.output = workDir_ / "xvfb.log";
        xvfb.passFd = writeEnd;
        xvfb_ = std::make_unique<ChildProcess>(xvfb);
        ::close(writeEnd);
        const std::string number = readLine(fds[0], std::chrono::seconds(15));
        ::close(fds[0]);
        if (number.empty()) return fail(why, "Xvfb gave no display number within 15 s");
        display_ = ":" + number;

        ChildProcess::Options wm;
        wm.arguments = {"openbox", "--sm-disable"};
        wm.environment = {{"DISPLAY", display_}};
        wm.output = workDir_ / "openbox.log";
        windowManager_ = std::make_unique<ChildProcess>(wm);
        // The window manager is ready once it has announced itself on the root window.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto check = tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            if (check && check->find("window id") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return fail(why, "openbox did not start within 15 s");
    }

    const std::string& display() const { return display_; }

    // Runs an X tool on the display; its output, nullopt when it failed.
    std::optional<std::string> tool(std::vector<std::string> arguments,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        ChildProcess::Options options;
        options.arguments = std::move(arguments);
        options.environment = {{"DISPLAY", display_}};
        options.output = workDir_ / "tool.out";
        fs::remove(options.output);
        if (runTool(options, limit) != 0) return std::nullopt;
        return readText(options.output);
    }

    // The top-level window with exactly this title, waiting at most `limit`.
    std::optional<WindowPlace> findWindow(const std::string& title, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string id = tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).value_or("");
            id = id.substr(0, id.find('\n'));
            if (!id.empty()) {
                if (auto place = placeOf(id)) return place;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    std::optional<WindowPlace> placeOf(const std::string& id) {
        const std::string shell = tool({"xdotool", "getwindowgeometry", "--shell", id}).value_or("");
        WindowPlace place;
        place.id = id;
        int found = 0;
        std::istringstream lines(shell);
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") place.x = value, ++found;
            if (key == "Y") place.y = value, ++found;
            if (key == "WIDTH") place.width = value, ++found;
            if (key == "HEIGHT") place.height = value, ++found;
        }
        if (found != 4) return std::nullopt;
        return place;
    }

    // Moves the pointer to (x, y) on the screen and clicks the first button there.
    bool click(int x, int y) {
        if (!tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)})) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let hover styles settle
        return tool({"xdotool", "click", "1"}).has_value();
    }

    // Presses the first button at `from`, moves to `to` in a few steps, releases.
    bool drag(int fromX, int fromY, int toX, int toY) {
        // (No --sync: it waits for ever when the pointer is already there.)
        if (!tool({"xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY)})) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!tool({"xdotool", "mousedown", "1"})) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the move or resize loop starts
        constexpr int kSteps = 5;
        for (int step = 1; step <= kSteps; ++step) {
            const int x = fromX + (toX - fromX) * step / kSteps;
            const int y = fromY + (toY - fromY) * step / kSteps;
            tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return tool({"xdotool", "mouseup", "1"}).has_value();
    }

    // The whole screen as a PNG at `png`, read back as pixels.
    std::optional<Screenshot> screenshot(const fs::path& png) {
        if (!tool({"import", "-window", "root", png.string()})) return std::nullopt;
        const fs::path ppm = workDir_ / "screen.ppm";
        fs::remove(ppm);
        if (!tool({"convert", png.string(), "-depth", "8", ppm.string()})) return std::nullopt;
        return readPpm(ppm);
    }

    ~XSession() {
        windowManager_.reset();
        xvfb_.reset();
    }

private:
    static bool fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }

    static std::string readLine(int fd, std::chrono::milliseconds limit) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text.substr(0, text.find('\n'));
    }

    fs::path workDir_;
    std::string display_;
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> windowManager_;
};
