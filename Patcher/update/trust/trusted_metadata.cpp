/*
 * Carries trust from the built-in key to the release manifest, through a chain of roots and a
 * signed timestamp. prepare() must run first: it sets root_, loads memory_, walks to the newest
 * root and fetches timestamp_. The manifest then passes through manifestLimit for its download
 * size, checkManifest for its bytes and signatures, and acceptManifest for its version and expiry.
 * Only that last step records the accepted versions. Steps that return an optional TrustFailure
 * give nullopt when the update may go on.
 */
#include "update/trust/trusted_metadata.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "core/mini_json_reader.h"
#include "core/sha256.h"
#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "update/trust/root_chain.h"
#include "update/trust/signature_envelope.h"

namespace {

// Received with a cause means that an answer came but its content was refused; transport() leaves
// the cause empty and lets the fetch result and status speak.
TrustFailure unverifiable(std::string cause) { return TrustFailure{ManifestFetch::Received, 0, std::move(cause)}; }

TrustFailure transport(ManifestFetch fetched, int status) { return TrustFailure{fetched, status, {}}; }

// A file the server does not have: 404, or what object stores answer for a
// missing key (403 without the right to list, 410). An attacker gains nothing
// from it that a 404 would not give.
bool absent(ManifestFetch fetched, int status) {
    return fetched == ManifestFetch::Missing ||
           (fetched == ManifestFetch::Unreachable && (status == 403 || status == 410));
}

// Used in messages only; updateRoot builds the request path from kRootRequestFolder.
std::string rootName(std::int32_t version) { return "root/" + std::to_string(version) + ".json"; }

std::string digestOf(const std::string& text) {
    try {
        Sha256Hasher hasher;
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        hasher.hashData(hash, text.data(), text.size());
        return hasher.finishHex(hash);
    } catch (const std::exception&) {
        return {};  // matches no digest
    }
}

// The top-level string member "expires" of a manifest, read without building
// its tree; nullopt when there is none, "" when it is no string.
class ExpiresSink {
public:
    void onNull() { scalar(); }
    void onBool(bool) { scalar(); }
    void onNumber(double) { scalar(); }
    void onString(std::string_view text) {
        if (atExpires())
            found = std::string(text);
        else
            scalar();
    }
    // An array or object given as the value of "expires" counts as a value that is no string.
    void beginArray() { open(); }
    void beginObject() { open(); }
    void endArray() { --depth_; }
    void endObject() { --depth_; }
    // Depth 1 is the inside of the top-level object, so in {"a": {"expires": "x"}} the key is met
    // at depth 2 and ignored. Once a value is found, a repeated key no longer matches, so the
    // first one stands.
    void onKey(std::string_view key) { inExpires_ = depth_ == 1 && key == "expires" && !found; }

    std::optional<std::string> found;

private:
    bool atExpires() const { return depth_ == 1 && inExpires_; }
    void scalar() {
        if (atExpires()) found = std::string();
    }
    void open() {
        // Recorded before the depth rises, while the position still matches. For {"expires": {"a":
        // "b"}} this stores an empty string, and "b" at depth 2 is then ignored.
        scalar();
        inExpires_ = false;
        ++depth_;
    }
    int depth_ = 0;
    bool inExpires_ = false;
};

std::optional<std::string> manifestExpires(const std::string& text) {
    // Most manifests have none: a search spares them a second parse (unless
    // an escape could spell the name).
    if (text.find("\"expires\"") == std::string::npos && text.find("\\u") == std::string::npos) return std::nullopt;
    ExpiresSink sink;
    try {
        std::size_t position = 0;
        // The sink receives the values as they are read, so no tree of the manifest is built a
        // second time.
        MiniJson::readValue(text, position, sink);
    } catch (const std::exception&) {
        return std::string();  // the manifest's own parse has taken it already
    }
    return sink.found;
}

}  // namespace

std::string unverifiableText(std::string_view cause) {
    return "Mises a jour non verifiables : " + std::string(cause) + ".";
}

TrustedMetadata::TrustedMetadata(const HttpSession& session, std::string_view releaseKey, MetadataTrust trust)
    : session_(session),
      releaseKey_(releaseKey),
      trust_(std::move(trust)) {}

