/*
 * Checks the conversions between UTF-8, UTF-16 and file system paths, and the percent-encoding of
 * URL paths. Tables of named rows feed the parameterised suites, and two loops then cover what
 * tables cannot: each Unicode scalar value, and each of the 256 byte values. The path tests split
 * by platform. On Windows a name has to be valid UTF-8 or the conversion throws, while elsewhere
 * its bytes go through unchanged and only the wide form replaces what is not UTF-8.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Names each parameterised case after its table row.
struct CaseName {
    // Works for any row type with a `name` field. GoogleTest takes the result as part of the
    // test's name, so names must be unique within an instantiation and made of letters, digits and
    // underscores.
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& row) const {
        return row.param.name;
    }
};

struct Utf8Case {
    const char* name;
    // A std::string can hold NUL bytes, but a plain literal ends at the first one; rows with a NUL
    // therefore use the s suffix, which keeps the full length.
    std::string input;
    std::u16string expected;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. It prints the row's name instead of bytes that may not be printable.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToWide : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWide, ConvertsAndReplacesInvalidSequences) {
    EXPECT_EQ(utf8ToWide(GetParam().input), GetParam().expected);
}

using namespace std::string_literals;

// Most rows sit on the edges of the ranges for each sequence length and on both sides of the
// surrogate gap. Beyond U+FFFF the result is a pair: F0 9F 98 80 is U+1F600, less 0x10000 leaves
// 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
INSTANTIATE_TEST_SUITE_P(Valid, Utf8ToWide,
                         testing::Values(Utf8Case{"empty", "", u""},
                                         Utf8Case{"ascii", "Patch/data 1.pak", u"Patch/data 1.pak"},
                                         Utf8Case{"nul_kept", "a\0b"s, u"a\0b"s},
                                         Utf8Case{"two_bytes", "\xC3\xA9", u"\u00E9"},
                                         Utf8Case{"three_bytes", "\xE2\x82\xAC", u"\u20AC"},
                                         Utf8Case{"four_bytes_pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                                         Utf8Case{"lowest_two_byte", "\xC2\x80", u"\u0080"},
                                         Utf8Case{"highest_two_byte", "\xDF\xBF", u"\u07FF"},
                                         Utf8Case{"lowest_three_byte", "\xE0\xA0\x80", u"\u0800"},
                                         Utf8Case{"below_surrogates", "\xED\x9F\xBF", u"\uD7FF"},
                                         Utf8Case{"above_surrogates", "\xEE\x80\x80", u"\uE000"},
                                         Utf8Case{"highest_bmp", "\xEF\xBF\xBF", u"\uFFFF"},
                                         Utf8Case{"lowest_four_byte", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
                                         Utf8Case{"highest_scalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
                                         Utf8Case{"replacement_char_itself", "\xEF\xBF\xBD", u"\uFFFD"}),
                         CaseName());

// One U+FFFD per maximal subpart: a valid prefix of a sequence is replaced as a
// whole, a byte that cannot start or continue one is replaced on its own.
INSTANTIATE_TEST_SUITE_P(
    Invalid, Utf8ToWide,
    testing::Values(Utf8Case{"lone_ff", "\xFF", u"\uFFFD"},
                    Utf8Case{"lone_fe_between",
                             "a\xFE"
                             "b",
                             u"a\uFFFDb"},
                    Utf8Case{"lone_continuation", "\x80", u"\uFFFD"},
                    Utf8Case{"continuations_each", "\x80\xBF\x80", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"truncated_two_at_end", "ab\xC3", u"ab\uFFFD"},
                    Utf8Case{"truncated_two_before_ascii",
                             "\xC3"
                             "A",
                             u"\uFFFDA"},
                    Utf8Case{"truncated_three_at_end", "\xE2\x82", u"\uFFFD"},
                    Utf8Case{"truncated_three_before_ascii",
                             "\xE2\x82"
                             "A",
                             u"\uFFFDA"},
                    Utf8Case{"truncated_four_at_end", "\xF0\x9F\x98", u"\uFFFD"},
                    Utf8Case{"truncated_four_before_ascii",
                             "\xF0\x9F\x98"
                             "A",
                             u"\uFFFDA"},
                    Utf8Case{"lead_then_valid_sequence", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
                    Utf8Case{"truncated_then_valid_four", "\xF0\x9F\xF0\x9F\x98\x80", u"\uFFFD\xD83D\xDE00"},
                    Utf8Case{"overlong_c0", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    Utf8Case{"overlong_c1", "\xC1\xBF", u"\uFFFD\uFFFD"},
                    Utf8Case{"overlong_three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"overlong_three_max", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"overlong_four", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"overlong_four_max", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"high_surrogate_encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"low_surrogate_encoded", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"encoded_pair_cesu", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"above_max_f4", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"above_max_f5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"five_byte_form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                    // The example of the Unicode Standard, section 3.9 (U+FFFD substitution).
                    Utf8Case{"unicode_standard_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                             u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"}),
    CaseName());

struct WideCase {
    const char* name;
    std::u16string input;
    std::string expected;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WideToUtf8 : public testing::TestWithParam<WideCase> {};

// The replacement is U+FFFD, three bytes in UTF-8, so a lone surrogate cannot be recovered by
// converting back.
TEST_P(WideToUtf8, ConvertsAndReplacesLoneSurrogates) { EXPECT_EQ(wideToUtf8(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    All, WideToUtf8,
    testing::Values(WideCase{"empty", u"", ""}, WideCase{"ascii", u"{\"action\":\"play\"}", "{\"action\":\"play\"}"},
                    WideCase{"nul_kept", u"a\0b"s, "a\0b"s}, WideCase{"two_bytes", u"\u00E9", "\xC3\xA9"},
                    WideCase{"three_bytes", u"\u20AC", "\xE2\x82\xAC"},
                    WideCase{"highest_bmp", u"\uFFFF", "\xEF\xBF\xBF"},
                    WideCase{"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                    WideCase{"highest_pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
                    WideCase{"lone_high_at_end", u"a\xD83D", "a\xEF\xBF\xBD"},
                    WideCase{"lone_high_before_ascii",
                             u"\xD83D"
                             "b",
                             "\xEF\xBF\xBD"
                             "b"},
                    WideCase{"lone_low", u"\xDE00", "\xEF\xBF\xBD"},
                    WideCase{"reversed_pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    WideCase{"high_then_pair", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                    WideCase{"pair_then_low", u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD"}),
    CaseName());

// Every Unicode scalar value survives UTF-16 -> UTF-8 -> UTF-16 and takes the
// number of UTF-8 bytes its range calls for.
TEST(TextRoundTrip, EveryScalarValue) {
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values, and would come back as U+FFFD instead of themselves.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string wide;
        if (cp < 0x10000) {
            wide.push_back(static_cast<char16_t>(cp));
        } else {
            // The pair is worked out here rather than by the code under test. For U+10FFFF,
            // 0xFFFFF remains after the subtraction, which gives DBFF and DFFF.
            wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string utf8 = wideToUtf8(wide);
        // One, two and three bytes carry 7, 11 and 16 bits: U+07FF takes two bytes and U+0800
        // three. The size is checked apart from the round trip, which alone would miss an overlong
        // form that both directions agree on.
        const std::size_t expectedSize = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // ASSERT stops at the first bad value, so one mistake does not print a message for each of
        // more than a million values.
        ASSERT_EQ(utf8.size(), expectedSize) << "U+" << std::hex << cp;
        ASSERT_EQ(utf8ToWide(utf8), wide) << "U+" << std::hex << cp;
    }
}

struct UrlCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlEncodePath : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlEncodePath, Encodes) { EXPECT_EQ(urlEncodePath(GetParam().input), GetParam().expected); }

// The input is taken as a raw path. A percent sign is itself encoded, so encoding a path twice
// changes it again: "%20" would become "%2520". Slashes stay as separators and dot segments are
// not resolved. Encoding goes byte by byte, so a two-byte character gives two escapes.
INSTANTIATE_TEST_SUITE_P(All, UrlEncodePath,
                         testing::Values(UrlCase{"empty", "", ""},
                                         UrlCase{"unreserved_unchanged", "/patch/Data-01_x.v2~/ABCxyz09.pak",
                                                 "/patch/Data-01_x.v2~/ABCxyz09.pak"},
                                         UrlCase{"space", "/a b", "/a%20b"}, UrlCase{"percent", "/100%", "/100%25"},
                                         UrlCase{"plus", "/a+b", "/a%2Bb"},
                                         UrlCase{"query_and_fragment", "/a?b#c", "/a%3Fb%23c"},
                                         UrlCase{"colon_and_backslash", "/c:\\x", "/c%3A%5Cx"},
                                         UrlCase{"utf8_bytes_upper_hex", "/\xC3\xA9", "/%C3%A9"},
                                         UrlCase{"high_bytes_not_letters", "\x80\xFF", "%80%FF"},
                                         UrlCase{"control_bytes", "\0\n\x7F"s, "%00%0A%7F"},
                                         UrlCase{"dot_segments_kept", "/../a", "/../a"}),
                         CaseName());

TEST(UrlEncodePathBytes, EncodesEveryByteOutsideTheUnreservedSet) {
    // The unreserved characters of RFC 3986, and the slash.
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~/";
    for (int value = 0; value < 256; ++value) {
        // Built with a count, so that value 0 is a string of one NUL byte. An empty string would
        // be found at position 0 and count as unreserved.
        const std::string byte(1, static_cast<char>(value));
        const std::string encoded = urlEncodePath(byte);
        if (unreserved.find(byte) != std::string::npos) {
            EXPECT_EQ(encoded, byte) << value;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // The high four bits come first, in upper case: 0x2B gives "%2B". `value` is an int
            // from 0 to 255, so both indexes stay within the 16 digits.
            const std::string expected = {'%', kHex[value >> 4], kHex[value & 0xF]};
            EXPECT_EQ(encoded, expected) << value;
        }
    }
}

// Names are UTF-8 on every platform: each reaches the file system as the
// characters it spells, and comes back as the same bytes.
TEST(NarrowPath, Utf8NamesAreTheCharactersTheySpell) {
    struct Case {
        const char* name;
        std::string utf8;
        // The same name in UTF-16, written out separately so that the expected value does not come
        // from the conversions being tested.
        std::u16string wide;
    };
    // The rows go from ASCII through accents to names that mix Cyrillic and Greek, Chinese
    // characters, and an emoji that needs a surrogate pair, so a conversion by way of a Western
    // code page would lose some of them.
    const Case cases[] = {
        {"ascii", "Data/model.res", u"Data/model.res"},
        {"accents", "Locale/fr/G\xC3\xA9n\xC3\xA9ral \xC3\xA9t\xC3\xA9.txt",
         u"Locale/fr/G\u00E9n\u00E9ral \u00E9t\u00E9.txt"},
        {"sharp s",
         "Data/Stra\xC3\x9F"
         "e.res",
         u"Data/Stra\u00DFe.res"},
        {"outside every Western code page", "Data/\xD0\x96\xCE\xA9.res", u"Data/\u0416\u03A9.res"},
        {"cjk", "Locale/\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE5\xAD\x97.txt",
         u"Locale/\u4E2D\u6587/\u6587\u5B57.txt"},
        {"emoji", "Data/\xF0\x9F\x8E\x89.res", u"Data/\U0001F389.res"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = narrowToPath(c.utf8);
#ifdef _WIN32
        // wchar_t has 16 bits on Windows, so the units are copied one for one, surrogate pairs
        // included.
        EXPECT_EQ(path.native(), std::wstring(c.wide.begin(), c.wide.end())) << c.name;
        // Starts from a path built directly from the wide text, so that mistakes in the two
        // directions cannot cancel out.
        EXPECT_EQ(pathToNarrow(std::filesystem::path(std::wstring(c.wide.begin(), c.wide.end()))), c.utf8) << c.name;
#else
        EXPECT_EQ(path.native(), c.utf8) << c.name;
#endif
        EXPECT_EQ(pathToWide(path), c.wide) << c.name;
        EXPECT_EQ(pathToNarrow(path), c.utf8) << c.name;
    }
}

#ifdef _WIN32
// The conversions above must not depend on the process running with a UTF-8
// code page (an application manifest setting that older Windows ignores):
// here the tests run in the ANSI code page of the machine.
TEST(NarrowPath, TestsRunOutsideAUtf8CodePage) {
    // In a process whose code page is UTF-8, a conversion that wrongly went through the code page
    // would still give the right names, and the tests above would pass for the wrong reason.
    EXPECT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "the Windows tests would not show the names' conversion";
}

// A name that is not UTF-8 (from a zip or a manifest) has no file name: it is
// refused, never decoded in some code page into another name.
TEST(NarrowPath, InvalidUtf8AndUnpairedSurrogatesThrow) {
    // In order: a Latin-1 byte, a cut sequence, an overlong slash, an encoded surrogate, a value
    // above U+10FFFF and a byte that UTF-8 does not use. Read leniently, C0 AF would turn into a
    // path separator.
    const std::string names[] = {"caf\xE9.txt", "\xC3", "\xC0\xAF.txt", "\xED\xA0\x80.txt", "\xF4\x90\x80\x80", "\xFF"};
    for (const std::string& name : names) EXPECT_THROW(narrowToPath(name), std::exception) << name;
    // A high surrogate followed by an ordinary letter, then below a low one on its own: neither
    // has a UTF-8 form.
    EXPECT_THROW(pathToNarrow(std::filesystem::path(L"a\xD800"
                                                    L"b.txt")),
                 std::exception);
    EXPECT_THROW(pathToNarrow(std::filesystem::path(L"\xDC00")), std::exception);
    // The display form never fails.
    EXPECT_EQ(pathToWide(std::filesystem::path(L"a\xD800")), u"a\xD800");
    // Empty is a valid name in both directions and does not count as a failed conversion.
    EXPECT_TRUE(narrowToPath("").empty());
    EXPECT_EQ(pathToNarrow({}), "");
}

TEST(NarrowPath, BytesPassThroughBothWays) {
    // The test exists under the same name on both platforms and is reported as skipped here, so
    // the difference shows in the results.
    GTEST_SKIP() << "POSIX only: Windows paths are UTF-16, reached through UTF-8";
}

TEST(NarrowPath, JoinsUnderADirectory) {
    GTEST_SKIP() << "POSIX only: a path beginning with a slash is not absolute on Windows";
}
#else
// On POSIX systems a name's bytes are the path, whatever their encoding.
TEST(NarrowPath, BytesPassThroughBothWays) {
    // Two of these names are not UTF-8, and unlike on Windows they are accepted. Callers on POSIX
    // therefore cannot count on narrowToPath to reject a badly encoded name.
    const std::string names[] = {"data/file.pak", "caf\xC3\xA9.txt", "latin1_\xE9.txt", "bad_\xFF\xC0.bin", ""};
    for (const std::string& name : names) {
        const std::filesystem::path path = narrowToPath(name);
        EXPECT_EQ(path.native(), name);
        EXPECT_EQ(pathToNarrow(path), name);
    }
}

// For display and command lines the bytes read as UTF-8; what is not UTF-8
// shows as U+FFFD instead of failing.
TEST(NarrowPath, WideFormReadsTheBytesAsUtf8) {
    EXPECT_EQ(pathToWide(narrowToPath("Jeux/caf\xC3\xA9")), u"Jeux/caf\u00E9");
    // E9 opens a three-byte sequence that the end of the name cuts off, so one U+FFFD stands for
    // it. The original byte is gone from the wide form; pathToNarrow is the way to get the name
    // back.
    EXPECT_EQ(pathToWide(narrowToPath("latin1_\xE9")), u"latin1_\uFFFD");
    EXPECT_EQ(pathToWide({}), u"");
}

TEST(NarrowPath, JoinsUnderADirectory) {
    // The name has no leading slash, so operator/ appends it; an absolute right-hand side would
    // replace the directory. No such folder needs to exist, as this only works on the path's text.
    const std::filesystem::path joined = std::filesystem::path("/games/korvale") / narrowToPath("data/\xE9.pak");
    EXPECT_EQ(pathToNarrow(joined), "/games/korvale/data/\xE9.pak");
}
#endif

}  // namespace
