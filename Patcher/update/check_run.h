#pragma once
// The check run behind the page's "verify" and "repair": every file the server
// manifest lists is examined on disk (presence, size, SHA-256) and the outcome
// goes to the page as one "check" message. A repair then deletes the bad files,
// drops them from the local install record and runs the update run, which
// fetches them again.

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_channel.h"
#include "update/file_hashing.h"
#include "update/step_clock.h"
#include "update/update_run.h"

struct ServerManifest;

struct CheckResult {
    std::uint32_t total = 0;
    std::uint32_t ok = 0;
    std::uint32_t missing = 0;
    std::uint32_t corrupt = 0;
    std::uint64_t bytes = 0;                 // what a repair downloads
    std::vector<std::string> problemPaths;   // sorted byte by byte
    std::vector<std::string> missingPaths;   // those of them that are missing, sorted likewise
};

// The problem paths of the last full examination and the manifest version it
// used, so that a repair right after a verify does not hash everything again.
// The run service of each host holds one; it has its own mutex.
class VerificationMemory {
public:
    struct Entry {
        std::int32_t manifestVersion = 0;
        std::vector<std::string> problemPaths;
        std::uint32_t missing = 0;   // the examination's split, reported again on reuse
        std::uint32_t corrupt = 0;
        std::vector<std::string> missingPaths;
    };

    void remember(std::int32_t manifestVersion, const CheckResult& result);
    // The remembered examination when it is valid and of that manifest version.
    std::optional<Entry> recall(std::int32_t manifestVersion) const;
    void invalidate();

private:
    mutable std::mutex lock_;
    std::optional<Entry> entry_;
};

// How the examination hashes (see hashFiles).
using ExamineHashing = FileHashing;

// The examination on the parallel runner with `threads` workers. Paths the
// path rule refuses take no part. Its progress counts the bytes examined
// against the listed size of every examined file, timed by `clock`.
CheckResult examineInstallation(UiChannel& events, const ServerManifest& manifest,
                                const std::filesystem::path& installDir, int threads,
                                StepClock& clock = systemStepClock(),
                                ExamineHashing hashing = ExamineHashing::VectorLanesWherePossible);

// One status line per problem file, at most `limit` of them in sorted order
// ("Fichier manquant : " or "Fichier abime : " and the path with forward
// slashes), then "... et N autre(s)." for the rest.
std::vector<std::string> problemFileLines(const CheckResult& result, std::size_t limit);

// What the page is told of a result: the counts and the first 40 problem paths.
CheckFinished checkFinished(CheckMode mode, const CheckResult& result);

// The summary status line: "N fichier(s) corrects", the non-zero problem counts, ".".
std::string checkSummary(const CheckResult& result);

// One check run of the "verify" and "repair" commands; returns when it has
// ended. The host runs it on a thread of its own. `memory` holds the last
// examination; `stop` ends a repair's update run as it ends runUpdate.
CheckOutcome runCheck(UiChannel& events, const PatcherContext& context, bool repair, VerificationMemory& memory,
                      const RunSeams& seams = {}, std::stop_token stop = {});