std::optional<TrustFailure> TrustedMetadata::prepare() {
    const std::optional<RootMetadata> builtIn = builtInRoot(releaseKey_);
    if (!builtIn) return std::nullopt;  // no usable key: the manifest fetch refuses every signature
    root_ = *builtIn;
    // builtInRoot gives the root role exactly one key id, so front() has an element to return.
    builtInId_ = root_.root.keyIds.front();
    // With no install directory nothing is loaded here and keep() writes nothing, so trust starts
    // from the built-in key.
    if (!trust_.installDir.empty()) memory_ = readTrustMemory(trust_.installDir, builtInId_);
    if (!memory_.rootText.empty()) {
        // readTrustMemory checked this text but returned it unparsed, so it is parsed again. A
        // stored root must be newer than the built-in version 1; otherwise the whole memory goes,
        // versions included.
        if (std::optional<RootMetadata> cached = parseRoot(memory_.rootText); cached && cached->version > 1)
            root_ = std::move(*cached);
        else
            memory_ = TrustMemory{};
    }
    // The root comes before the timestamp, because the timestamp is checked against root_'s keys
    // and a rotation on the way may reset the stored versions.
    if (auto failure = updateRoot()) return failure;
    return fetchTimestamp();
}

std::optional<TrustFailure> TrustedMetadata::updateRoot() {
    bool moved = false;
    // Bounds the requests made in one run; reaching the limit is no failure. The version test
    // keeps the increment below from overflowing.
    for (std::int32_t step = 0; step < kMaxRootSteps && root_.version < std::numeric_limits<std::int32_t>::max();
         ++step) {
        const std::int32_t next = root_.version + 1;
        const std::string path = std::string(kRootRequestFolder) + std::to_string(next) + ".json";
        std::string text;
        std::string signatures;
        int status = 0;
        const ManifestFetch fetched = fetchMetadataText(session_, path, text, kRootMaxBytes, status);
        if (absent(fetched, status)) break;  // the end of the chain
        if (fetched == ManifestFetch::TooLarge) return unverifiable(rootName(next) + " trop volumineux");
        if (fetched != ManifestFetch::Received) return transport(fetched, status);
        const ManifestFetch signatureFetch =
            fetchMetadataText(session_, path + std::string(kSignaturesSuffix), signatures, kSignaturesMaxBytes, status);
        // Once the root itself was served, missing signatures are a failure, whereas a missing
        // root just ends the chain.
        if (absent(signatureFetch, status) || signatureFetch == ManifestFetch::TooLarge)
            return unverifiable("signatures de " + rootName(next) + " absentes");
        if (signatureFetch != ManifestFetch::Received) return transport(signatureFetch, status);
        std::string why;
        // Each root is judged by the one just before it, so from version 1 to version 3 both files
        // are fetched and checked in turn.
        std::optional<RootMetadata> accepted = acceptNextRoot(root_, text, signatures, why);
        if (!accepted) return unverifiable(rootName(next) + " refuse (" + why + ")");
        // A rotated role's versions start again: the recovery from a fast-forward.
        if (accepted->timestamp.identity() != root_.timestamp.identity()) memory_.timestampVersion = 0;
        if (accepted->release.identity() != root_.release.identity()) memory_.releaseVersion = 0;
        // The two comparisons above need the old roles, so root_ is replaced only after them.
        root_ = std::move(*accepted);
        // The texts are kept exactly as served, because the signatures are verified over these
        // bytes again when the memory is read.
        memory_.rootText = std::move(text);
        memory_.rootSignatures = std::move(signatures);
        memory_.timestampKeys = root_.timestamp.identity();
        memory_.releaseKeys = root_.release.identity();
        moved = true;
    }
    // Written before the expiry test, so the steps taken are kept even when the newest root turns
    // out to have expired.
    if (moved) keep();
    // Only the newest root must be current: one expired on the way was replaced.
    if (root_.expires && now() >= *root_.expires)
        return unverifiable(rootName(root_.version) + " expire depuis le " + formatUtcTime(*root_.expires));
    return std::nullopt;
}

