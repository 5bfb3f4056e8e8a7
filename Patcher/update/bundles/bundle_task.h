#pragma once
// The item function of the bundle step: fetches one chosen bundle into the
// worker's temp file, unpacks it, records what it delivered, and hands its
// files back to the single-file step when it could not deliver them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "update/record/record_keeper.h"
#include "update/steps/step_context.h"

class BundleClaims;
class RefusedEntries;
class ProgressTracker;
struct BundleEntry;

// The install directory's temp file of one worker: "_bundle<worker>.part".
std::filesystem::path bundleTempPath(const std::filesystem::path& installDir, std::int32_t worker);
// Digits of a bundle's digest in the name of its own temp file.
inline constexpr std::size_t kBundleTempDigitCount = 16;
// The temp file of one bundle, named after its digest ("_bundle-<16 hex
// digits>.part") so that the part file of a bundle cut short is found again
// by the next run, whichever worker takes it; the worker's temp file for a
// digest that is no digest text.
std::filesystem::path bundleTempPath(const std::filesystem::path& installDir, const BundleEntry& bundle,
                                     std::int32_t worker);

struct BundleTask {
    const StepContext& context;
    RecordKeeper& record;
    const std::vector<const BundleEntry*>& chosen;
    const std::set<std::string>& needed;
    const std::map<std::string, std::string>& expectedHashes;
    const std::map<std::string, std::uint64_t>& expectedSizes;
    ProgressTracker& tracker;
    BundleClaims& claims;
    int extractThreads;
    // The files handed back to the single-file step, under their lock.
    std::mutex& handBackLock;
    std::set<std::string>& oneByOne;

    // Always true: one bundle failing never stops the others.
    bool operator()(std::uint32_t index, std::int32_t worker) const;

private:
    void handBack(const BundleEntry& bundle) const;
    void recordDelivered(const BundleEntry& bundle, std::uint32_t index, const RefusedEntries& refused) const;
};
