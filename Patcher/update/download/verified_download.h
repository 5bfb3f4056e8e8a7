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
