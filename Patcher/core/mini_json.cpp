#include "core/mini_json.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace MiniJson {

// ---- Value ------------------------------------------------------------------

Value::Value(bool flag) : kind_(Kind::Bool), boolean_(flag) {}
Value::Value(double number) : kind_(Kind::Number), number_(number) {}
Value::Value(std::string text) : kind_(Kind::String), string_(std::move(text)) {}
Value::Value(const char* text) : Value(std::string(text)) {}

Value Value::array() {
    Value v;
    v.kind_ = Kind::Array;
    return v;
}

Value Value::object() {
    Value v;
    v.kind_ = Kind::Object;
    return v;
}

Value::Value(const Value& other) = default;

Value::Value(Value&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::Null)),
      boolean_(std::exchange(other.boolean_, false)),
      number_(std::exchange(other.number_, 0.0)),
      string_(std::move(other.string_)),
      elements_(std::move(other.elements_)),
      members_(std::move(other.members_)) {
    other.string_.clear();
    other.elements_.clear();
    other.members_.clear();
}

// Both assignments go through a temporary, so assigning a value from one of its
// own children (v = v.elements()[0]) never reads a destroyed element.
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        swap(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value taken(std::move(other));
        swap(taken);
    }
    return *this;
}

void Value::swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(boolean_, other.boolean_);
    std::swap(number_, other.number_);
    string_.swap(other.string_);
    elements_.swap(other.elements_);
    members_.swap(other.members_);
}

void Value::append(Value value) {
    if (kind_ != Kind::Array) throw std::logic_error("MiniJson: append to a value that is not an array");
    elements_.push_back(std::move(value));
}

void Value::append(const std::string& key, Value value) {
    if (kind_ != Kind::Object) throw std::logic_error("MiniJson: member added to a value that is not an object");
    members_.emplace_back(key, std::move(value));
}

void Value::set(const std::string& key, Value value) {
    if (kind_ != Kind::Object) throw std::logic_error("MiniJson: member set on a value that is not an object");
    for (Member& member : members_) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members_.emplace_back(key, std::move(value));
}

const Value* Value::find(std::string_view key) const {
    for (const Member& member : members_) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

std::string Value::stringOr(const std::string& fallback) const {
    return kind_ == Kind::String ? string_ : fallback;
}

// ---- Parser -----------------------------------------------------------------

namespace {

// strtod's decimal conversion in the "C" locale: the longest leading part that
// forms a number, an optional '+' before it. Out of range are overflows and
// results too small for a normal double (subnormal or rounded to 0), alike on
// every platform.
double toDouble(const std::string& digits) {
    const char* first = digits.data();
    const char* const last = first + digits.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) throw std::invalid_argument("invalid stod argument");
    }
    double result = 0.0;
    const std::from_chars_result converted = std::from_chars(first, last, result);
    if (converted.ec == std::errc::invalid_argument) throw std::invalid_argument("invalid stod argument");
    if (converted.ec == std::errc::result_out_of_range || (result != 0.0 && std::fabs(result) < DBL_MIN))
        throw std::out_of_range("stod argument out of range");
    return result;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

class Parser {
public:
    Parser(const std::string& text, std::size_t& position) : text_(text), p_(position) {}

    Value parseValue() {
        skipWhitespace();
        if (atEnd()) throw ParseError("unexpected end of input");
        const char c = text_[p_];
        if (c == '"') return Value(parseString());
        if (c == '{') return parseObject();
        if (c == '[') return parseArray();
        if (startsWith("true")) {
            p_ += 4;
            return Value(true);
        }
        if (startsWith("false")) {
            p_ += 5;
            return Value(false);
        }
        if (startsWith("null")) {
            p_ += 4;
            return Value();
        }
        return parseNumber();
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
        while (!atEnd() && isWhitespace(text_[p_])) ++p_;
    }

    bool startsWith(std::string_view word) const {
        return text_.size() - p_ >= word.size() && text_.compare(p_, word.size(), word) == 0;
    }

    std::string parseString() {
        if (atEnd() || text_[p_] != '"') throw ParseError("expected string");
        ++p_;
        std::string result;
        while (!atEnd()) {
            if (text_[p_] == '"') {
                ++p_;
                return result;
            }
            const std::size_t start = p_;
            const char c = text_[p_++];
            if (c == '\\' && !atEnd()) {
                const char e = text_[p_++];
                switch (e) {
                case 'n': result += '\n'; break;
                case 'r': result += '\r'; break;
                case 't': result += '\t'; break;
                case 'u':
                    // The four bytes after the u are skipped unread; the escape
                    // stands for one question mark.
                    result += '?';
                    p_ = start + 6;
                    break;
                default: result += e; break;  // ", \, / and any other byte stand for themselves
                }
            } else {
                result += c;
            }
        }
        throw ParseError("unterminated string");
    }

    Value parseObject() {
        DepthGuard guard(depth_);
        ++p_;
        skipWhitespace();
        Value object = Value::object();
        if (!atEnd() && text_[p_] == '}') {
            ++p_;
            return object;
        }
        while (true) {
            skipWhitespace();
            std::string key = parseString();
            skipWhitespace();
            if (atEnd() || text_[p_] != ':') throw ParseError("expected ':'");
            ++p_;
            object.append(key, parseValue());
            skipWhitespace();
            if (atEnd()) throw ParseError("expected ',' or '}'");
            if (text_[p_] == ',') {
                ++p_;
                continue;
            }
            if (text_[p_] == '}') {
                ++p_;
                return object;
            }
            throw ParseError("expected ',' or '}'");
        }
    }

    Value parseArray() {
        DepthGuard guard(depth_);
        ++p_;
        skipWhitespace();
        Value array = Value::array();
        if (!atEnd() && text_[p_] == ']') {
            ++p_;
            return array;
        }
        array.append(parseValue());
        skipWhitespace();
        while (!atEnd() && text_[p_] == ',') {
            ++p_;
            array.append(parseValue());
            skipWhitespace();
        }
        if (!atEnd() && text_[p_] == ']') {
            ++p_;
            return array;
        }
        throw ParseError("expected ',' or ']'");
    }

    Value parseNumber() {
        const std::size_t start = p_;
        if (text_[p_] == '-' || text_[p_] == '+') ++p_;
        while (!atEnd() && isNumberByte(text_[p_])) ++p_;
        if (p_ == start) throw ParseError("unexpected character");
        // Only the longest leading part that forms a number counts; the rest of
        // the consumed bytes is dropped.
        return Value(toDouble(text_.substr(start, p_ - start)));
    }

    const std::string& text_;
    std::size_t& p_;
    int depth_ = 0;
};

}  // namespace

