/*
 * Turns the text of a metadata document into a JSON object and reads typed fields out of it. A
 * field that is absent, of the wrong kind or out of range comes back as nullopt. The parsers call
 * parseMetadataObject first and hand its object to the field readers, of which the two integer
 * ones share a range check made on doubles.
 */
#include "update/trust/metadata_fields.h"

#include <cmath>
#include <exception>
#include <limits>

#include "update/trust/utc_time.h"

std::optional<MiniJson::Value> parseMetadataObject(const std::string& text) {
    try {
        std::size_t position = 0;
        MiniJson::Value value = MiniJson::parseValue(text, position);
        // Only whitespace may follow the value, so `{} x` is refused, and so is a top-level array.
        if (text.find_first_not_of(" \t\r\n", position) != std::string::npos || !value.isObject()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::optional<double> wholeField(const MiniJson::Value& object, std::string_view key, double low, double high) {
    const MiniJson::Value* value = object.find(key);
    if (!value || !value->isNumber()) return std::nullopt;
    const double number = value->number();
    // Both bounds are allowed values. The first test is negated so that NaN fails it, and 2.5
    // fails the floor test.
    if (!(number >= low) || number > high || std::floor(number) != number) return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::int32_t> int32Field(const MiniJson::Value& object, std::string_view key, std::int32_t low) {
    const auto number = wholeField(object, key, low, std::numeric_limits<std::int32_t>::max());
    if (!number) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

std::optional<std::uint64_t> sizeField(const MiniJson::Value& object, std::string_view key) {
    // Up to 2^53 a double holds each whole number exactly, so the cast below loses nothing.
    const auto number = wholeField(object, key, 0, 9007199254740992.0);
    if (!number) return std::nullopt;
    return static_cast<std::uint64_t>(*number);
}

std::optional<std::int64_t> timeField(const MiniJson::Value& object, std::string_view key) {
    const MiniJson::Value* value = object.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return parseUtcTime(value->string());
}

bool hasType(const MiniJson::Value& object, std::string_view type) {
    const MiniJson::Value* value = object.find("type");
    return value && value->isString() && value->string() == type;
}
