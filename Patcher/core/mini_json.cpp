#include "core/mini_json.h"

#include "core/mini_json_reader.h"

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

std::string Value::stringOr(const std::string& fallback) const { return kind_ == Kind::String ? string_ : fallback; }

// ---- Parser -----------------------------------------------------------------

// strtod's decimal conversion in the "C" locale: the longest leading part that
// forms a number, an optional '+' before it. Out of range are overflows and
// results too small for a normal double (subnormal or rounded to 0), alike on
// every platform.
double detail::toDouble(const char* digits, std::size_t length) {
    const char* first = digits;
    const char* const last = first + length;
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

// Builds the tree of values the reader reports. Each container is added to its
// parent when it begins and filled in place: a parent gains no element while
// one of its children is open, so the pointers to the open ones stay valid.
class TreeBuilder {
public:
    void onNull() { add(Value()); }
    void onBool(bool flag) { add(Value(flag)); }
    void onNumber(double number) { add(Value(number)); }
    void onString(std::string_view text) { add(Value(std::string(text))); }
    void beginArray() { open_.push_back(add(Value::array())); }
    void beginObject() { open_.push_back(add(Value::object())); }
    void onKey(std::string_view key) { key_.assign(key); }
    void endArray() { open_.pop_back(); }
    void endObject() { open_.pop_back(); }

    Value take() { return std::move(result_); }

private:
    Value* add(Value value) {
        if (open_.empty()) {
            result_ = std::move(value);
            return &result_;
        }
        Value& top = *open_.back();
        if (top.kind_ == Kind::Array) return &top.elements_.emplace_back(std::move(value));
        return &top.members_.emplace_back(std::move(key_), std::move(value)).second;
    }

    std::vector<Value*> open_;
    std::string key_;  // the key of the member whose value comes next
    Value result_;
};

Value parseValue(const std::string& text, std::size_t& position) {
    TreeBuilder builder;
    readValue(text, position, builder);
    return builder.take();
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

void appendString(std::string& escaped, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    escaped += '"';
    std::size_t plain = 0;  // the start of the bytes not yet appended, none needing an escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && c != '"' && c != '\\') continue;
        escaped.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            escaped += "\\u00";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0f];
        }
    }
    escaped.append(text, plain, text.size() - plain);
    escaped += '"';
}

void writeString(std::ostream& out, const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 2);
    appendString(escaped, text);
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
