#include "update/game_launch.h"

#include <string>
#include <system_error>

#include "app/process_values.h"

std::filesystem::path clientPath() { return Process::installDir() / narrowToPath(kClientFileName); }

bool clientPresent() {
    std::error_code error;
    return std::filesystem::exists(clientPath(), error) && !error;
}

WideString clientCommandLine() {
    return u"\"" + pathToWide(clientPath()) + u"\" " + utf8ToWide(kLaunchKeyword);
}

void launchClient(ErrorMessageBox& messageBox) {
    ClientStart result = ClientStart::Failed;
    try {
        result = startClientProcess(clientPath(), Process::installDir(), kLaunchKeyword);
    } catch (const std::exception&) {
        result = ClientStart::Failed;
    }
    if (result == ClientStart::Started) return;
    const std::string_view text =
        result == ClientStart::WrongExecutableFormat ? kClientNeeds64Bit : kClientStartFailed;
    messageBox.showError(windowTitle(), utf8ToWide(text));
}
