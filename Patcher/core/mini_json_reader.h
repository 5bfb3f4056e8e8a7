#pragma once
// The grammar of MiniJson as a reader that hands what it reads to a sink, in
// document order, instead of building values: parseValue builds its tree with
// it, and readers of large documents (the manifest) fill their own structures
// straight from the text. Every reader of this grammar therefore accepts and
// refuses exactly the same texts, with the same errors at the same positions.
//
// A sink has these members (a string_view is valid only during the call):
//   void onNull();  void onBool(bool);  void onNumber(double);
//   void onString(std::string_view);
//   void beginArray();  void endArray();
//   void beginObject();  void onKey(std::string_view);  void endObject();
// onKey comes before the member's value; an error thrown by the reader ends
// the reading, and the sink's partial state is then to be dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/mini_json.h"

namespace MiniJson {

namespace detail {

// strtod's decimal conversion in the "C" locale of the first `length` bytes
// at `digits`. Throws std::invalid_argument("invalid stod argument") or
// std::out_of_range("stod argument out of range") as std::stod does.
double toDouble(const char* digits, std::size_t length);

inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

}  // namespace detail

template <class Sink>
class Reader {
public:
    Reader(const std::string& text, std::size_t& position, Sink& sink) : text_(text), p_(position), sink_(sink) {}

    // Reads one value at the position, which is advanced past it.
    void readValue() {
        skipWhitespace();
        if (atEnd()) throw ParseError("unexpected end of input");
        const char c = text_[p_];
        if (c == '"') return sink_.onString(readString());
        if (c == '{') return readObject();
        if (c == '[') return readArray();
        if (startsWith("true")) {
            p_ += 4;
            return sink_.onBool(true);
        }
        if (startsWith("false")) {
            p_ += 5;
            return sink_.onBool(false);
        }
        if (startsWith("null")) {
            p_ += 4;
            return sink_.onNull();
        }
        readNumber();
    }

private:
    // Counts one level of array or object nesting for the lifetime of a scope.
    class DepthGuard {
    public:
        explicit DepthGuard(int& depth) : depth_(depth) {
            if (++depth_ > kMaxDepth) throw ParseError("nesting too deep");
        }
        ~DepthGuard() { --depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        int& depth_;
    };

    bool atEnd() const { return p_ >= text_.size(); }

    void skipWhitespace() {
        while (!atEnd() && detail::isWhitespace(text_[p_])) ++p_;
    }

    bool startsWith(std::string_view word) const {
        return text_.size() - p_ >= word.size() && text_.compare(p_, word.size(), word) == 0;
    }

    // The string's bytes: a view into the text when it holds no escape,
    // otherwise into a buffer of this reader, valid until the next string.
    std::string_view readString() {
        if (atEnd() || text_[p_] != '"') throw ParseError("expected string");
        ++p_;
        const std::size_t first = p_;
        // The closing quote by memchr, then any backslash before it: strings
        // without escapes, nearly all of them, are not read byte by byte.
        const char* begin = text_.data() + p_;
        const char* quote = static_cast<const char*>(std::memchr(begin, '"', text_.size() - p_));
        if (quote == nullptr) throw ParseError("unterminated string");
        const char* escape =
            static_cast<const char*>(std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)));
        p_ += static_cast<std::size_t>((escape ? escape : quote) - begin);
        if (text_[p_] == '"') return std::string_view(text_).substr(first, p_++ - first);
        decoded_.assign(text_, first, p_ - first);
        while (!atEnd()) {
            if (text_[p_] == '"') {
                ++p_;
                return decoded_;
            }
            const std::size_t start = p_;
            const char c = text_[p_++];
            if (c == '\\' && !atEnd()) {
                const char e = text_[p_++];
                switch (e) {
                case 'n': decoded_ += '\n'; break;
                case 'r': decoded_ += '\r'; break;
                case 't': decoded_ += '\t'; break;
                case 'u': appendCodePoint(readCodePoint(start)); break;
                default: decoded_ += e; break;  // ", \, / and any other byte stand for themselves
                }
            } else {
                decoded_ += c;
            }
        }
        throw ParseError("unterminated string");
    }