Value parseValue(const std::string& text, std::size_t& position) {
    return Parser(text, position).parseValue();
}

// ---- Writer -----------------------------------------------------------------

namespace {

// Integral values in the 64-bit range are written as integers; everything else
// as printf's %g with six significant digits. Both through std::to_chars, so no
// locale can change a digit.
void writeNumber(std::ostream& out, double d) {
    char buffer[64];
    std::to_chars_result result{};
    // [-2^63, 2^63) is exactly the range whose truncation fits an int64 (NaN fails both tests).
    constexpr double kLow = -9223372036854775808.0;
    constexpr double kHigh = 9223372036854775808.0;
    bool integral = false;
    std::int64_t whole = 0;
    if (d >= kLow && d < kHigh) {
        whole = static_cast<std::int64_t>(d);
        integral = static_cast<double>(whole) == d;
    }
    if (integral) {
        result = std::to_chars(buffer, buffer + sizeof buffer, whole);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
    }
    out.write(buffer, result.ptr - buffer);
}

void writePad(std::ostream& out, int level) {
    for (int i = 0; i < level; ++i) out.write("  ", 2);
}

}  // namespace

void writeString(std::ostream& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            if (byte < 32) {
                escaped += "\\u00";
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 0x0f];
            } else {
                escaped += c;
            }
        }
    }
    escaped += '"';
    out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
}

void write(const Value& value, std::ostream& out, int indent) {
    switch (value.kind()) {
    case Kind::Null: out.write("null", 4); return;
    case Kind::Bool:
        if (value.boolean()) {
            out.write("true", 4);
        } else {
            out.write("false", 5);
        }
        return;
    case Kind::Number: writeNumber(out, value.number()); return;
    case Kind::String: writeString(out, value.string()); return;
    case Kind::Array: {
        const auto& elements = value.elements();
        if (elements.empty()) {
            out.write("[]", 2);
            return;
        }
        out.write("[\n", 2);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            writePad(out, indent + 1);
            write(elements[i], out, indent + 1);
            if (i + 1 < elements.size()) out.put(',');
            out.put('\n');
        }
        writePad(out, indent);
        out.put(']');
        return;
    }
    case Kind::Object: {
        const auto& members = value.members();
        if (members.empty()) {
            out.write("{}", 2);
            return;
        }
        out.write("{\n", 2);
        for (std::size_t i = 0; i < members.size(); ++i) {
            writePad(out, indent + 1);
            writeString(out, members[i].first);
            out.write(": ", 2);
            write(members[i].second, out, indent + 1);
            if (i + 1 < members.size()) out.put(',');
            out.put('\n');
        }
        writePad(out, indent);
        out.put('}');
        return;
    }
    }
}

}  // namespace MiniJson
