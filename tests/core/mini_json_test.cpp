/*
 * Pins down a JSON reader and writer to exact bytes, positions, exception types and messages, and
 * then the value type they share. Reader cases sit in tables that feed parameterised tests;
 * accepted text is parsed and written out again for comparison, so those cases lean on the writer
 * too. parseValue takes its start from the position argument and moves it just past the value,
 * leaving whatever follows to the caller. Later tests cover the nesting limit, number and string
 * output, independence from the process locale, and how values look up, replace, copy and move
 * their contents.
 */
#include "core/mini_json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using MiniJson::Kind;
using MiniJson::Value;

// Drops the end position, so text left over after the value goes unnoticed here. Tests that care
// where parsing stops call parseValue themselves.
Value parse(const std::string& text) {
    std::size_t position = 0;
    return MiniJson::parseValue(text, position);
}

// The indent is a nesting level, not a number of spaces; one level is two spaces wide.
std::string written(const Value& value, int indent = 0) {
    std::ostringstream out;
    MiniJson::write(value, out, indent);
    return out.str();
}

std::string quoted(const std::string& text) {
    std::ostringstream out;
    MiniJson::writeString(out, text);
    return out.str();
}

// Takes a double, so an integer argument such as number(1) is converted here, before overload
// resolution has to choose among the constructors of Value for bool, double and text.
Value number(double d) { return Value(d); }

// ---- Grammar and leniencies ---------------------------------------------------

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;  // the parsed value as the writer writes it
    std::size_t position;  // where parsing stops
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in its
// messages. Without it a parameter would be shown as a dump of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class MiniJsonParseCases : public testing::TestWithParam<ParseCase> {};

// The expected text has passed through the writer, so a mismatch can come from either side. The
// position is compared separately because a dropped tail does not show in the value.
TEST_P(MiniJsonParseCases, ParsesToValueAndStopsAtPosition) {
    const ParseCase& c = GetParam();
    std::size_t position = 0;
    const Value value = MiniJson::parseValue(c.text, position);
    EXPECT_EQ(written(value), c.expected);
    EXPECT_EQ(position, c.position);
}

const ParseCase kParseCases[] = {
    {"Null", "null", "null", 4},
    {"True", "true", "true", 4},
    {"False", "false", "false", 5},
    {"LeadingWhitespaceOfAllFourKinds", " \t\r\nnull", "null", 8},
    {"TrailingTextIgnored", "1 xyz", "1", 1},
    {"LiteralGluedToLetters", "truex", "true", 4},
    {"NullGluedToDigits", "null5", "null", 4},
    {"Integer", "42", "42", 2},
    {"NegativeFraction", "-0.25", "-0.25", 5},
    {"LeadingPlus", "+5", "5", 2},
    {"LeadingZeros", "007", "7", 3},
    {"LeadingDecimalPoint", ".5", "0.5", 2},
    {"Exponent", "1E3", "1000", 3},
    {"TrailingMinusDropped", "1-2", "1", 3},
    {"SecondPointDropped", "1.2.3", "1.2", 5},
    {"IncompleteExponentDropped", "2e+", "2", 3},
    {"NumberEndsAtComma", "[1.5,2]", "[\n  1.5,\n  2\n]", 7},
    {"UnderflowToZeroIsNotAnError", "0e-400", "0", 6},
    {"EmptyString", "\"\"", "\"\"", 2},
    {"SimpleEscapes", R"("\"\\\/\n\r\t")", R"("\"\\/\n\r\t")", 14},
    {"UnknownEscapesGiveTheByte", R"("\b\f\q")", R"("bfq")", 8},
    {"UnicodeEscapeIsUtf8", R"("a\u00e9b")",
     "\"a\xc3\xa9"
     "b\"",
     10},
    {"SurrogatePairIsOneFourByteSequence", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\"", 14},
    {"ControlByteCopiedThenEscapedOnWrite",
     "\"a\x01"
     "b\"",
     R"("a\u0001b")", 5},
    {"HighBytesUnchanged", "\"caf\xc3\xa9 \xff\"", "\"caf\xc3\xa9 \xff\"", 9},
    {"EmptyArray", "[ ]", "[]", 3},
    {"EmptyObject", "{ \r\n}", "{}", 5},
    {"ArrayWithSpaces", "[ 1 , true ,null ]", "[\n  1,\n  true,\n  null\n]", 18},
    {"ObjectWithSpaces", "{ \"a\" : 1 , \"b\":[] }", "{\n  \"a\": 1,\n  \"b\": []\n}", 20},
    {"NestedContainers", "{\"a\":[{},[]],\"b\":{\"c\":\"d\"}}",
     "{\n  \"a\": [\n    {},\n    []\n  ],\n  \"b\": {\n    \"c\": \"d\"\n  }\n}", 27},
    {"DuplicateKeysKept", "{\"k\":1,\"k\":2}", "{\n  \"k\": 1,\n  \"k\": 2\n}", 13},
    {"EmptyKey", "{\"\":0}", "{\n  \"\": 0\n}", 6},
};

