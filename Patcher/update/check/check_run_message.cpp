#include "update/check/check_run.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxSamples = 40;

}  // namespace

CheckFinished checkFinished(CheckMode mode, const CheckResult& result) {
    CheckFinished check{mode, result.total, result.ok, result.missing, result.corrupt, result.bytes, {}};
    const std::size_t count = std::min(result.problemPaths.size(), kMaxSamples);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = result.problemPaths[i];
        const bool missing = std::binary_search(result.missingPaths.begin(), result.missingPaths.end(), path);
        check.samples.push_back({path, missing});
    }
    return check;
}

std::string checkSummary(const CheckResult& result) {
    std::string line = std::to_string(result.ok) + " fichier(s) corrects";
    if (result.missing != 0) line += ", " + std::to_string(result.missing) + " manquant(s)";
    if (result.corrupt != 0) line += ", " + std::to_string(result.corrupt) + " abime(s)";
    return line + ".";
}
