#pragma once
// Starting the game client: the client-present test used by the runs' ready
// messages, and the start behind the page's "play" command.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

inline constexpr std::string_view kClientFileName = "Korvale.exe";
// The client's one argument; it refuses to start without it.
inline constexpr std::string_view kLaunchKeyword = "korvale";

inline constexpr std::string_view kClientNeeds64Bit = "Korvale necessite Windows 64 bits.";
inline constexpr std::string_view kClientStartFailed = "Impossible de lancer le client";
// On Linux a Windows client is started through Wine, which must be installed.
inline constexpr std::string_view kClientNeedsWine = "Wine est necessaire pour jouer sous Linux.";

// Install directory joined with the client's file name.
std::filesystem::path clientPath(const std::filesystem::path& installDir);

// True when something exists at the client path; a failure to look counts as absent.
bool clientPresent(const std::filesystem::path& installDir);

// The quoted client path, one space and the launch keyword (the command line
// the desktop launcher hands to the platform).
WideString clientCommandLine(const std::filesystem::path& installDir);

// The engine's part of the launch: once the file of `manifestPath` has been
// installed at `installed`, the client gets what the platform needs to start
// it (its execute permission on POSIX). Other files are left as they are.
void prepareInstalledFile(std::string_view manifestPath, const std::filesystem::path& installed);

// What the platform reports of one start.
enum class ClientStart { Started, WrongExecutableFormat, NeedsWine, Failed };

// Starts the client of `installDir` in that directory and returns at once.
ClientStart startClient(const std::filesystem::path& installDir);

// The text a failed start shows the player (empty for Started).
std::string_view clientStartFailureText(ClientStart start);

// Starts `client` with `keyword` as its one argument and `workingDir` as its
// working directory, without a shell and without waiting for it.
ClientStart startClientProcess(const std::filesystem::path& client, const std::filesystem::path& workingDir,
                               std::string_view keyword);

// How this platform starts `client`: the program to run and the arguments
// that come before the keyword.
struct ClientCommand {
    std::filesystem::path program;
    std::vector<std::string> leadingArguments;
};

// Backend: the client itself on Windows. On POSIX a Windows program (a file
// starting with "MZ") is started as `wine <client>` with the wine found on
// PATH, nullopt without one; any other client is started itself.
std::optional<ClientCommand> clientCommandFor(const std::filesystem::path& client);
