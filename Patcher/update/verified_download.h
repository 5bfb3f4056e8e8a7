#pragma once
// One file fetched into place and checked against its expected SHA-256, with
// up to three attempts.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/step_clock.h"

class HttpSession;
class ProgressTracker;

inline constexpr std::string_view kTransferInterrupted = "transfert interrompu";
inline constexpr std::string_view kWrongContent = "contenu incorrect";

// True when the destination holds a body whose digest text equals `expected`
// byte for byte; a body with another digest never takes its place, so a failed
// fetch leaves the destination as it was. An attempt fails as soon as the body
// passes `expectedSize` bytes, the size the manifest gave. On false `error` holds kTransferInterrupted or kWrongContent
// for the last attempt. The bytes of a failed attempt are taken back from the
// tracker; the pauses are 400 ms after the first failure, 800 ms after the second.
bool fetchVerified(const HttpSession& session, std::string_view requestPath,
                   const std::filesystem::path& destination, std::string_view expected,
                   std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock, std::string& error);
