#pragma once
// The start check of a launcher that a self-update swapped in, through small
// files of the launcher's own in the install folder:
// - patcher_health.txt exists while a check is underway, or was cut short:
//   the old launcher writes "pending" before it starts the new one with
//   kHealthReportFlag, the new one replaces it by "healthy" once it reaches
//   its first run, and the old one removes it when it has its answer. While it
//   exists, the sweep keeps Patcher.old.exe: the way back.
// - patcher_refused.txt holds the SHA-256 of a launcher that failed its check
//   here, which the update run does not fetch again; a newer build published
//   has other bytes, and is fetched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kHealthCheckName = "patcher_health.txt";
inline constexpr std::string_view kRefusedLauncherName = "patcher_refused.txt";
// Where a launcher that failed its check is set aside.
inline constexpr std::string_view kFailedPatcherName = "Patcher.failed.exe";
// The argument the old launcher starts the new one with: report on reaching
// the first run, and leave Patcher.old.exe alone.
inline constexpr std::string_view kHealthReportFlag = "--report-health";

// The old launcher, before it starts the new one. False when the file could
// not be written (no check can be made then).
bool beginHealthCheck(const std::filesystem::path& installDir);
// The new launcher, on reaching its first run.
void reportLauncherHealthy(const std::filesystem::path& installDir);
// True once the new launcher has reported.
bool launcherReportedHealthy(const std::filesystem::path& installDir);
// True while the check file exists (a check underway or cut short).
bool healthCheckPending(const std::filesystem::path& installDir);
// Removes the check file: the old launcher has its answer, or a launcher
// started by the player found one left by a check cut short.
void endHealthCheck(const std::filesystem::path& installDir);

// Remembers the launcher of digest `sha256` as one that failed its check.
bool refuseLauncher(const std::filesystem::path& installDir, std::string_view sha256);
// The digest that refuseLauncher stored; nullopt when none (or no digest).
std::optional<std::string> refusedLauncherDigest(const std::filesystem::path& installDir);
