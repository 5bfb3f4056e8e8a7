#pragma once
// One file fetched into place and checked against its expected SHA-256, with
// up to three attempts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "net/http_session.h"
#include "update/download/failure_text.h"
#include "update/steps/step_clock.h"

class ProgressTracker;
class ServerList;
class UiChannel;

// Told before attempt `attempt` of `attempts` starts again (2/3, then 3/3).
using RetryNotice = std::function<void(int attempt, int attempts)>;

// Posts "nouvelle tentative 2/3: <name>" before each new attempt.
RetryNotice retryLine(UiChannel& events, std::string name);

// True when the destination holds a body whose digest text equals `expected`
// byte for byte; a body with another digest never takes its place, so a failed
// fetch leaves the destination as it was. An attempt fails as soon as the body
// passes `expectedSize` bytes, the size the manifest gave; an attempt that
// broke off leaves its part file, which the next one continues. On false
// `failure` tells why the last attempt failed. The bytes of a failed attempt
// are taken back from the tracker; the pauses are 400 ms after the first
// failure, 800 ms after the second. A continued body with the wrong digest is
// fetched whole once more, at once, without counting as an attempt.
bool fetchVerified(const HttpSession& session, std::string_view requestPath, const std::filesystem::path& destination,
                   std::string_view expected, std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry = {});

// The same from a list of servers: within each attempt a failure that is the
// server's (no connection, a status, silence, a body too slow or with the
// wrong digest) asks the next server of the list at once; only when every
// server failed does the attempt count, and the next starts again from the
// first. A failure of the disk ends the attempt on the server where it came.
// `failure` tells the last server's failure. With `missingIsFinal`, a body
// every server answers 404 for is not asked again (a cheaper form of a file,
// which the file itself then replaces at once).
bool fetchVerified(const ServerList& servers, std::string_view requestPath, const std::filesystem::path& destination,
                   std::string_view expected, std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry = {}, bool missingIsFinal = false);
