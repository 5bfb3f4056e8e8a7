/*
 * Builds the client's path under the install directory, checks that something exists there, and
 * starts it with the launch keyword through startClientProcess. The result is a ClientStart value,
 * which clientStartFailureText turns into the player's message.
 */
#include "update/game_launch.h"

#include <exception>
#include <system_error>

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

ClientStart startClient(const std::filesystem::path& installDir) {
    try {
        return startClientProcess(clientPath(installDir), installDir, kLaunchKeyword);
    } catch (const std::exception&) {
        // Building the path can throw, for example when memory runs out; the caller then gets a
        // failed start instead of an exception.
        return ClientStart::Failed;
    }
}

std::string_view clientStartFailureText(ClientStart start) {
    switch (start) {
    case ClientStart::Started: return {};
    case ClientStart::WrongExecutableFormat: return kClientNeeds64Bit;
    case ClientStart::Failed: break;
    }
    return kClientStartFailed;
}