// The lambda turns the name field into the test name. GoogleTest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MiniJsonGrammar, MiniJsonParseCases, testing::ValuesIn(kParseCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Seven bytes stand between the quotes, among them a raw control byte and 0x80 and 0xfe, which are
// not valid UTF-8 here. They come back untouched, so the reader does not validate the encoding of
// raw bytes.
TEST(MiniJsonParse, StringsKeepTheirBytes) {
    const Value v = parse(std::string("\"a\x01\x1f\x7f\x80\xfe/\"", 9));
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.string(), std::string("a\x01\x1f\x7f\x80\xfe/", 7));
}

// Standard JSON writers escape every character outside ASCII; each escape must
// give the UTF-8 bytes that the raw character would have been.
TEST(MiniJsonParse, UnicodeEscapesBecomeUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"ascii", R"("\u0041\u007e")", "A~"},
        {"nul", R"("a\u0000b")", std::string("a\0b", 3)},
        {"two bytes, capital digits", R"("Stra\u00DFe")",
         "Stra\xc3\x9f"
         "e"},
        {"highest of two bytes", R"("\u07ff")", "\xdf\xbf"},
        {"lowest of three bytes", R"("\u0800")", "\xe0\xa0\x80"},
        {"accents among raw bytes", "\"G\\u00e9n\xc3\xa9ral \\u00e9t\\u00e9\"",
         "G\xc3\xa9n\xc3\xa9ral \xc3\xa9t\xc3\xa9"},
        {"cjk", R"("\u6587\u5b57")", "\xe6\x96\x87\xe5\xad\x97"},
        {"last before the surrogates", R"("\ud7ff")", "\xed\x9f\xbf"},
        {"first after the surrogates", R"("\ue000")", "\xee\x80\x80"},
        {"highest of the plane", R"("\uffff")", "\xef\xbf\xbf"},
        {"emoji as a pair", R"("\uD83C\uDF89")", "\xf0\x9f\x8e\x89"},
        {"first pair", R"("\ud800\udc00")", "\xf0\x90\x80\x80"},
        {"last pair", R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
        {"pair then other escapes", R"("\ud83d\ude00\n\u00e9\/")", "\xf0\x9f\x98\x80\n\xc3\xa9/"},
    };
    for (const Case& c : cases) {
        std::size_t position = 0;
        const Value value = MiniJson::parseValue(c.text, position);
        ASSERT_TRUE(value.isString()) << c.name;
        EXPECT_EQ(value.string(), c.bytes) << c.name;
        EXPECT_EQ(position, c.text.size()) << c.name;
    }
}

TEST(MiniJsonParse, EscapedKeysAreDecodedLikeValues) {
    const Value v = parse(R"({"cl\u00e9":"\u00e9","\ud83d\ude00":1})");
    ASSERT_EQ(v.members().size(), 2u);
    EXPECT_EQ(v.members()[0].first, "cl\xc3\xa9");
    EXPECT_EQ(v.members()[0].second.string(), "\xc3\xa9");
    EXPECT_EQ(v.members()[1].first, "\xf0\x9f\x98\x80");
    // Lookup works on decoded bytes, so a key written with an escape is found under its UTF-8
    // form.
    EXPECT_NE(v.find("cl\xc3\xa9"), nullptr);
}

TEST(MiniJsonParse, ParsesFromAGivenPosition) {
    const std::string text = "xx [1] tail";
    // Index 2 is the blank before the bracket. Leading whitespace is skipped from there, the array
    // fills indexes 3 to 5, and parsing stops at 6, before the blank that follows.
    std::size_t position = 2;
    const Value v = MiniJson::parseValue(text, position);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(position, 6u);
}

TEST(MiniJsonParse, ExactNumberValues) {
    EXPECT_EQ(parse("-0").number(), 0.0);
    // 0.0 and -0.0 compare equal, so the sign bit needs a check of its own. The writer later drops
    // that sign and gives "0".
    EXPECT_TRUE(std::signbit(parse("-0").number()));
    EXPECT_EQ(parse("0.1").number(), 0.1);
    EXPECT_EQ(parse("1.7976931348623157e308").number(), std::numeric_limits<double>::max());
    // This integer is above 2^53 and has no exact double. The reader must round to the same
    // nearest value as the compiler does for the literal.
    EXPECT_EQ(parse("123456789012345678").number(), 123456789012345678.0);
}