    // The four hexadecimal digits of the \u escape whose backslash is at
    // `start`; the position moves past them.
    std::uint32_t readHexUnit(std::size_t start) {
        std::uint32_t unit = 0;
        for (std::size_t i = start + 2; i < start + 6; ++i) {
            if (i >= text_.size()) throw ParseError("unterminated string");
            const char h = text_[i];
            unit <<= 4;
            if (h >= '0' && h <= '9') {
                unit |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                unit |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                unit |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                throw ParseError("invalid \\u escape");
            }
        }
        p_ = start + 6;
        return unit;
    }

    // The code point of the \u escape at `start`: one unit, or a high and a low
    // surrogate written as two escapes. A surrogate without its other half
    // stands for no character, so the document is refused rather than given a
    // name that no file has.
    std::uint32_t readCodePoint(std::size_t start) {
        const std::uint32_t unit = readHexUnit(start);
        if (unit >= 0xDC00 && unit <= 0xDFFF) throw ParseError("unpaired surrogate");
        if (unit < 0xD800 || unit > 0xDBFF) return unit;
        if (!startsWith("\\u")) throw ParseError("unpaired surrogate");
        const std::uint32_t low = readHexUnit(p_);
        if (low < 0xDC00 || low > 0xDFFF) throw ParseError("unpaired surrogate");
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }

    void appendCodePoint(std::uint32_t cp) {
        if (cp < 0x80) {
            decoded_ += static_cast<char>(cp);
        } else if (cp < 0x800) {
            decoded_ += static_cast<char>(0xC0 | (cp >> 6));
            decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            decoded_ += static_cast<char>(0xE0 | (cp >> 12));
            decoded_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            decoded_ += static_cast<char>(0xF0 | (cp >> 18));
            decoded_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            decoded_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    void readObject() {
        DepthGuard guard(depth_);
        ++p_;
        skipWhitespace();
        sink_.beginObject();
        if (!atEnd() && text_[p_] == '}') {
            ++p_;
            return sink_.endObject();
        }
        while (true) {
            skipWhitespace();
            sink_.onKey(readString());
            skipWhitespace();
            if (atEnd() || text_[p_] != ':') throw ParseError("expected ':'");
            ++p_;
            readValue();
            skipWhitespace();
            if (atEnd()) throw ParseError("expected ',' or '}'");
            if (text_[p_] == ',') {
                ++p_;
                continue;
            }
            if (text_[p_] == '}') {
                ++p_;
                return sink_.endObject();
            }
            throw ParseError("expected ',' or '}'");
        }
    }

    void readArray() {
        DepthGuard guard(depth_);
        ++p_;
        skipWhitespace();
        sink_.beginArray();
        if (!atEnd() && text_[p_] == ']') {
            ++p_;
            return sink_.endArray();
        }
        readValue();
        skipWhitespace();
        while (!atEnd() && text_[p_] == ',') {
            ++p_;
            readValue();
            skipWhitespace();
        }
        if (!atEnd() && text_[p_] == ']') {
            ++p_;
            return sink_.endArray();
        }
        throw ParseError("expected ',' or ']'");
    }

    void readNumber() {
        const std::size_t start = p_;
        if (text_[p_] == '-' || text_[p_] == '+') ++p_;
        while (!atEnd() && detail::isNumberByte(text_[p_])) ++p_;
        if (p_ == start) throw ParseError("unexpected character");
        // Only the longest leading part that forms a number counts; the rest of
        // the consumed bytes is dropped.
        sink_.onNumber(detail::toDouble(text_.data() + start, p_ - start));
    }

    const std::string& text_;
    std::size_t& p_;
    Sink& sink_;
    int depth_ = 0;
    std::string decoded_;
};

// Reads one value of `text` at `position` into `sink`; errors as parseValue's.
template <class Sink>
void readValue(const std::string& text, std::size_t& position, Sink& sink) {
    Reader<Sink>(text, position, sink).readValue();
}

}  // namespace MiniJson
