/*
 * Keeps one accepted version and its manifest digest in a JSON file bound to a release key, and
 * judges other manifests against them. Every query goes through readState, which loads the file,
 * checks that it was written for the same key and falls back to version 0 with no digest.
 * noteAcceptedVersion is the one writer: it reads the stored state first and writes only what
 * raises the version or adds a missing digest. Without a key, nothing is read, written or refused.
 */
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

// The SHA-256 text of `bytes`: a state's key as the digest of its PEM text, a
// manifest as the digest of its bytes.
std::optional<std::string> digestOf(std::string_view bytes) {
    try {
        Sha256Hasher hasher;
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        hasher.hashData(hash, bytes.data(), bytes.size());
        return hasher.finishHex(hash);
    } catch (const std::exception&) {
        return std::nullopt;  // no hash provider: no memory, as for an unreadable file
    }
}

// Nothing is returned for a missing, oversized or unreadable file, and readState then treats all
// of these alike.
std::optional<std::string> readStateText(const fs::path& file) {
    // A pipe or a device at the name would hold the read: only a regular file is read.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxStateBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Asks for exactly the size measured above: a file that shrank in between fails here instead
    // of giving text padded with zero bytes.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return text;
}

// Lowercase only, since digests are later compared as plain text: the same digest in capitals
// would count as not known.
bool isHexDigest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The defaults stand for no memory: version 0 sets no lower bound for a manifest numbered 0 or
// more, and an empty digest matches nothing and refuses nothing.
struct StoredState {
    std::int32_t version = 0;
    std::string manifestDigest;  // empty: not known
};

// The state when the text is one of the key `digest`. A manifest digest that
// is missing or not a digest's text is not known; the version still counts.
std::optional<StoredState> storedState(const std::string& text, const std::string& digest) {
    try {
        std::size_t position = 0;
        const MiniJson::Value state = MiniJson::parseValue(text, position);
        // parseValue leaves `position` after the value it read; anything but white space behind it
        // makes the whole text invalid.
        if (text.find_first_not_of(" \t\r\n", position) != std::string::npos || !state.isObject()) return std::nullopt;
        const MiniJson::Value* key = state.find("key");
        const MiniJson::Value* version = state.find("version");
        if (!key || !version || !key->isString() || key->string() != digest || !version->isNumber())
            return std::nullopt;
        const double number = version->number();
        // The range is checked before the cast below, because converting an out-of-range double to
        // an integer is undefined. Written as !(number >= 0), the test also rejects NaN. So
        // 2147483647 passes, while -1, 1.5 and 2147483648 do not.
        if (!(number >= 0) || number > std::numeric_limits<std::int32_t>::max() || std::floor(number) != number)
            return std::nullopt;
        StoredState stored{.version = static_cast<std::int32_t>(number), .manifestDigest = {}};
        const MiniJson::Value* manifest = state.find("manifest");
        if (manifest && manifest->isString() && isHexDigest(manifest->string()))
            stored.manifestDigest = manifest->string();
        return stored;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Leaves the manifest field out when the digest is not known; storedState reads its absence the
// same way, so a state survives a round trip.
std::string stateText(const StoredState& state, const std::string& digest) {
    std::string text = "{\n  \"version\": " + std::to_string(state.version) + ",\n  \"key\": ";
    MiniJson::appendString(text, digest);
    if (!state.manifestDigest.empty()) {
        text += ",\n  \"manifest\": ";
        MiniJson::appendString(text, state.manifestDigest);
    }
    return text + "\n}";
}

StoredState readState(const fs::path& installDir, std::string_view releaseKey) {
    if (releaseKey.empty()) return {};
    const std::optional<std::string> digest = digestOf(releaseKey);
    const std::optional<std::string> text = readStateText(installDir / kTrustStateName);
    // The key's digest is needed as much as the file: without it there is no telling whose state
    // this is.
    if (!digest || !text) return {};
    return storedState(*text, *digest).value_or(StoredState{});
}

}  // namespace

std::string manifestDigestOf(std::string_view manifestText) { return digestOf(manifestText).value_or(""); }

std::int32_t highestAcceptedVersion(const fs::path& installDir, std::string_view releaseKey) {
    return readState(installDir, releaseKey).version;
}

std::optional<std::string> acceptedManifestDigest(const fs::path& installDir, std::string_view releaseKey) {
    std::string digest = readState(installDir, releaseKey).manifestDigest;
    // Turns the empty string used inside the state into an absent value, so a caller cannot
    // compare against it by mistake.
    if (digest.empty()) return std::nullopt;
    return digest;
}

bool noteAcceptedVersion(const fs::path& installDir, std::string_view releaseKey, std::int32_t version,
                         std::string_view manifestDigest) {
    if (releaseKey.empty()) return true;
    const StoredState stored = readState(installDir, releaseKey);
    const bool digestNew = isHexDigest(manifestDigest) && stored.manifestDigest.empty();
    // With version 7 stored without a digest, noting 7 with a valid one writes it, and noting 7
    // again with another changes nothing. Noting 6 changes nothing either; both count as success.
    if (version < stored.version || (version == stored.version && !digestNew)) return true;
    const std::optional<std::string> digest = digestOf(releaseKey);
    if (!digest) return false;
    // The stored digest is not carried over: it belongs to the lower version, so raising the
    // version without a valid digest leaves the new one not known.
    const StoredState next{.version = version,
                           .manifestDigest = isHexDigest(manifestDigest) ? std::string(manifestDigest) : ""};
    int error = 0;
    if (replaceOwnFile(installDir / kTrustStateName, stateText(next, *digest), error)) return true;
    PatcherContext beside;
    beside.installDir = installDir;
    appendDebugLog(beside.debugLogPath(),
                   "WriteFile " + std::string(kTrustStateName) + " err=" + std::to_string(error));
    return false;
}

bool isOlderRelease(const fs::path& installDir, std::string_view releaseKey, std::int32_t manifestVersion,
                    std::int32_t recordVersion) {
    if (releaseKey.empty()) return false;
    // The higher of the two versions is the bound, so losing either the record or the state still
    // leaves the other. An equal version is not older.
    return manifestVersion < std::max(recordVersion, highestAcceptedVersion(installDir, releaseKey));
}

std::optional<std::string_view> refusedRelease(const fs::path& installDir, std::string_view releaseKey,
                                               std::int32_t manifestVersion, std::string_view manifestDigest,
                                               std::int32_t recordVersion) {
    if (releaseKey.empty()) return std::nullopt;
    const StoredState stored = readState(installDir, releaseKey);
    // With the record at 5 and the state at 7, manifest 6 is refused here, 7 goes on to the digest
    // check below, and 8 passes both.
    if (manifestVersion < std::max(recordVersion, stored.version)) return kOlderManifest;
    // A manifest whose digest could not be made is no known manifest: refused
    // rather than let in unchecked.
    if (manifestVersion == stored.version && !stored.manifestDigest.empty() && manifestDigest != stored.manifestDigest)
        return kResignedManifest;
    return std::nullopt;
}