// ---- Errors -------------------------------------------------------------------

enum class Thrown { Parse, InvalidArgument, OutOfRange };

struct ErrorCase {
    const char* name;
    std::string text;
    Thrown type;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MiniJsonParseErrors : public testing::TestWithParam<ErrorCase> {};

// The handler that runs shows which type was thrown, and its first check compares that with the
// expected type. An exception of another type passes all three handlers and fails the test.
// Messages are compared in full, so rewording one in the parser means changing the table as well.
TEST_P(MiniJsonParseErrors, ThrowsTheExactTypeAndMessage) {
    const ErrorCase& c = GetParam();
    try {
        parse(c.text);
        FAIL() << "no exception for " << c.text;
    } catch (const MiniJson::ParseError& e) {
        EXPECT_EQ(c.type, Thrown::Parse);
        EXPECT_STREQ(e.what(), c.message.c_str());
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(c.type, Thrown::InvalidArgument);
        EXPECT_STREQ(e.what(), c.message.c_str());
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(c.type, Thrown::OutOfRange);
        EXPECT_STREQ(e.what(), c.message.c_str());
    }
}

const ErrorCase kErrorCases[] = {
    {"Empty", "", Thrown::Parse, "unexpected end of input"},
    {"OnlyWhitespace", " \t\r\n", Thrown::Parse, "unexpected end of input"},
    {"ArrayEndsAfterBracket", "[", Thrown::Parse, "unexpected end of input"},
    {"ObjectEndsAfterColon", "{\"a\":", Thrown::Parse, "unexpected end of input"},
    {"ObjectEndsAfterBrace", "{", Thrown::Parse, "expected string"},
    {"KeyNotQuoted", "{a:1}", Thrown::Parse, "expected string"},
    {"ObjectTrailingComma", "{\"a\":1,}", Thrown::Parse, "expected string"},
    {"ObjectEndsAfterComma", "{\"a\":1,", Thrown::Parse, "expected string"},
    {"UnterminatedString", "\"abc", Thrown::Parse, "unterminated string"},
    {"UnterminatedKey", "{\"abc", Thrown::Parse, "unterminated string"},
    {"BackslashIsLastByte", "\"abc\\", Thrown::Parse, "unterminated string"},
    {"EscapedQuoteAtEnd", "\"abc\\\"", Thrown::Parse, "unterminated string"},
    {"UnicodeEscapeCutByClosingQuote", "\"\\u12\"", Thrown::Parse, "invalid \\u escape"},
    {"UnicodeEscapeNotHex", R"("\uZZ"Zx")", Thrown::Parse, "invalid \\u escape"},
    {"UnicodeEscapeSignedDigits", R"("\u+0e9")", Thrown::Parse, "invalid \\u escape"},
    {"UnicodeEscapeRunsPastEnd", "\"\\u", Thrown::Parse, "unterminated string"},
    {"UnicodeEscapeDigitsRunPastEnd", "\"\\u00e", Thrown::Parse, "unterminated string"},
    {"HighSurrogateAtEndOfString", R"("\ud83d")", Thrown::Parse, "unpaired surrogate"},
    {"HighSurrogateThenPlainByte", R"("\ud83dx")", Thrown::Parse, "unpaired surrogate"},
    {"HighSurrogateThenOtherEscape", R"("\ud83d\n")", Thrown::Parse, "unpaired surrogate"},
    {"HighSurrogateThenNonSurrogate", R"("\ud83d\u0041")", Thrown::Parse, "unpaired surrogate"},
    {"TwoHighSurrogates", R"("\ud83d\ud83d")", Thrown::Parse, "unpaired surrogate"},
    {"LowSurrogateAlone", R"("a\ude00b")", Thrown::Parse, "unpaired surrogate"},
    {"PairInWrongOrder", R"("\ude00\ud83d")", Thrown::Parse, "unpaired surrogate"},
    {"LowSurrogateEscapeRunsPastEnd", R"("\ud83d\ude0)", Thrown::Parse, "unterminated string"},
    {"UnpairedSurrogateInKey", R"({"\udfff":1})", Thrown::Parse, "unpaired surrogate"},
    {"NoColon", "{\"a\" 1}", Thrown::Parse, "expected ':'"},
    {"EndsAfterKey", "{\"a\"", Thrown::Parse, "expected ':'"},
    {"ObjectMissingComma", "{\"a\":1 \"b\":2}", Thrown::Parse, "expected ',' or '}'"},
    {"ObjectEndsAfterMember", "{\"a\":1", Thrown::Parse, "expected ',' or '}'"},
    {"ObjectClosedByBracket", "{\"a\":1]", Thrown::Parse, "expected ',' or '}'"},
    {"ArrayMissingComma", "[1 2]", Thrown::Parse, "expected ',' or ']'"},
    {"ArrayEndsAfterElement", "[1", Thrown::Parse, "expected ',' or ']'"},
    {"ArrayClosedByBrace", "[1}", Thrown::Parse, "expected ',' or ']'"},
    {"ArrayTrailingComma", "[1,]", Thrown::Parse, "unexpected character"},
    {"ArrayLeadingComma", "[,1]", Thrown::Parse, "unexpected character"},
    {"UnknownWord", "nul", Thrown::Parse, "unexpected character"},
    {"CapitalisedLiteral", "True", Thrown::Parse, "unexpected character"},
    {"ClosingBracket", "]", Thrown::Parse, "unexpected character"},
    {"SingleQuotes", "'a'", Thrown::Parse, "unexpected character"},
    {"LoneMinus", "-", Thrown::InvalidArgument, "invalid stod argument"},
    {"LonePlus", "+", Thrown::InvalidArgument, "invalid stod argument"},
    {"LonePoint", ".", Thrown::InvalidArgument, "invalid stod argument"},
    {"MinusThenLetter", "-x", Thrown::InvalidArgument, "invalid stod argument"},
    {"TwoSigns", "+-1", Thrown::InvalidArgument, "invalid stod argument"},
    {"ExponentOnly", "e5", Thrown::InvalidArgument, "invalid stod argument"},
    {"NumberInArray", "[.e1]", Thrown::InvalidArgument, "invalid stod argument"},
    {"Overflow", "1e999", Thrown::OutOfRange, "stod argument out of range"},
    {"NegativeOverflow", "-1e999", Thrown::OutOfRange, "stod argument out of range"},
    {"UnderflowToZero", "1e-400", Thrown::OutOfRange, "stod argument out of range"},
    {"UnderflowToSubnormal", "1e-310", Thrown::OutOfRange, "stod argument out of range"},
    {"OverflowInsideObject", "{\"size\":1e400}", Thrown::OutOfRange, "stod argument out of range"},
};

INSTANTIATE_TEST_SUITE_P(MiniJsonErrors, MiniJsonParseErrors, testing::ValuesIn(kErrorCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MiniJsonParse, ParseErrorIsAStandardException) {
    try {
        parse("[1 2]");
        FAIL();
    } catch (const std::exception& e) {
        // The cast starts from a std::exception reference, so it shows that a general handler
        // catches a ParseError and still gets its message.
        EXPECT_NE(dynamic_cast<const MiniJson::ParseError*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "expected ',' or ']'");
    }
}

TEST(MiniJsonParse, PositionPastTheEndIsEndOfInput) {
    const std::string text = "1";
    // The start lies beyond the one-byte text, not at its end. A check that merely compared the
    // position with the size for equality would miss this and read out of bounds.
    std::size_t position = 5;
    EXPECT_THROW(MiniJson::parseValue(text, position), MiniJson::ParseError);
}

// ---- Nesting bound --------------------------------------------------------------

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Depth 2 gives {"k":{"k":0}}. The innermost value is a number, so the text is valid and holds
// exactly as many containers as asked for.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "0";
    text += std::string(depth, '}');
    return text;
}

// Follows the first element of each array down in a loop, not by recursion. An empty array is
// counted before the loop stops, so [[]] gives 2, and an element of another kind ends the walk
// uncounted.
std::size_t arrayDepth(const Value& v) {
    std::size_t depth = 0;
    const Value* current = &v;
    while (current->isArray()) {
        ++depth;
        if (current->elements().empty()) break;
        current = &current->elements().front();
    }
    return depth;
}

TEST(MiniJsonDepth, AcceptsUpToTheBound) {
    const std::size_t bound = static_cast<std::size_t>(MiniJson::kMaxDepth);
    // The limit itself is still accepted, and the outermost container counts as level 1. The
    // number inside the innermost object adds no level, or the objects would fail at the limit
    // where the empty arrays pass.
    for (const std::size_t depth : {bound - 1, bound}) {
        std::size_t position = 0;
        const std::string text = nestedArrays(depth);
        const Value v = MiniJson::parseValue(text, position);
        EXPECT_EQ(arrayDepth(v), depth);
        EXPECT_EQ(position, text.size());
        EXPECT_NO_THROW(parse(nestedObjects(depth))) << depth;
    }
}

TEST(MiniJsonDepth, RefusesDeeperNesting) {
    const std::size_t over = static_cast<std::size_t>(MiniJson::kMaxDepth) + 1;
    // The mixed text has one array, one object and over - 2 arrays, which together make one level
    // too many. The unterminated text must report the nesting and not the end of input, so the
    // check has to happen on the way down. Without a limit, recursion through 100000 levels could
    // exhaust the stack.
    const std::string texts[] = {
        nestedArrays(over),
        nestedObjects(over),
        "[{\"a\":" + nestedArrays(over - 2) + "}]",  // mixed containers count alike
        std::string(100000, '['),                    // deep and unterminated
        nestedArrays(100000),
        nestedObjects(100000),
    };
    for (const std::string& text : texts) {
        try {
            parse(text);
            FAIL() << "accepted depth of text of size " << text.size();
        } catch (const MiniJson::ParseError& e) {
            EXPECT_STREQ(e.what(), "nesting too deep");
        }
    }
}

TEST(MiniJsonDepth, SiblingsDoNotAddUp) {
    // Each sibling is one level short of the limit and the outer array supplies the last one. The
    // count has to fall again when a container closes; otherwise the second sibling would start
    // from the depth that the first one reached.
    const std::string deep = nestedArrays(static_cast<std::size_t>(MiniJson::kMaxDepth) - 1);
    EXPECT_NO_THROW(parse("[" + deep + "," + deep + "," + deep + "]"));
}

// ---- Writer ---------------------------------------------------------------------

struct NumberCase {
    double value;
    const char* text;
};

TEST(MiniJsonWrite, Numbers) {
    // Whole values that fit a signed 64-bit integer are written in full, and the rest with six
    // significant digits in the manner of %g. So 1e15 keeps all its zeros, while 2^63, one past
    // the largest such integer, becomes 9.22337e+18. Negative zero takes the integer path and
    // loses its sign. Among fractions, 0.0001 stays plain and 0.00001 turns to exponent form.
    const NumberCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {42.0, "42"},
        {-7.0, "-7"},
        {1e15, "1000000000000000"},
        {123456789.0, "123456789"},
        {-9223372036854775808.0, "-9223372036854775808"},  // -2^63 is in range
        {9223372036854775808.0, "9.22337e+18"},            // 2^63 is not
        {1e20, "1e+20"},
        {-1e20, "-1e+20"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {3.14159265, "3.14159"},
        {0.00000015, "1.5e-07"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456.5, "123456"},  // %g rounds half to even on the binary value
        {1234567.5, "1.23457e+06"},
        {2.5e-300, "2.5e-300"},
        {1.7976931348623157e308, "1.79769e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(written(number(c.value)), c.text) << c.value;
    }
}

TEST(MiniJsonWrite, FractionsMatchTheStreamDefault) {
    // Values such as 999999.5 sit where rounding to six digits carries into a new digit and
    // changes the form, here to 1e+06. The ties added below alternate: 123400.5 goes down to
    // 123400 and 123401.5 up to 123402, both to the even neighbour.
    std::vector<double> values = {1.0 / 3, 2.0 / 3e10, 123.456789, 999999.5, 9999995.5, 1e-5 / 3, 6.02214076e23};
    for (int k = 0; k < 200; ++k) values.push_back(123400.5 + k);  // exact ties at the sixth digit
    // Doubles from pseudo-random bit patterns, over the whole exponent range.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    while (values.size() < 20000) {
        // The unsigned product wraps modulo 2^64, which is well defined. With a fixed starting
        // state each run tests the same values, so a failure can be repeated.
        state = state * 6364136223846793005u + 1442695040888963407u;
        double d = 0;
        // Copying the bytes reinterprets the pattern as a double without breaking the aliasing
        // rules, which a pointer cast would do.
        std::memcpy(&d, &state, sizeof d);
        // Infinities and NaN are skipped, and so are whole numbers, because the writer treats many
        // of those differently: 12345678 is written in full, where the stream would give
        // 1.23457e+07.
        if (std::isfinite(d) && d != std::trunc(d)) values.push_back(d);
    }
    for (const double d : values) {
        std::ostringstream expected;
        // Fixes the reference to a point as decimal sign, whatever global locale the new stream
        // has picked up.
        expected.imbue(std::locale::classic());
        expected << d;
        // The hexadecimal form shows the failing value exactly; six decimal digits could not
        // identify it.
        ASSERT_EQ(written(number(d)), expected.str()) << std::hexfloat << d;
    }
}

TEST(MiniJsonWrite, Scalars) {
    EXPECT_EQ(written(Value()), "null");
    EXPECT_EQ(written(Value(true)), "true");
    EXPECT_EQ(written(Value(false)), "false");
    // A string literal converts to bool more readily than to a class type, so this also shows that
    // text does not end up in the bool constructor.
    EXPECT_EQ(written(Value("text")), "\"text\"");
    EXPECT_EQ(written(Value(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

TEST(MiniJsonWrite, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\n\r\t", R"("\n\r\t")"},
        {"\x01", R"("\u0001")"},
        {"\x1b", R"("\u001b")"},
        {"\x1f", R"("\u001f")"},
        {"\b\f", R"("\u0008\u000c")"},
        {" /\x7f", "\" /\x7f\""},
        {"\xc3\xa9\x80\xff", "\"\xc3\xa9\x80\xff\""},
        {"ab\"cd\\ef", R"("ab\"cd\\ef")"},
        {"x\x01y\tz\n", R"("x\u0001y\tz\n")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.out;
}

TEST(MiniJsonWrite, LayoutOfTheDocumentation) {
    Value v = Value::object();
    v.append("a", number(1));
    v.append("b", Value::array());
    EXPECT_EQ(written(v), "{\n  \"a\": 1,\n  \"b\": []\n}");
}

TEST(MiniJsonWrite, IndentLevelPadsInnerLinesOnly) {
    Value inner = Value::array();
    inner.append(Value(true));
    inner.append(Value::object());
    Value v = Value::object();
    v.append("list", std::move(inner));
    v.append("k\"ey", Value("v"));
    // At level 2 the members stand at 2 * (2 + 1) = 6 spaces, the array elements at 8 and the
    // closing brace at 4. The opening brace gets no padding, because the caller has already placed
    // it on its line, for instance after a key.
    EXPECT_EQ(written(v, 2),
              "{\n"
              "      \"list\": [\n"
              "        true,\n"
              "        {}\n"
              "      ],\n"
              "      \"k\\\"ey\": \"v\"\n"
              "    }");
    Value empty = Value::array();
    EXPECT_EQ(written(empty, 3), "[]");
}

TEST(MiniJsonWrite, InstallRecordShape) {
    // The record is built from the inside out, since a child has to be complete before it is moved
    // into its parent. Members are written in the order in which set added them.
    Value file = Value::object();
    file.set("path", Value("data/a.pak"));
    file.set("sha256", Value(std::string(64, 'a')));
    Value files = Value::array();
    files.append(std::move(file));
    Value record = Value::object();
    record.set("version", number(12));
    record.set("files", std::move(files));
    EXPECT_EQ(written(record),
              "{\n"
              "  \"version\": 12,\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"data/a.pak\",\n"
              "      \"sha256\": \"" +
                  std::string(64, 'a') +
                  "\"\n"
                  "    }\n"
                  "  ]\n"
                  "}");
}

TEST(MiniJsonWrite, ControlBytesComeBackUnchanged) {
    // The explicit length of 5 keeps the final zero byte, at which a constructor from a plain
    // literal would stop.
    const std::string bytes("a\x01z\x1f\0", 5);
    const std::string text = written(Value(bytes));
    EXPECT_EQ(text, R"("a\u0001z\u001f\u0000")");
    EXPECT_EQ(parse(text).string(), bytes);
}

TEST(MiniJsonWrite, RoundTripOfAManifest) {
    const std::string manifest =
        "{\"version\":7,\"patcherVersion\":27,\"patcherUrl\":\"Patcher.exe\","
        "\"bundles\":[{\"name\":\"b1.zip\",\"size\":1024,\"sha256\":\"ab\",\"files\":[\"a\",\"b\\\\c\"]}],"
        "\"files\":[{\"path\":\"a\",\"size\":3,\"sha256\":\"cd\",\"url\":\"a\"}]}";
    // The source text is compact and the output is indented, so the two cannot be compared
    // directly. Instead, the output must reproduce itself when parsed and written once more, and
    // parsing must use it up to its last byte.
    const std::string once = written(parse(manifest));
    EXPECT_EQ(written(parse(once)), once);
    std::size_t position = 0;
    MiniJson::parseValue(once, position);
    EXPECT_EQ(position, once.size());
}

// Commas as decimal point and dots as thousands separators, to catch any
// conversion that listens to a locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the number 3, meaning groups of three digits. A stream that obeyed this
    // facet would write 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// Puts the process under a foreign number format for one test. The C++ global locale and the C
// locale are separate settings, consulted by streams and by functions such as strtod respectively,
// so both are changed and both are put back.
class MiniJsonLocale : public testing::Test {
protected:
    void SetUp() override {
        // The new locale takes ownership of the facet and deletes it with the last locale that
        // uses it, so there is no delete here. The call returns the former global locale.
        previousGlobal_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        // A null name merely asks for the current setting. The result is copied into a string,
        // because a later setlocale call may overwrite the buffer it points to.
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) previousC_ = current;
        // Stops at the first name the system knows. An unknown name returns null and changes
        // nothing, so on a machine with none of them the test still runs, with the comma set on
        // the C++ side alone.
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name)) break;
        }
    }
    // Undoes SetUp in reverse order. Both settings belong to the whole process, so one left behind
    // would reach the tests that run afterwards.
    void TearDown() override {
        std::setlocale(LC_NUMERIC, previousC_.c_str());
        std::locale::global(previousGlobal_);
    }

private:
    std::locale previousGlobal_;
    std::string previousC_ = "C";
};

TEST_F(MiniJsonLocale, NumbersIgnoreTheProcessAndStreamLocale) {
    EXPECT_EQ(parse("0.5").number(), 0.5);
    // The comma ends the number, as it does between array elements. A result of 1.5 would mean
    // that it had been taken for a decimal point.
    EXPECT_EQ(parse("1,5").number(), 1.0);
    std::ostringstream out;  // picks up the comma locale
    Value v = Value::array();
    v.append(number(1234567));
    v.append(number(0.5));
    v.append(number(1e20));
    MiniJson::write(v, out, 0);
    EXPECT_EQ(out.str(), "[\n  1234567,\n  0.5,\n  1e+20\n]");
}

// ---- Values ---------------------------------------------------------------------

TEST(MiniJsonValue, ConstructorsSetKindAndLeaveOtherPartsEmpty) {
    struct Case {
        Value value;
        Kind kind;
    };
    const Case cases[] = {
        {Value(), Kind::Null},      {Value(true), Kind::Bool},     {Value(2.5), Kind::Number},
        {Value("s"), Kind::String}, {Value::array(), Kind::Array}, {Value::object(), Kind::Object},
    };
    // The accessors may be called on a value of another kind: they neither throw nor convert, but
    // give false, 0.0, an empty string or an empty list. A caller that must tell a real 0 from a
    // missing number has to look at the kind.
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.boolean(), c.kind == Kind::Bool);
        EXPECT_EQ(c.value.number(), c.kind == Kind::Number ? 2.5 : 0.0);
        EXPECT_EQ(c.value.string(), c.kind == Kind::String ? "s" : "");
        EXPECT_TRUE(c.value.elements().empty());
        EXPECT_TRUE(c.value.members().empty());
    }
}

