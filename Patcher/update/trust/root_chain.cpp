/*
 * Decides whether a root that was fetched may replace the trusted one. The envelope and the root
 * are parsed first, then the version is compared, and last the same bytes and signatures are
 * counted against the old root keys and the new ones.
 */
#include "update/trust/root_chain.h"

std::optional<RootMetadata> acceptNextRoot(const RootMetadata& trusted, const std::string& text,
                                           const std::string& signatures, std::string& why) {
    const auto envelope = parseSignatureEnvelope(signatures);
    if (!envelope) {
        why = "signatures illisibles";
        return std::nullopt;
    }
    std::optional<RootMetadata> next = parseRoot(text);
    if (!next) {
        why = "illisible";
        return std::nullopt;
    }
    // The sum cannot overflow: updateRoot stops walking at the largest int32.
    if (next->version != trusted.version + 1) {
        why = "version " + std::to_string(next->version) + " au lieu de " + std::to_string(trusted.version + 1);
        return std::nullopt;
    }
    if (!meetsThreshold(trusted, trusted.root, text, *envelope)) {
        why = "signatures insuffisantes des cles de la version " + std::to_string(trusted.version);
        return std::nullopt;
    }
    // A key listed in both roots needs only one signature to count in both checks.
    if (!meetsThreshold(*next, next->root, text, *envelope)) {
        why = "signatures insuffisantes de ses propres cles";
        return std::nullopt;
    }
    return next;
}
