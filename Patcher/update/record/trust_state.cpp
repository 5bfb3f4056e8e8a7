#include "update/record/trust_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "core/mini_json.h"
#include "core/own_file.h"
#include "core/patcher_context.h"
#include "core/sha256.h"
#include "net/debug_log.h"

namespace fs = std::filesystem;

namespace {

// A state file is a few dozen bytes; anything much longer is not one.
constexpr std::uintmax_t kMaxStateBytes = 4096;

// The key a state belongs to, as the digest of its PEM text.
std::optional<std::string> keyDigest(std::string_view releaseKey) {
    try {
        Sha256Hasher hasher;
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        hasher.hashData(hash, releaseKey.data(), releaseKey.size());
        return hasher.finishHex(hash);
    } catch (const std::exception&) {
        return std::nullopt;  // no hash provider: no memory, as for an unreadable file
    }
}

std::optional<std::string> readStateText(const fs::path& file) {
    // A pipe or a device at the name would hold the read: only a regular file is read.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxStateBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return text;
}

// The stored version when the text is a state of the key `digest`.
std::optional<std::int32_t> storedVersion(const std::string& text, const std::string& digest) {
    try {
        std::size_t position = 0;
        const MiniJson::Value state = MiniJson::parseValue(text, position);
        if (text.find_first_not_of(" \t\r\n", position) != std::string::npos || !state.isObject()) return std::nullopt;
        const MiniJson::Value* key = state.find("key");
        const MiniJson::Value* version = state.find("version");
        if (!key || !version || !key->isString() || key->string() != digest || !version->isNumber())
            return std::nullopt;
        const double number = version->number();
        if (!(number >= 0) || number > std::numeric_limits<std::int32_t>::max() || std::floor(number) != number)
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string stateText(std::int32_t version, const std::string& digest) {
    std::string text = "{\n  \"version\": " + std::to_string(version) + ",\n  \"key\": ";
    MiniJson::appendString(text, digest);
    return text + "\n}";
}

}  // namespace

std::int32_t highestAcceptedVersion(const fs::path& installDir, std::string_view releaseKey) {
    if (releaseKey.empty()) return 0;
    const std::optional<std::string> digest = keyDigest(releaseKey);
    const std::optional<std::string> text = readStateText(installDir / kTrustStateName);
    if (!digest || !text) return 0;
    return storedVersion(*text, *digest).value_or(0);
}

bool noteAcceptedVersion(const fs::path& installDir, std::string_view releaseKey, std::int32_t version) {
    if (releaseKey.empty() || version <= highestAcceptedVersion(installDir, releaseKey)) return true;
    const std::optional<std::string> digest = keyDigest(releaseKey);
    if (!digest) return false;
    int error = 0;
    if (replaceOwnFile(installDir / kTrustStateName, stateText(version, *digest), error)) return true;
    PatcherContext beside;
    beside.installDir = installDir;
    appendDebugLog(beside.debugLogPath(),
                   "WriteFile " + std::string(kTrustStateName) + " err=" + std::to_string(error));
    return false;
}

bool isOlderRelease(const fs::path& installDir, std::string_view releaseKey, std::int32_t manifestVersion,
                    std::int32_t recordVersion) {
    if (releaseKey.empty()) return false;
    return manifestVersion < std::max(recordVersion, highestAcceptedVersion(installDir, releaseKey));
}