// Fetches the timestamp and checks it in order: signatures, form, clock, then the stored versions.
// timestamp_ is set only at the end, so after a refusal the manifest steps do not see the refused
// document.
std::optional<TrustFailure> TrustedMetadata::fetchTimestamp() {
    std::string text;
    std::string signatures;
    int status = 0;
    const ManifestFetch fetched = fetchMetadataText(session_, kTimestampRequest, text, kTimestampMaxBytes, status);
    if (absent(fetched, status)) {
        // Today's form, until a timestamp has been taken: then a server
        // dropping it would freeze the launcher on a replayed manifest.
        if (root_.version == 1 && memory_.timestampVersion == 0) return std::nullopt;
        return unverifiable("timestamp.json absent du serveur");
    }
    if (fetched == ManifestFetch::TooLarge) return unverifiable("timestamp.json trop volumineux");
    if (fetched != ManifestFetch::Received) return transport(fetched, status);
    const ManifestFetch signatureFetch =
        fetchMetadataText(session_, std::string(kTimestampRequest) + std::string(kSignaturesSuffix), signatures,
                          kSignaturesMaxBytes, status);
    // Absent or oversized signatures go on from here: fetchMetadataText has cleared their text, so
    // the envelope fails to parse and the message below covers them. Other failures are reported
    // as transport errors.
    if (signatureFetch != ManifestFetch::Received && !absent(signatureFetch, status) &&
        signatureFetch != ManifestFetch::TooLarge)
        return transport(signatureFetch, status);
    const auto envelope = parseSignatureEnvelope(signatures);
    if (!envelope) return unverifiable("signatures de timestamp.json absentes ou illisibles");
    // The signatures are checked over the raw text before it is parsed, so no field of an unsigned
    // document is used.
    if (!meetsThreshold(root_, root_.timestamp, text, *envelope))
        return unverifiable("signatures de timestamp.json insuffisantes");
    const std::optional<TimestampMetadata> timestamp = parseTimestamp(text);
    if (!timestamp) return unverifiable("timestamp.json illisible");
    // Read once, so that the issue and expiry tests judge the same moment.
    const std::int64_t clock = now();
    if (clock < timestamp->issued)
        return unverifiable("l'horloge de cet ordinateur est en retard sur la signature de timestamp.json (" +
                            formatUtcTime(timestamp->issued) + ")");
    // A stored version binds only under the keys it was accepted with. With 7 stored under the
    // same keys, 6 is refused while 7 and 8 pass; 7 must pass because an unchanged timestamp is
    // fetched again at later starts.
    const bool sameTimestampKeys = memory_.timestampKeys == root_.timestamp.identity();
    if (sameTimestampKeys && timestamp->version < memory_.timestampVersion)
        return unverifiable("timestamp.json plus ancien que celui deja accepte (version " +
                            std::to_string(timestamp->version) + " au lieu de " +
                            std::to_string(memory_.timestampVersion) + ")");
    // The same rule for the release, applied to the version the timestamp announces, so an older
    // release is refused before its manifest is checked.
    const bool sameReleaseKeys = memory_.releaseKeys == root_.release.identity();
    if (sameReleaseKeys && timestamp->releaseVersion < memory_.releaseVersion)
        return unverifiable("manifeste plus ancien que la version deja acceptee (version " +
                            std::to_string(timestamp->releaseVersion) + " au lieu de " +
                            std::to_string(memory_.releaseVersion) + ")");
    // The moment of expiry itself already counts as expired.
    if (clock >= timestamp->expires)
        return unverifiable("timestamp.json expire depuis le " + formatUtcTime(timestamp->expires));
    timestamp_ = timestamp;
    return std::nullopt;
}

std::uint64_t TrustedMetadata::manifestLimit(std::uint64_t maxBytes) const {
    // With a limit of 1000 bytes and an announced size of 600 the download stops at 600.
    // checkManifest then takes TooLarge as a mismatch with the timestamp rather than as an
    // oversized manifest.
    return timestamp_ ? std::min(maxBytes, timestamp_->releaseSize) : maxBytes;
}

