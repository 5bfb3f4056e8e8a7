/*
 * Builds RootMetadata, either from the built-in key or from the text of a root file, and counts
 * valid signatures against one of its roles. Parsing fills the key map first and resolves the
 * roles against it, so a parsed role names only keys the root holds. meetsThreshold relies on what
 * parsing set up: sorted key ids and a threshold of at least 1.
 */
#include "update/trust/root_metadata.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/release_signature.h"
#include "core/sha256.h"
#include "update/trust/metadata_fields.h"

namespace {

std::optional<TrustRole> roleOf(const MiniJson::Value& roles, std::string_view name,
                                const std::map<std::string, std::string>& keys) {
    const MiniJson::Value* role = roles.find(name);
    if (!role || !role->isObject()) return std::nullopt;
    const MiniJson::Value* ids = role->find("keys");
    const auto threshold = int32Field(*role, "threshold", 1);
    if (!ids || !ids->isArray() || !threshold) return std::nullopt;
    TrustRole result;
    for (const MiniJson::Value& id : ids->elements()) {
        // An id missing from the root's own key map refuses the role, which is why parseRoot fills
        // that map first.
        if (!id.isString() || !keys.contains(id.string())) return std::nullopt;
        result.keyIds.push_back(id.string());
    }
    // Sorting puts equal ids side by side for the duplicate test below, and meetsThreshold needs
    // the order for its binary search.
    std::sort(result.keyIds.begin(), result.keyIds.end());
    if (std::adjacent_find(result.keyIds.begin(), result.keyIds.end()) != result.keyIds.end()) return std::nullopt;
    // A threshold of 3 over 2 keys could not be met. As the threshold is at least 1, this also
    // refuses an empty key list.
    if (static_cast<std::size_t>(*threshold) > result.keyIds.size()) return std::nullopt;
    result.threshold = *threshold;
    return result;
}

}  // namespace

std::string TrustRole::identity() const {
    // Threshold 2 with keys ab and cd gives "2:ab:cd". Because the ids are sorted, the order in
    // which a root file lists them does not change the text.
    std::string text = std::to_string(threshold);
    for (const std::string& id : keyIds) text += ":" + id;
    return text;
}

std::optional<std::string> keyIdOf(std::string_view publicKeyPem) {
    const std::optional<std::string> der = pemToDer(publicKeyPem);
    // The hash below would name a key of another kind just as well, so the P-256 check has to come
    // before it.
    if (!der || !p256PointOfPublicKey(*der)) return std::nullopt;
    try {
        Sha256Hasher hasher;
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        hasher.hashData(hash, der->data(), der->size());
        return hasher.finishHex(hash);
    } catch (const std::exception&) {
        return std::nullopt;  // no hash provider: no key can be named
    }
}

std::optional<RootMetadata> builtInRoot(std::string_view publicKeyPem) {
    const std::optional<std::string> id = keyIdOf(publicKeyPem);
    if (!id) return std::nullopt;
    RootMetadata root;
    root.keys[*id] = std::string(publicKeyPem);
    root.root.keyIds = {*id};
    // The version and expiry keep their defaults: version 1 and no expiry.
    root.timestamp = root.release = root.root;
    return root;
}

std::optional<RootMetadata> parseRoot(const std::string& text) {
    const std::optional<MiniJson::Value> document = parseMetadataObject(text);
    if (!document || !hasType(*document, "root")) return std::nullopt;
    RootMetadata root;
    const auto version = int32Field(*document, "version", 1);
    const auto expires = timeField(*document, "expires");
    const MiniJson::Value* keys = document->find("keys");
    const MiniJson::Value* roles = document->find("roles");
    if (!version || !expires || !keys || !keys->isObject() || !roles || !roles->isObject()) return std::nullopt;
    // Checked before the loop, so that the number of keys decoded and hashed is bounded.
    if (keys->members().size() > kMaxRootKeys) return std::nullopt;
    root.version = *version;
    root.expires = *expires;
    for (const auto& [id, pem] : keys->members()) {
        // keyIdOf gives nullopt for a key that is not P-256, and nullopt equals no id, so one
        // comparison refuses both a bad key and a wrong id.
        if (!pem.isString() || keyIdOf(pem.string()) != id || root.keys.contains(id)) return std::nullopt;
        root.keys[id] = pem.string();
    }
    auto rootRole = roleOf(*roles, "root", root.keys);
    auto timestampRole = roleOf(*roles, "timestamp", root.keys);
    auto releaseRole = roleOf(*roles, "release", root.keys);
    if (!rootRole || !timestampRole || !releaseRole) return std::nullopt;
    root.root = std::move(*rootRole);
    root.timestamp = std::move(*timestampRole);
    root.release = std::move(*releaseRole);
    return root;
}

bool meetsThreshold(const RootMetadata& root, const TrustRole& role, std::string_view message,
                    const std::vector<KeySignature>& signatures) {
    // Holds the keys that have signed validly, so a second signature by one key adds nothing: with
    // threshold 2, valid signatures by A, A and B reach it only at B.
    std::set<std::string> signers;
    for (const KeySignature& signature : signatures) {
        // Only a key with a valid signature is skipped. A bad signature does not stop a later good
        // one by the same key from counting.
        if (signers.contains(signature.keyId)) continue;
        if (!std::binary_search(role.keyIds.begin(), role.keyIds.end(), signature.keyId)) continue;
        const auto key = root.keys.find(signature.keyId);
        if (key == root.keys.end()) continue;
        if (verifyReleaseSignature(key->second, message, signature.der)) signers.insert(signature.keyId);
        if (signers.size() >= static_cast<std::size_t>(role.threshold)) return true;
    }
    return false;
}
