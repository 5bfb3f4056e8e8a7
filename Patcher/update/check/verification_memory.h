#pragma once
// What a check run found, and the memory of the last one.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CheckResult {
    std::uint32_t total = 0;
    std::uint32_t ok = 0;
    std::uint32_t missing = 0;
    std::uint32_t corrupt = 0;
    std::uint64_t bytes = 0;                // what a repair downloads
    std::vector<std::string> problemPaths;  // sorted byte by byte
    std::vector<std::string> missingPaths;  // those of them that are missing, sorted likewise
};

// The problem paths of the last full examination and the manifest version it
// used, so that a repair right after a verify does not hash everything again.
// The run service of each host holds one; it has its own mutex.
class VerificationMemory {
public:
    struct Entry {
        std::int32_t manifestVersion = 0;
        std::vector<std::string> problemPaths;
        std::uint32_t missing = 0;  // the examination's split, reported again on reuse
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
