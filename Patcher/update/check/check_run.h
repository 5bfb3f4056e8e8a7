#pragma once
// The check run behind the page's "verify" and "repair": every file the server
// manifest lists is examined on disk (presence, size, SHA-256) and the outcome
// goes to the page as one "check" message. A repair then deletes the bad files,
// drops them from the local install record and runs the update run, which
// fetches them again (the game files only: a newer patcher is the update
// run's business). With the publisher's key, a signed manifest older than the
// installed version is refused, as the update run refuses it.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_channel.h"
#include "update/file_hashing.h"
#include "update/steps/step_clock.h"
#include "update/update_run.h"
#include "update/check/verification_memory.h"

struct ServerManifest;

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