TEST(MiniJsonValue, FindReturnsTheFirstOfDuplicates) {
    const Value v = parse(R"({"a":1,"A":2,"a":3})");
    ASSERT_EQ(v.members().size(), 3u);
    // Duplicates stay in the list in source order and find gives the first, here 1 and not 3. Case
    // matters, and an absent key gives a null pointer that callers must check before using it.
    const Value* a = v.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number(), 1.0);
    EXPECT_EQ(v.find("A")->number(), 2.0);
    EXPECT_EQ(v.find("b"), nullptr);
    EXPECT_EQ(v.find(""), nullptr);
}

// Lookup on a value that is not an object gives null, where set and append throw. The array case
// shows that an element equal to the key does not count as a match.
TEST(MiniJsonValue, FindOnOtherKindsFindsNothing) {
    for (const char* text : {"null", "true", "1", "\"a\"", "[\"a\"]"}) {
        EXPECT_EQ(parse(text).find("a"), nullptr) << text;
    }
}

TEST(MiniJsonValue, SetReplacesTheFirstMatchInPlace) {
    Value v = parse(R"({"a":1,"b":2,"a":3})");
    // Just the first "a" changes, in its old place; the later duplicate keeps its 3. A key that is
    // not there yet, such as "c", goes to the end.
    v.set("a", Value("x"));
    v.set("c", Value(true));
    EXPECT_EQ(written(v), "{\n  \"a\": \"x\",\n  \"b\": 2,\n  \"a\": 3,\n  \"c\": true\n}");

    Value fresh = Value::object();
    fresh.set("k", number(1));
    fresh.set("k", number(2));
    ASSERT_EQ(fresh.members().size(), 1u);
    EXPECT_EQ(fresh.find("k")->number(), 2.0);
}

