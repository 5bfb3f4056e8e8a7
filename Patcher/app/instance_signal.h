#pragma once
// The second launcher on a folder asks the first to come to the front instead
// of showing a box that the window manager may put behind the first window.
// Whatever arrives on this channel is taken as hostile: it can only ever raise
// the window, nothing else.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ui/instance_folder_key.h"

// The one request the channel knows, and its answer.
inline constexpr std::string_view kRaiseRequest = "raise\n";
inline constexpr std::string_view kRaiseAnswer = "ok\n";
// How long the second launcher waits for the first's answer.
inline constexpr std::chrono::milliseconds kRaisePatience{2000};

// Whether `bytes`, everything a peer sent, is the request.
bool isRaiseRequest(std::string_view bytes);

#ifndef _WIN32
// The socket's name in the abstract namespace (it starts with a NUL byte):
// the user's id and the folder's key, so that no file lands in the folder and
// no path length limits it.
std::string instanceSocketName(const std::filesystem::path& installDir, unsigned userId);

// The first launcher's end: a listening socket for the main loop to watch.
class RaiseListener {
public:
    virtual ~RaiseListener() = default;
    virtual int fd() const = 0;
    // Takes one waiting connection; true when it came from this user and held
    // the request (it is answered then). Never blocks for long.
    virtual bool answer() = 0;
};

// nullptr when the socket cannot be made (another process has the name).
std::unique_ptr<RaiseListener> listenForRaise(const std::filesystem::path& installDir);
#endif

// The second launcher's end: true when the first launcher answered within
// `patience` that it comes to the front. On Windows the first is found by its
// main window's class and folder property, and may take the foreground.
bool askFirstLauncherToRaise(const std::filesystem::path& installDir, std::chrono::milliseconds patience);
