/*
 * Parses the envelope of detached signatures into pairs of key id and DER bytes. It checks form
 * only: whether a key is known and its signature valid is settled later by meetsThreshold.
 */
#include "update/trust/signature_envelope.h"

#include <exception>

#include "core/base64.h"
#include "core/mini_json.h"

// Upper-case digits are refused because ids and digests are compared as plain text with lower-case
// hex. parseTimestamp uses the same test for the manifest digest.
bool isKeyIdText(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::vector<KeySignature>> parseSignatureEnvelope(const std::string& text) {
    try {
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(text, position);
        if (text.find_first_not_of(" \t\r\n", position) != std::string::npos || !root.isObject()) return std::nullopt;
        const MiniJson::Value* list = root.find("signatures");
        // The count is bounded before any signature is decoded.
        if (!list || !list->isArray() || list->elements().size() > kMaxSignatures) return std::nullopt;
        std::vector<KeySignature> signatures;
        for (const MiniJson::Value& entry : list->elements()) {
            // Members are looked up only in an object; an entry of another kind yields null and
            // refuses the envelope below.
            const MiniJson::Value* keyId = entry.isObject() ? entry.find("keyid") : nullptr;
            const MiniJson::Value* sig = entry.isObject() ? entry.find("sig") : nullptr;
            if (!keyId || !sig || !keyId->isString() || !sig->isString() || !isKeyIdText(keyId->string()))
                return std::nullopt;
            std::optional<std::string> der = decodeBase64(sig->string());
            // One malformed entry refuses the whole envelope, even if the others would have been
            // enough.
            if (!der) return std::nullopt;
            signatures.push_back({keyId->string(), std::move(*der)});
        }
        return signatures;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
