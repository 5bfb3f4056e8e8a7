#include "update/trust/signature_envelope.h"

#include <exception>

#include "core/mini_json.h"

namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool isKeyIdText(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // The bits left over must be zero, so that one byte string has one text.
    if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::optional<std::vector<KeySignature>> parseSignatureEnvelope(const std::string& text) {
    try {
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(text, position);
        if (text.find_first_not_of(" \t\r\n", position) != std::string::npos || !root.isObject()) return std::nullopt;
        const MiniJson::Value* list = root.find("signatures");
        if (!list || !list->isArray() || list->elements().size() > kMaxSignatures) return std::nullopt;
        std::vector<KeySignature> signatures;
        for (const MiniJson::Value& entry : list->elements()) {
            const MiniJson::Value* keyId = entry.isObject() ? entry.find("keyid") : nullptr;
            const MiniJson::Value* sig = entry.isObject() ? entry.find("sig") : nullptr;
            if (!keyId || !sig || !keyId->isString() || !sig->isString() || !isKeyIdText(keyId->string()))
                return std::nullopt;
            std::optional<std::string> der = decodeBase64(sig->string());
            if (!der) return std::nullopt;
            signatures.push_back({keyId->string(), std::move(*der)});
        }
        return signatures;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
