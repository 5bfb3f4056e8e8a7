#pragma once
// A small, lenient JSON library: bytes pass through unchanged, a \u escape
// becomes the UTF-8 of its code point (a surrogate pair one 4-byte sequence, an
// unpaired surrogate a ParseError), numbers go through the C library's decimal
// conversion, and the writer produces one fixed indented layout.

#include <cstddef>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MiniJson {

enum class Kind { Null, Bool, Number, String, Array, Object };

// Thrown by the parser; carries only its message.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Value;
class TreeBuilder;
using Member = std::pair<std::string, Value>;

class Value {
public:
    Value() = default;                 // Null
    explicit Value(bool flag);         // Bool
    explicit Value(double number);     // Number
    explicit Value(std::string text);  // String
    explicit Value(const char* text);  // String (not Bool, as a pointer would become)
    static Value array();              // empty Array
    static Value object();             // empty Object

    Value(const Value& other);
    Value& operator=(const Value& other);  // safe when `other` is a child of this value
    Value(Value&& other) noexcept;         // leaves `other` empty (Null)
    Value& operator=(Value&& other) noexcept;
    void swap(Value& other) noexcept;

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isObject() const { return kind_ == Kind::Object; }

    bool boolean() const { return boolean_; }
    double number() const { return number_; }
    const std::string& string() const { return string_; }
    const std::vector<Value>& elements() const { return elements_; }
    const std::vector<Member>& members() const { return members_; }

    // The container operations throw std::logic_error on a value of another kind.
    // Array: add at the end.
    void append(Value value);
    // Object: add a member at the end; duplicates are kept (the parser uses it).
    void append(const std::string& key, Value value);
    // Object: replace the first member with this key in place, else add it.
    void set(const std::string& key, Value value);
    // Object: the first member with this exact key, or nullptr.
    const Value* find(std::string_view key) const;
    // The string when this is a String, otherwise `fallback`.
    std::string stringOr(const std::string& fallback) const;

private:
    friend class TreeBuilder;  // the parser fills containers in place

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string string_;
    std::vector<Value> elements_;
    std::vector<Member> members_;
};

// Nesting deeper than this is refused with a ParseError, so a hostile document
// cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

// Parses one value of `text` starting at `position`, which is advanced past it.
// Throws ParseError, std::invalid_argument("invalid stod argument") or
// std::out_of_range("stod argument out of range").
Value parseValue(const std::string& text, std::size_t& position);

// Writes `value` at indent level `indent` (2 spaces per level), no final newline.
void write(const Value& value, std::ostream& out, int indent);

// Writes a quoted, escaped string literal.
void writeString(std::ostream& out, const std::string& text);

// Appends the literal writeString writes to `out`.
void appendString(std::string& out, std::string_view text);

}  // namespace MiniJson