std::optional<TrustFailure> TrustedMetadata::checkManifest(const std::string& text, ManifestFetch fetched,
                                                           std::uint64_t maxBytes) {
    // Without a timestamp there is no size or digest to compare with, and the role signatures are
    // not asked for either.
    if (!timestamp_) return std::nullopt;
    // Longer than the timestamp says: the endless answer is cut off there.
    if (fetched == ManifestFetch::TooLarge && timestamp_->releaseSize < maxBytes)
        return unverifiable("version.json plus long que ne l'annonce timestamp.json");
    if (fetched != ManifestFetch::Received) return std::nullopt;  // the caller reports it
    // The cheap size test comes first and spares the hash on a mismatch. If hashing failed,
    // digestOf gives an empty text, which cannot equal the 64 digits parseTimestamp insists on.
    if (text.size() != timestamp_->releaseSize || digestOf(text) != timestamp_->releaseSha256)
        return unverifiable("version.json ne correspond pas a timestamp.json");
    std::string signatures;
    int status = 0;
    const ManifestFetch signatureFetch =
        fetchMetadataText(session_, kManifestSignaturesRequest, signatures, kSignaturesMaxBytes, status);
    // As for the timestamp, absent or oversized signatures are left to the envelope check, and
    // only other failures count as transport errors.
    if (signatureFetch != ManifestFetch::Received && !absent(signatureFetch, status) &&
        signatureFetch != ManifestFetch::TooLarge)
        return transport(signatureFetch, status);
    const auto envelope = parseSignatureEnvelope(signatures);
    if (!envelope) return unverifiable("signatures de version.json absentes ou illisibles");
    // The release role of the newest root decides here, so after a rotation the old release keys
    // no longer count.
    if (!meetsThreshold(root_, root_.release, text, *envelope))
        return unverifiable("signatures de version.json insuffisantes");
    return std::nullopt;
}

// Takes the version of the manifest, compares it with the timestamp, checks the expiry and then
// raises the stored versions. It belongs after checkManifest, since it does not compare the text
// with the digest itself.
std::optional<TrustFailure> TrustedMetadata::acceptManifest(const std::string& text, std::int32_t version) {
    // builtInId_ is still empty when prepare() found no usable built-in key; nothing is checked or
    // stored then.
    if (releaseKey_.empty() || builtInId_.empty()) return std::nullopt;
    if (timestamp_ && version != timestamp_->releaseVersion)
        return unverifiable("version.json ne correspond pas a timestamp.json");
    // The manifest's own expiry is optional, but when present it is enforced even without a
    // timestamp.
    if (const std::optional<std::string> expires = manifestExpires(text)) {
        const std::optional<std::int64_t> when = parseUtcTime(*expires);
        if (!when) return unverifiable("date d'expiration de version.json illisible");
        if (now() >= *when) return unverifiable("version.json expire depuis le " + formatUtcTime(*when));
    }
    if (!timestamp_) return std::nullopt;
    // Without this reset the maximum below would carry a number over from the old keys: with 40
    // stored and a first release 3 under new keys, 40 would stay and refuse release 3 at the next
    // start.
    if (memory_.releaseKeys != root_.release.identity()) memory_.releaseVersion = 0;
    memory_.timestampKeys = root_.timestamp.identity();
    memory_.timestampVersion = timestamp_->version;
    memory_.releaseKeys = root_.release.identity();
    // The stored release version does not go down while the role's keys stay the same.
    memory_.releaseVersion = std::max(memory_.releaseVersion, version);
    keep();
    return std::nullopt;
}

// With a timestamp the text names the release role's threshold and keys, such as "release 1:ab",
// so it changes when they are rotated; otherwise it is the built-in key itself.
std::string TrustedMetadata::rollbackKey() const {
    return timestamped() ? "release " + root_.release.identity() : releaseKey_;
}

void TrustedMetadata::keep() {
    // A failed write does not stop the update: writeTrustMemory logs it, and the next start works
    // from whatever memory is on disk.
    if (!trust_.installDir.empty()) writeTrustMemory(trust_.installDir, builtInId_, memory_);
}
