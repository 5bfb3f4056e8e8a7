/*
 * Locates the game client, readies it after installation and starts it. startClient passes the
 * path to startClientProcess, which asks clientCommandFor how the platform runs that file and
 * gives the resulting program and arguments to startDetachedProcess. The outcome comes back as a
 * ClientStart, for which clientStartFailureText has the player's message.
 */
#include "update/launch/game_launch.h"

#include <exception>
#include <string>
#include <system_error>

#include "update/launch/detached_process.h"
#include "update/launch/self_update_swap.h"

std::filesystem::path clientPath(const std::filesystem::path& installDir) {
    return installDir / narrowToPath(kClientFileName);
}

bool clientPresent(const std::filesystem::path& installDir) {
    std::error_code error;
    return std::filesystem::exists(clientPath(installDir), error) && !error;
}

WideString clientCommandLine(const std::filesystem::path& installDir) {
    return u"\"" + pathToWide(clientPath(installDir)) + u"\" " + utf8ToWide(kLaunchKeyword);
}

void prepareInstalledFile(std::string_view manifestPath, const std::filesystem::path& installed) {
    // The manifest path is compared as written, so a client in a subfolder or in other letter case
    // does not match.
    if (manifestPath == kClientFileName) makeStartable(installed);
}

ClientStart startClient(const std::filesystem::path& installDir) {
    try {
        return startClientProcess(clientPath(installDir), installDir, kLaunchKeyword);
    } catch (const std::exception&) {
        // An exception on the way, such as from building the path, counts as a failed start.
        return ClientStart::Failed;
    }
}

ClientStart startClientProcess(const std::filesystem::path& client, const std::filesystem::path& workingDir,
                               std::string_view keyword) {
    const std::optional<ClientCommand> command = clientCommandFor(client);
    if (!command) return ClientStart::NeedsWine;
    std::vector<std::string> arguments = command->leadingArguments;
    // The keyword comes after the leading arguments: through Wine the order is wine, client path,
    // keyword, and the client still sees the keyword as its one argument.
    arguments.emplace_back(keyword);
    switch (startDetachedProcess(command->program, arguments, workingDir)) {
    case DetachedStart::Started: return ClientStart::Started;
    case DetachedStart::WrongExecutableFormat: return ClientStart::WrongExecutableFormat;
    case DetachedStart::Failed: break;
    }
    return ClientStart::Failed;
}

std::string_view clientStartFailureText(ClientStart start) {
    switch (start) {
    case ClientStart::Started: return {};
    case ClientStart::WrongExecutableFormat: return kClientNeeds64Bit;
    case ClientStart::NeedsWine: return kClientNeedsWine;
    // Failed leaves the switch for the general text, as a value outside the enumeration would.
    case ClientStart::Failed: break;
    }
    return kClientStartFailed;
}
