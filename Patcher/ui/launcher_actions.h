#pragma once
// What the hosts do on the UI thread with a message box at hand: start the
// game, swap in a downloaded patcher. Failures show their message box.

#include <filesystem>

#include "core/patcher_context.h"
#include "ui/error_message_box.h"
#include "update/self_update_swap.h"

// Starts the client in the install directory and returns at once; on failure
// shows the matching message box.
void launchClient(const std::filesystem::path& installDir, ErrorMessageBox& messageBox);

// swapPatcher, showing its failure.
SwapOutcome swapPatcherShowingFailure(const std::filesystem::path& executable,
                                      const std::filesystem::path& installDir, bool startNew,
                                      ErrorMessageBox& messageBox);

// The launcher's swap: the running executable is replaced and restarted.
void applySelfUpdate(const PatcherContext& context, ErrorMessageBox& messageBox);
