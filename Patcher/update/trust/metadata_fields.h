#pragma once
// Reading the fields of a signed metadata document: a wrong kind or a value
// out of range is no value, so that the caller refuses the whole document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mini_json.h"

// The document when `text` is one JSON object and nothing else.
std::optional<MiniJson::Value> parseMetadataObject(const std::string& text);

// A whole number from `low` to 2^31-1.
std::optional<std::int32_t> int32Field(const MiniJson::Value& object, std::string_view key, std::int32_t low);

// A whole number from 0 to 2^53.
std::optional<std::uint64_t> sizeField(const MiniJson::Value& object, std::string_view key);

// A time as utc_time.h writes it.
std::optional<std::int64_t> timeField(const MiniJson::Value& object, std::string_view key);

// A string of "type" equal to `type`.
bool hasType(const MiniJson::Value& object, std::string_view type);
