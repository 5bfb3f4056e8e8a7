#include "core/release_signature.h"

#include <algorithm>
#include <cstddef>

#include "core/base64.h"

namespace {

// A reader of the few DER forms the key and the signature use, in their one
// distinguished encoding: a length in the short form below 128 and in the
// fewest bytes above, never indefinite. OpenSSL refuses every other encoding
// of a signature, so the platforms' verdicts agree only when this one does too.
class DerReader {
public:
    explicit DerReader(std::string_view bytes) : bytes_(bytes) {}

    // The content of the next element if it has `tag`; the reader moves past it.
    std::optional<std::string_view> take(std::uint8_t tag) {
        if (at_ + 2 > bytes_.size() || static_cast<std::uint8_t>(bytes_[at_]) != tag) return std::nullopt;
        std::size_t length = static_cast<std::uint8_t>(bytes_[at_ + 1]);
        std::size_t header = 2;
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            if (count == 0 || count > 2 || at_ + 2 + count > bytes_.size()) return std::nullopt;
            if (bytes_[at_ + 2] == '\0') return std::nullopt;  // a leading zero byte of the length
            length = 0;
            for (std::size_t i = 0; i < count; ++i)
                length = (length << 8) | static_cast<std::uint8_t>(bytes_[at_ + 2 + i]);
            if (length < 0x80) return std::nullopt;  // the short form was due
            header += count;
        }
        if (length > bytes_.size() - at_ - header) return std::nullopt;
        const std::string_view content = bytes_.substr(at_ + header, length);
        at_ += header + length;
        return content;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    // A view only: the bytes must outlive the reader and the contents it returns.
    std::string_view bytes_;
    std::size_t at_ = 0;
};

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kObjectId = 0x06;
// 1.2.840.10045.2.1 (an elliptic-curve public key) and 1.2.840.10045.3.1.7 (P-256).
constexpr std::string_view kEcPublicKey = "\x2A\x86\x48\xCE\x3D\x02\x01";
constexpr std::string_view kPrime256v1 = "\x2A\x86\x48\xCE\x3D\x03\x01\x07";

// The order n of the P-256 group, big-endian.
constexpr std::array<std::uint8_t, 32> kP256Order = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                                     0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// A DER integer of a signature, r or s, as 32 big-endian bytes: in its
// minimal form (a zero byte before the first only when that one's high bit is
// set), positive, and from 1 to n - 1, as a valid r or s must be.
bool p256Scalar(std::string_view integer, std::uint8_t* out) {
    if (integer.empty() || (static_cast<std::uint8_t>(integer[0]) & 0x80)) return false;  // none, or negative
    if (integer.size() > 1 && integer[0] == '\0') {
        if (!(static_cast<std::uint8_t>(integer[1]) & 0x80)) return false;  // a zero byte too many
        integer.remove_prefix(1);
    }
    if (integer.size() > 32) return false;
    const std::size_t pad = 32 - integer.size();
    for (std::size_t i = 0; i < 32; ++i) out[i] = i < pad ? 0 : static_cast<std::uint8_t>(integer[i - pad]);
    if (std::all_of(out, out + 32, [](std::uint8_t byte) { return byte == 0; })) return false;
    return std::lexicographical_compare(out, out + 32, kP256Order.begin(), kP256Order.end());
}

}  // namespace

std::optional<std::string> pemToDer(std::string_view pem) {
    const std::size_t begin = pem.find("-----BEGIN ");
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t bodyStart = pem.find('\n', begin);
    const std::size_t end = pem.find("-----END ", begin);
    // The last test refuses a block whose first line break comes only after the END marker.
    if (bodyStart == std::string_view::npos || end == std::string_view::npos || end < bodyStart) return std::nullopt;
    std::string der;
    std::uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (const char c : pem.substr(bodyStart, end - bodyStart)) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            // After the first '=' only whitespace or more '=' may follow; a later data character
            // fails below.
            padded = true;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padded) return std::nullopt;
        // Old bits fall off the top of the unsigned value harmlessly, as only the low count bits
        // are still wanted.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        // For "MF" the values 12 and 5 make 773 with count 12; count drops to 4 and 773 >> 4 gives
        // the byte 0x30. Bits left over at the end are dropped.
        if (count >= 8) {
            count -= 8;
            der.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    if (der.empty()) return std::nullopt;
    return der;
}

std::optional<std::array<std::uint8_t, 64>> p256PointOfPublicKey(std::string_view spkiDer) {
    DerReader outer(spkiDer);
    const auto info = outer.take(kSequence);
    if (!info || !outer.atEnd()) return std::nullopt;
    DerReader fields(*info);
    const auto algorithm = fields.take(kSequence);
    const auto key = fields.take(kBitString);
    if (!algorithm || !key || !fields.atEnd()) return std::nullopt;
    DerReader ids(*algorithm);
    if (ids.take(kObjectId) != kEcPublicKey || ids.take(kObjectId) != kPrime256v1 || !ids.atEnd()) return std::nullopt;
    // No unused bits, then the uncompressed point 04 || X || Y.
    if (key->size() != 66 || (*key)[0] != '\0' || (*key)[1] != '\x04') return std::nullopt;
    std::array<std::uint8_t, 64> point{};
    for (std::size_t i = 0; i < 64; ++i) point[i] = static_cast<std::uint8_t>((*key)[2 + i]);
    return point;
}

std::optional<std::array<std::uint8_t, 64>> p256RawSignature(std::string_view derSignature) {
    DerReader outer(derSignature);
    const auto sequence = outer.take(kSequence);
    if (!sequence || !outer.atEnd()) return std::nullopt;
    DerReader numbers(*sequence);
    const auto r = numbers.take(kInteger);
    const auto s = numbers.take(kInteger);
    if (!r || !s || !numbers.atEnd()) return std::nullopt;
    std::array<std::uint8_t, 64> raw{};
    if (!p256Scalar(*r, raw.data()) || !p256Scalar(*s, raw.data() + 32)) return std::nullopt;
    return raw;
}

bool verifyReleaseSignature(std::string_view publicKeyPem, std::string_view message, std::string_view signature) {
    const std::optional<std::string> der = pemToDer(publicKeyPem);
    if (!der || !p256PointOfPublicKey(*der) || !p256RawSignature(signature)) return false;
    return SignatureBackend::verifyP256Sha256(*der, message, signature);
}
