/*
 * Reads a timestamp document into TimestampMetadata, or gives nullopt if one field is missing or
 * malformed. It looks at neither signatures nor the clock: fetchTimestamp checks the signatures
 * before calling it and the times afterwards.
 */
#include "update/trust/timestamp_metadata.h"

#include "update/trust/metadata_fields.h"
#include "update/trust/signature_envelope.h"

std::optional<TimestampMetadata> parseTimestamp(const std::string& text) {
    const std::optional<MiniJson::Value> document = parseMetadataObject(text);
    if (!document || !hasType(*document, "timestamp")) return std::nullopt;
    const MiniJson::Value* release = document->find("release");
    if (!release || !release->isObject()) return std::nullopt;
    const auto version = int32Field(*document, "version", 1);
    const auto issued = timeField(*document, "issued");
    const auto expires = timeField(*document, "expires");
    // A release version may be 0, whereas the timestamp's own version starts at 1.
    const auto releaseVersion = int32Field(*release, "version", 0);
    const auto size = sizeField(*release, "size");
    const MiniJson::Value* digest = release->find("sha256");
    // A digest has the form of a key id: 64 lower-case hex digits.
    if (!version || !issued || !expires || !releaseVersion || !size || !digest || !digest->isString() ||
        !isKeyIdText(digest->string()) || *issued > *expires)
        return std::nullopt;
    // Equal issue and expiry times get this far, but the two clock tests in fetchTimestamp then
    // leave no moment at which the document is accepted.
    return TimestampMetadata{*version, *issued, *expires, *releaseVersion, *size, digest->string()};
}
