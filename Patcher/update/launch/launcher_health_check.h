#pragma once
// The start check of a launcher that the self-update swapped in: the old
// launcher starts it with kHealthReportFlag and waits for its report. When the
// new one ends first, or has not reported within the bound (it is killed
// then), the swap is undone: the new one is set aside as Patcher.failed.exe,
// its digest is remembered so the update run does not fetch it again, and the
// old one is back under the launcher's name.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::chrono::milliseconds kHealthCheckBound{30000};
inline constexpr std::string_view kLauncherRolledBack = "Nouveau lanceur defectueux, ancienne version conservee.";
inline constexpr std::string_view kLauncherNotRolledBack =
    "Nouveau lanceur defectueux, et l ancienne version n a pas pu etre remise en place.";

enum class HealthVerdict {
    Healthy,        // it reported; it runs on
    Unchecked,      // the check file could not be written: started without a check
    RolledBack,     // it failed, the old launcher is back in place
    NotRolledBack,  // it failed, and the old launcher could not be put back: the
                    // check stays pending, so the sweep keeps Patcher.old.exe
};

// Set once by the entry point: lets go of what keeps a second launcher off the
// install folder (its lock, its raise channel), which the new launcher takes
// before it reports. Called once, just before the new launcher starts.
void setFolderRelease(std::function<void()> release);

// Starts `executable` (the new launcher, just swapped in) with `arguments` and
// kHealthReportFlag in `installDir`, and waits for its report for at most
// `bound`. The old launcher is installDir/Patcher.old.exe.
HealthVerdict checkNewLauncher(const std::filesystem::path& executable, const std::filesystem::path& installDir,
                               const std::vector<std::string>& arguments,
                               std::chrono::milliseconds bound = kHealthCheckBound);

// The message box text of a failed check (empty for the others).
std::string_view healthVerdictText(HealthVerdict verdict);
