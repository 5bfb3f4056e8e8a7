#include "ui/page_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A strict reader of one JSON string literal starting at `position` (just past
// its opening quote), as a browser's JSON.parse reads it: raw control
// characters are refused, every escape is decoded.
std::optional<std::u16string> readJsonString(const std::u16string& text, std::size_t& position) {
    std::u16string out;
    while (position < text.size()) {
        const char16_t unit = text[position++];
        if (unit == u'"') return out;
        if (unit < 0x20) return std::nullopt;
        if (unit != u'\\') {
            out.push_back(unit);
            continue;
        }
        if (position >= text.size()) return std::nullopt;
        const char16_t escape = text[position++];
        switch (escape) {
        case u'"': out.push_back(u'"'); break;
        case u'\\': out.push_back(u'\\'); break;
        case u'/': out.push_back(u'/'); break;
        case u'b': out.push_back(u'\b'); break;
        case u'f': out.push_back(u'\f'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        case u'u': {
            if (position + 4 > text.size()) return std::nullopt;
            char16_t value = 0;
            for (int i = 0; i < 4; ++i) {
                const char16_t h = text[position++];
                int digit = -1;
                if (h >= u'0' && h <= u'9') digit = h - u'0';
                if (h >= u'a' && h <= u'f') digit = h - u'a' + 10;
                if (h >= u'A' && h <= u'F') digit = h - u'A' + 10;
                if (digit < 0) return std::nullopt;
                value = static_cast<char16_t>(value * 16 + digit);
            }
            out.push_back(value);
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The "body" member of a news message, as the page sees it after parsing.
std::optional<std::u16string> bodyOf(const std::u16string& message) {
    const std::u16string prefix = u"{\"type\":\"news\",\"ok\":true,\"body\":\"";
    if (!message.starts_with(prefix)) return std::nullopt;
    std::size_t position = prefix.size();
    std::optional<std::u16string> body = readJsonString(message, position);
    if (!body || message.substr(position) != u"}") return std::nullopt;
    return body;
}

TEST(NewsMessage, BodySurvivesBothParsesOnThePage) {
    std::string document = "{\"items\":[{\"title\":\"Say \\\"hi\\\"\",\"summary\":\"C:\\\\game\\\\zhon.ini\"}]}";
    document += "\n\t\r\b\f\x01\x0b\x1f \"raw\" \\ end / \xc3\xa9t\xc3\xa9";
    const WideString message = pageJson(NewsArrived{document});
    const std::optional<std::u16string> body = bodyOf(message);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, utf8ToWide(document));

    // The document's own escaped strings come out as the site meant them.
    std::size_t position = body->find(u"Say ") - 1;
    ASSERT_EQ((*body)[position], u'"');
    ++position;
    EXPECT_EQ(readJsonString(*body, position), u"Say \"hi\"");
}

}  // namespace
