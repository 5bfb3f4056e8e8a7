#pragma once
// The signed metadata a launcher with a built-in key checks before it takes a
// manifest: the chain of roots (root/<N+1>.json until the server has none:
// 404, or 403 and 410 as object stores answer),
// then timestamp.json, signed by the timestamp role, fresh, naming the digest,
// size and version of the one version.json it vouches for, which the release
// role signs in version.json.sigs. Versions never go back for one set of
// keys; a rotation of a role's keys starts its versions afresh.
//
// Today's form stays valid while the trusted root is the built-in version 1
// and the server has no timestamp.json: version.json.sig under the built-in
// key, checked by the manifest fetch as before. Once a root of version 2 or
// more is trusted, or a timestamp was taken, timestamp.json is required.
//
// A failure never stops play: the caller leaves the installed game playable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/manifest_fetch.h"
#include "update/trust/root_metadata.h"
#include "update/trust/timestamp_metadata.h"
#include "update/trust/trust_memory.h"
#include "update/trust/utc_time.h"

class HttpSession;

inline constexpr std::string_view kRootRequestFolder = "/patch/root/";
inline constexpr std::string_view kTimestampRequest = "/patch/timestamp.json";
inline constexpr std::string_view kManifestSignaturesRequest = "/patch/version.json.sigs";
// A chain longer than this is not walked at one start.
inline constexpr std::int32_t kMaxRootSteps = 1024;

struct MetadataTrust {
    std::filesystem::path installDir;  // where patcher_trust.json is kept; empty: nothing is kept
    WallClock clock;                   // empty: the computer's
};

struct TrustFailure {
    // Not Received: the transfer failed as a manifest's may (the server is
    // unreachable, in error...). Received: the answer cannot be trusted, and
    // `cause` says why.
    ManifestFetch fetch = ManifestFetch::Received;
    int status = 0;
    std::string cause;
};

class TrustedMetadata {
public:
    TrustedMetadata(const HttpSession& session, std::string_view releaseKey, MetadataTrust trust);

    // Brings the root up to date, then fetches and checks the timestamp.
    std::optional<TrustFailure> prepare();

    // False: today's form (version.json.sig), left to the manifest fetch.
    bool timestamped() const { return timestamp_.has_value(); }

    // With a timestamp, version.json is fetched no longer than it says.
    std::uint64_t manifestLimit(std::uint64_t maxBytes) const;

    // With a timestamp: version.json as fetched with manifestLimit(maxBytes)
    // matches it and is signed by a threshold of the release role.
    std::optional<TrustFailure> checkManifest(const std::string& text, ManifestFetch fetched, std::uint64_t maxBytes);

    // The manifest's content: with a timestamp, its version is the one named
    // there; in both forms, its "expires" has not passed. Then the versions
    // accepted are kept.
    std::optional<TrustFailure> acceptManifest(const std::string& text, std::int32_t version);

    // The key the rollback rule keeps its memory under, and whether the
    // installed version counts too (not with a timestamp, whose keys may have
    // been rotated after a fast-forward).
    std::string rollbackKey() const;
    bool recordBarsOlder() const { return !timestamped(); }

private:
    std::optional<TrustFailure> updateRoot();
    std::optional<TrustFailure> fetchTimestamp();
    std::int64_t now() const { return trust_.clock ? trust_.clock() : systemWallClock(); }
    void keep();

    const HttpSession& session_;
    std::string releaseKey_;
    MetadataTrust trust_;
    std::string builtInId_;
    RootMetadata root_;
    TrustMemory memory_;
    std::optional<TimestampMetadata> timestamp_;
};

// The status line of an unverifiable answer: "Mises a jour non verifiables : <cause>."
std::string unverifiableText(std::string_view cause);
