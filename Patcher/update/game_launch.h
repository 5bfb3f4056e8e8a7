#pragma once
// Starting the game client: the client-present test used by the update run's
// offline fall-back, and the launch run by the page's "play" command.

#include <filesystem>
#include <string_view>

#include "core/text.h"

inline constexpr std::string_view kClientFileName = "Korvale.exe";
// The client's one argument; it refuses to start without it.
inline constexpr std::string_view kLaunchKeyword = "korvale";

inline constexpr std::string_view kClientNeeds64Bit = "Korvale necessite Windows 64 bits.";
inline constexpr std::string_view kClientStartFailed = "Impossible de lancer le client";

// Error message boxes of the host (no owner window, error icon, one OK button):
// a dialog on the desktop, a line on stderr in patcher-cli. Returns when closed.
class ErrorMessageBox {
public:
    virtual ~ErrorMessageBox() = default;
    virtual void showError(const WideString& caption, const WideString& text) = 0;
};

// Install directory joined with the client's file name.
std::filesystem::path clientPath();

// True when something exists at the client path; a failure to look counts as absent.
bool clientPresent();

// The quoted client path, one space and the launch keyword (the command line
// the desktop launcher hands to the platform).
WideString clientCommandLine();

// Starts the client in the install directory and returns at once; on failure
// shows the matching message box with the window title as caption.
void launchClient(ErrorMessageBox& messageBox);

// What the platform backend reports of one start.
enum class ClientStart { Started, WrongExecutableFormat, Failed };

// Backend: starts `client` with `keyword` as its one argument and `workingDir`
// as its working directory, without a shell and without waiting for it.
ClientStart startClientProcess(const std::filesystem::path& client,
                               const std::filesystem::path& workingDir,
                               std::string_view keyword);
