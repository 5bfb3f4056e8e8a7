#pragma once
// The self-update swap, on the UI thread once the update run has downloaded a
// newer patcher to Patcher.new.exe: the patcher's executable is set aside as
// Patcher.old.exe, the new one takes its name, and (in the launcher) it is
// started. The host ends the process afterwards, whatever happened here.

#include <filesystem>
#include <string_view>

inline constexpr std::string_view kOldPatcherName = "Patcher.old.exe";
inline constexpr std::string_view kSwapRenameFailed = "Impossible de remplacer le patcher (fichier verrouille).";
inline constexpr std::string_view kSwapMoveFailed = "Mise a jour du patcher incomplete, relance annulee.";

enum class SwapOutcome { Swapped, RenameFailed, MoveFailed };

// Replaces `executable` (the patcher of `installDir`) by installDir/Patcher.new.exe
// and, when `startNew`, starts it with no arguments in `installDir`. When the
// new file cannot be moved into place, the set-aside patcher goes back under
// its own name. The host shows the failure's text (swapFailureText).
SwapOutcome swapPatcher(const std::filesystem::path& executable, const std::filesystem::path& installDir,
                        bool startNew);

// The swap undone once the new patcher failed its start check: `executable`
// (the new patcher) is set aside as installDir/Patcher.failed.exe and
// Patcher.old.exe takes its name again. False when the old one could not be put
// back (the sweep of the next start puts it back where no patcher is left).
bool restoreOldPatcher(const std::filesystem::path& executable, const std::filesystem::path& installDir);

// The message box text of a failed swap (empty for Swapped).
std::string_view swapFailureText(SwapOutcome outcome);

// Backend: the file name of the launcher's executable in the install directory
// ("Patcher" on Linux), which patcher-cli replaces in place of itself.
std::filesystem::path patcherExecutableName();

// Backend: makes the moved-in file startable (the execute permission on POSIX).
void makeStartable(const std::filesystem::path& executable);

// Starts `executable` with no arguments, `workingDir` as its working
// directory, no inherited handles, and does not wait for it. False when it
// could not be started.
bool startPatcherProcess(const std::filesystem::path& executable, const std::filesystem::path& workingDir);
