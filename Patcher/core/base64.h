#pragma once
// Base64 as the publisher's keys (PEM) and signatures (signature envelopes)
// carry it: the standard alphabet with "=" padding.

#include <optional>
#include <string>
#include <string_view>

// The six bits of a base64 character, or -1 for any other character.
int base64Value(char c);

// The bytes of strict base64 (with its padding, no other character, the bits
// left over zero, so that one byte string has one text); nullopt otherwise.
std::optional<std::string> decodeBase64(std::string_view text);