TEST(MiniJsonValue, KeysAreComparedByteForByte) {
    Value v = Value::object();
    // A comparison that stopped at the zero byte would take this key for "a", and the next set
    // would replace it instead of adding a second member.
    v.set(std::string("a\0b", 3), number(1));
    v.set("a", number(2));
    EXPECT_EQ(v.members().size(), 2u);
    EXPECT_EQ(v.find(std::string_view("a\0b", 3))->number(), 1.0);
    EXPECT_EQ(v.find("a")->number(), 2.0);
}

// The fallback depends on the kind, not on the content: an empty string is still a string and is
// returned as it is.
TEST(MiniJsonValue, StringOr) {
    EXPECT_EQ(Value("play").stringOr("none"), "play");
    EXPECT_EQ(Value("").stringOr("none"), "");
    EXPECT_EQ(Value(1.0).stringOr("none"), "none");
    EXPECT_EQ(Value().stringOr(""), "");
}

// The append with one argument belongs to arrays, and the append with a key and set belong to
// objects. A refused call leaves the value as it was, which the last check confirms for the
// string.
TEST(MiniJsonValue, ContainerOperationsRefuseOtherKinds) {
    Value s("text");
    EXPECT_THROW(s.append(Value()), std::logic_error);
    EXPECT_THROW(s.append("k", Value()), std::logic_error);
    EXPECT_THROW(s.set("k", Value()), std::logic_error);
    Value array = Value::array();
    EXPECT_THROW(array.set("k", Value()), std::logic_error);
    Value object = Value::object();
    EXPECT_THROW(object.append(Value()), std::logic_error);
    EXPECT_EQ(written(s), "\"text\"");
}

