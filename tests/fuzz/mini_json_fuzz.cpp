// Fuzzes the JSON parser and writer. Any input may be refused with one of the
// parser's three exception types; a value that parses must survive a round trip:
//   - the written text parses again, wholly, into the same shape (strings keep
//     their bytes exactly, fractions keep six significant digits);
//   - after that one lossy round, writing and parsing are a fixed point;
//   - copies and moves keep the value, indentation only shifts inner lines.
#include "core/mini_json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using MiniJson::Kind;
using MiniJson::Value;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "mini_json_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)               \
    do {                                            \
        if (!(condition)) fail(#condition, detail); \
    } while (0)

std::string written(const Value& value, int indent = 0) {
    std::ostringstream out;
    MiniJson::write(value, out, indent);
    return out.str();
}

bool writtenAsInteger(double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    return static_cast<double>(static_cast<std::int64_t>(d)) == d;
}

// Numbers this close to the smallest normal double are written with six digits
// that may round below it, and the C conversion reports such text as out of range.
bool nearSmallestNormal(double d) { return d != 0.0 && std::fabs(d) < 2.2251e-308; }

bool hasNumberNearSmallestNormal(const Value& v) {
    if (v.isNumber()) return nearSmallestNormal(v.number());
    for (const Value& e : v.elements())
        if (hasNumberNearSmallestNormal(e)) return true;
    for (const auto& m : v.members())
        if (hasNumberNearSmallestNormal(m.second)) return true;
    return false;
}

// `second` is `first` written and parsed once.
bool sameShape(const Value& first, const Value& second) {
    if (first.kind() != second.kind()) return false;
    switch (first.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return first.boolean() == second.boolean();
    case Kind::Number: {
        const double a = first.number();
        const double b = second.number();
        if (writtenAsInteger(a)) return a == b;
        return std::fabs(a - b) <= 1e-5 * std::fabs(a);
    }
    case Kind::String: return first.string() == second.string();
    case Kind::Array: {
        if (first.elements().size() != second.elements().size()) return false;
        for (std::size_t i = 0; i < first.elements().size(); ++i)
            if (!sameShape(first.elements()[i], second.elements()[i])) return false;
        return true;
    }
    case Kind::Object: {
        if (first.members().size() != second.members().size()) return false;
        for (std::size_t i = 0; i < first.members().size(); ++i) {
            const auto& a = first.members()[i];
            const auto& b = second.members()[i];
            if (a.first != b.first || !sameShape(a.second, b.second)) return false;
        }
        return true;
    }
    }
    return false;
}

bool isEmpty(const Value& v) {
    return v.isNull() && !v.boolean() && v.number() == 0.0 && v.string().empty() && v.elements().empty() &&
           v.members().empty();
}

// Parses all of `text` that the writer produced; aborts on anything else.
Value reparse(const std::string& text, const char* round) {
    std::size_t position = 0;
    Value value;
    try {
        value = MiniJson::parseValue(text, position);
    } catch (const std::exception& e) {
        fail(round, std::string("written text refused: ") + e.what() + "\n" + text);
    }
    FUZZ_CHECK(position == text.size(), text);
    return value;
}

void checkRoundTrip(const Value& value) {
    const std::string once = written(value);

    std::size_t position = 0;
    Value second;
    try {
        second = MiniJson::parseValue(once, position);
    } catch (const std::out_of_range&) {
        if (hasNumberNearSmallestNormal(value)) return;
        fail("written text out of range", once);
    } catch (const std::exception& e) {
        fail(e.what(), once);
    }
    FUZZ_CHECK(position == once.size(), once);
    FUZZ_CHECK(sameShape(value, second), once);

    const std::string twice = written(second);
    const Value third = reparse(twice, "second round");
    FUZZ_CHECK(written(third) == twice, twice);

    // Every line but the first moves right by the indent; strings hold no raw line feed.
    std::string shifted;
    for (const char c : once) {
        shifted += c;
        if (c == '\n') shifted += "      ";
    }
    FUZZ_CHECK(written(value, 3) == shifted, once);

    Value copy = value;
    FUZZ_CHECK(written(copy) == once, once);
    Value moved = std::move(copy);
    FUZZ_CHECK(isEmpty(copy), once);  // NOLINT(bugprone-use-after-move)
    FUZZ_CHECK(written(moved) == once, once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Parse value after value, as far as the text allows: each success must move on.
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        Value value;
        try {
            value = MiniJson::parseValue(text, position);
        } catch (const MiniJson::ParseError&) {
            return 0;
        } catch (const std::invalid_argument&) {
            return 0;
        } catch (const std::out_of_range&) {
            return 0;
        }
        FUZZ_CHECK(position > start && position <= text.size(), text);
        checkRoundTrip(value);
    }
    return 0;
}
