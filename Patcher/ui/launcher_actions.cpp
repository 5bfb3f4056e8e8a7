/*
 * Ties the game start and the patcher swap to the message box: each result is compared with its
 * one success value, and any other is shown as text. Exceptions pass through to the caller, except
 * in applySelfUpdate, which swallows them.
 */
#include "ui/launcher_actions.h"

#include <exception>

#include "update/game_launch.h"

void launchClient(const std::filesystem::path& installDir, ErrorMessageBox& messageBox) {
    const ClientStart start = startClient(installDir);
    if (start != ClientStart::Started) showLauncherError(messageBox, clientStartFailureText(start));
}

SwapOutcome swapPatcherShowingFailure(const std::filesystem::path& executable,
                                      const std::filesystem::path& installDir, bool startNew,
                                      ErrorMessageBox& messageBox) {
    const SwapOutcome outcome = swapPatcher(executable, installDir, startNew);
    // The outcome is returned even after its message was shown, so a caller can still choose its
    // exit status by it.
    if (outcome != SwapOutcome::Swapped) showLauncherError(messageBox, swapFailureText(outcome));
    return outcome;
}

void applySelfUpdate(const PatcherContext& context, ErrorMessageBox& messageBox) {
    try {
        swapPatcherShowingFailure(context.executablePath, context.installDir, true, messageBox);
    } catch (const std::exception&) {
        // The launcher ends either way; the next start tries again.
    }
}
