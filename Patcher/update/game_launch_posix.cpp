/*
 * Starts the client directly through startDetachedProcess, with the keyword as its single
 * argument, and translates the outcome into a ClientStart; NeedsWine is not among the results
 * here.
 */
#include "update/game_launch.h"

#include "update/detached_process.h"

ClientStart startClientProcess(const std::filesystem::path& client,
                               const std::filesystem::path& workingDir,
                               std::string_view keyword) {
    switch (startDetachedProcess(client, {std::string(keyword)}, workingDir)) {
        case DetachedStart::Started: return ClientStart::Started;
        case DetachedStart::WrongExecutableFormat: return ClientStart::WrongExecutableFormat;
        case DetachedStart::Failed: break;
    }
    return ClientStart::Failed;
}