// States what a value must look like after it has been moved from: kind null, with the scalar
// parts reset and the text and lists empty.
void expectEmpty(const Value& v) {
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(v.boolean());
    EXPECT_EQ(v.number(), 0.0);
    EXPECT_TRUE(v.string().empty());
    EXPECT_TRUE(v.elements().empty());
    EXPECT_TRUE(v.members().empty());
}

TEST(MiniJsonValue, MovedFromValuesAreEmpty) {
    const std::string long_text(100, 'x');  // beyond any small-string buffer
    // Covers the scalar kinds as well, because a defaulted move would merely copy the kind, the
    // bool and the number and leave them in the source. The long text and the one-letter text
    // differ too: typical string classes hand over a heap buffer for one and copy characters for
    // the other.
    Value values[] = {Value(true), Value(3.0), Value(long_text), Value("s"), parse("[1,2]"), parse(R"({"a":[1]})")};
    for (Value& v : values) {
        const std::string before = written(v);
        Value moved(std::move(v));
        expectEmpty(v);  // NOLINT(bugprone-use-after-move): the state is the point
        EXPECT_EQ(written(moved), before);

        // The target already holds an array, so the assignment must discard the old content as
        // well as take the new.
        Value assigned = parse("[true]");
        assigned = std::move(moved);
        expectEmpty(moved);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(written(assigned), before);
    }
}

TEST(MiniJsonValue, AppendMovesTheValueIn) {
    Value element = parse("[1,2,3]");
    Value array = Value::array();
    array.append(std::move(element));
    // The caller's value is left empty, so it was taken over and not copied. Code that still needs
    // the value after append must pass a copy.
    expectEmpty(element);  // NOLINT(bugprone-use-after-move)
    Value member = Value("m");
    Value object = Value::object();
    object.append("k", std::move(member));
    object.set("k", Value("n"));
    expectEmpty(member);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(array.elements().front().elements().size(), 3u);
}

TEST(MiniJsonValue, AssigningFromOwnChild) {
    Value v = parse(R"({"a":{"b":[1,2]},"c":0})");
    // The right-hand side lives inside the value being replaced. The new content must be secured
    // before the old tree is released, or the source would be destroyed in the middle of the
    // assignment.
    v = v.find("a")->members().front().second;  // copy of a grandchild
    EXPECT_EQ(written(v), "[\n  1,\n  2\n]");

    Value w = parse("[[\"inner\"],2]");
    // The cast allows moving out of an element reached through const access. It is well defined
    // because w itself is not const.
    Value& child = const_cast<Value&>(w.elements().front());
    w = std::move(child);
    EXPECT_EQ(written(w), "[\n  \"inner\"\n]");
}

TEST(MiniJsonValue, CopiesAreDeep) {
    Value original = parse(R"({"a":[1]})");
    Value copy = original;
    // Changing the copy must leave the original's nested array alone, so the two trees cannot
    // share their members.
    copy.set("a", Value("changed"));
    EXPECT_EQ(written(original), "{\n  \"a\": [\n    1\n  ]\n}");
    EXPECT_EQ(copy.find("a")->string(), "changed");
}

}  // namespace
