#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/symlink.h"
#include "support/temp_dir.h"

namespace {

// Marks the document as existing, as it would be after reading a real file.
SettingsDocument documentOf(std::initializer_list<std::string> lines) {
    SettingsDocument document;
    document.lines = lines;
    document.exists = true;
    return document;
}

struct TokenCase {
    const char* line;
    const char* key;
    const char* value;
};

// The key ends at the first blank after it. The value runs from the next non-blank to the last
// one, so "1920   1080" keeps its inner blanks. A comment line gets no special treatment: its key
// is ";".
TEST(SettingsLine, KeyAndValueAreTheTokensBetweenBlanks) {
    const TokenCase cases[] = {
        {"  SFXRenderOff \t 1 \t ", "SFXRenderOff", "1"},
        {"fpslimit 60", "fpslimit", "60"},
        {"\tresolution 1920   1080", "resolution", "1920   1080"},
        {"lonekey", "lonekey", ""},
        {"lonekey   \t", "lonekey", ""},
        {"", "", ""},
        {" \t ", "", ""},
        {"; a comment line", ";", "a comment line"},
        {"key\tvalue with  inner blanks  ", "key", "value with  inner blanks"},
    };
    for (const TokenCase& c : cases) {
        // The quotes in the failure text make leading and trailing blanks visible.
        EXPECT_EQ(lineKey(c.line), c.key) << '"' << c.line << '"';
        EXPECT_EQ(lineValue(c.line), c.value) << '"' << c.line << '"';
    }
}

TEST(SettingsRead, MissingFileHasNoLinesAndDoesNotExist) {
    TempDir folder;
    const SettingsDocument document = readSettings(folder / "zhon.ini");
    EXPECT_FALSE(document.exists);
    EXPECT_TRUE(document.lines.empty());
}

// An empty file and a missing one both have no lines; the exists flag is what tells them apart.
TEST(SettingsRead, EmptyFileExists) {
    TempDir folder;
    writeFile(folder / "zhon.ini", "");
    const SettingsDocument document = readSettings(folder / "zhon.ini");
    EXPECT_TRUE(document.exists);
    EXPECT_TRUE(document.lines.empty());
}

TEST(SettingsRead, LineBreaksOfEitherKindAreRemoved) {
    TempDir folder;
    // "c 3" is followed by two carriage returns and both are dropped. The blank line is kept as an
    // empty string, and the last line counts although no line break ends it.
    writeFile(folder / "zhon.ini", "a 1\r\nb 2\nc 3\r\r\n\r\nlast");
    const SettingsDocument document = readSettings(folder / "zhon.ini");
    const std::vector<std::string> expected = {"a 1", "b 2", "c 3", "", "last"};
    EXPECT_EQ(document.lines, expected);
}

// Two vsync lines give the first value, 1. "Fullscreen 0" does not answer for "fullscreen", so the
// text is empty and the integer is the fallback 1, not 0.
TEST(SettingsGet, FirstLineOfAKeyWinsAndKeysAreCaseSensitive) {
    const SettingsDocument document = documentOf({"Fullscreen 0", "vsync 1", "vsync 0"});
    EXPECT_EQ(getText(document, "vsync"), "1");
    EXPECT_EQ(getText(document, "fullscreen"), "");
    EXPECT_EQ(getInteger(document, "fullscreen", 1), 1);
}

struct IntegerCase {
    const char* value;
    int expected;
};

TEST(SettingsGet, IntegerReadsLikeStoiOrFallsBack) {
    const IntegerCase cases[] = {
        {"60", 60},         {"60fps", 60},        {"1.5", 1}, {"-5", -5},
        {"+7", 7},          {"abc", 42},          {"", 42},   {"2147483647", 2147483647},
        {"2147483648", 42}, {"-99999999999", 42},
    };
    for (const IntegerCase& c : cases) {
        const SettingsDocument document = documentOf({std::string("key ") + c.value});
        EXPECT_EQ(getInteger(document, "key", 42), c.expected) << c.value;
    }
    EXPECT_EQ(getInteger(documentOf({}), "key", 42), 42);
}

struct DecimalCase {
    const char* value;
    float expected;
};

TEST(SettingsGet, DecimalReadsLikeStofOrFallsBack) {
    const DecimalCase cases[] = {
        {"0.5", 0.5f}, {"0.5xyz", 0.5f}, {"1e-9", 1e-9f}, {"-2", -2.0f},
        {"abc", 7.0f}, {"1e50", 7.0f},   {"nan", 7.0f},   {"", 7.0f},
    };
    for (const DecimalCase& c : cases) {
        const SettingsDocument document = documentOf({std::string("key ") + c.value});
        EXPECT_EQ(getDecimal(document, "key", 7.0f), c.expected) << c.value;
    }
}

struct PairCase {
    const char* value;
    bool ok;
    int first;
    int second;
};

// Blanks must separate the two numbers, so "1920x1080" fails, while text after the second number
// is ignored. Negative numbers pass: limits on the size are not applied at this level.
TEST(SettingsGet, PairNeedsTwoIntegers) {
    const PairCase cases[] = {
        {"1920 1080", true, 1920, 1080},
        {"1280\t720 trailing", true, 1280, 720},
        {"1920x1080", false, 0, 0},
        {"1920", false, 0, 0},
        {"", false, 0, 0},
        {"-1 5", true, -1, 5},
    };
    for (const PairCase& c : cases) {
        const SettingsDocument document = documentOf({std::string("resolution ") + c.value});
        int first = 0;
        int second = 0;
        EXPECT_EQ(getPair(document, "resolution", first, second), c.ok) << c.value;
        // After a failure the two outputs are not checked, so callers should not rely on their
        // contents.
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.value;
            EXPECT_EQ(second, c.second) << c.value;
        }
    }
}

// The line is rewritten as key, one space and value, which drops the old indentation, the tab and
// the trailing comment. The second vsync line stays as it was.
TEST(SettingsSet, ReplacesOnlyTheFirstLineOfTheKeyWhole) {
    SettingsDocument document = documentOf({"# keep me", "  vsync\t1 ; old comment", "vsync 0", "other x"});
    setValue(document, "vsync", "0");
    const std::vector<std::string> expected = {"# keep me", "vsync 0", "vsync 0", "other x"};
    EXPECT_EQ(document.lines, expected);
}

// The new line goes after the trailing blank line, not in its place.
TEST(SettingsSet, AppendsAMissingKeyAtTheEnd) {
    SettingsDocument document = documentOf({"a 1", ""});
    setValue(document, "ZOOMLIMIT", "0");
    const std::vector<std::string> expected = {"a 1", "", "ZOOMLIMIT 0"};
    EXPECT_EQ(document.lines, expected);
}

TEST(SettingsWrite, EveryLineEndsWithCarriageReturnLineFeed) {
    TempDir folder;
    const SettingsDocument document = documentOf({"# comment", "", "vsync 1"});
    ASSERT_TRUE(writeSettings(folder / "zhon.ini", document));
    EXPECT_EQ(readFile(folder / "zhon.ini"), "# comment\r\n\r\nvsync 1\r\n");
    // No temporary file may be left beside the settings after a successful write.
    EXPECT_FALSE(std::filesystem::exists(folder / "zhon.ini.tmp"));
}

TEST(SettingsWrite, ReplacesALongerFileCompletely) {
    TempDir folder;
    // The old content is longer than the new, so any leftover tail would show up in the
    // comparison.
    writeFile(folder / "zhon.ini", "a 1\nb 2\nc 3\nd 4\n");
    ASSERT_TRUE(writeSettings(folder / "zhon.ini", documentOf({"a 9"})));
    EXPECT_EQ(readFile(folder / "zhon.ini"), "a 9\r\n");
}

// Covers two failures: a missing parent folder is not created, and a folder standing at the target
// is neither replaced nor removed.
TEST(SettingsWrite, FailsWhenTheFileCannotBeCreated) {
    TempDir folder;
    EXPECT_FALSE(writeSettings(folder / "missing-folder" / "zhon.ini", documentOf({"a 1"})));
    std::filesystem::create_directory(folder / "zhon.ini");  // a folder stands where the file would go
    EXPECT_FALSE(writeSettings(folder / "zhon.ini", documentOf({"a 1"})));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "zhon.ini"));
}

TEST(SettingsWrite, WritesThroughASymbolicLink) {
    TempDir folder;
    writeFile(folder / "real.ini", "a 1\n");
    // Creating a link can be refused by the system, in which case there is nothing to test.
    if (!makeSymlink(folder / "real.ini", folder / "zhon.ini")) GTEST_SKIP() << kNoSymlink;
    ASSERT_TRUE(writeSettings(folder / "zhon.ini", documentOf({"a 2"})));
    // Replacing the directory entry would turn the link into a plain file and leave the target
    // old, so both the link and the target's bytes are checked.
    EXPECT_TRUE(isSymlink(folder / "zhon.ini"));
    EXPECT_EQ(readFile(folder / "real.ini"), "a 2\r\n");
}

TEST(SettingsWrite, ReadWriteRoundTripKeepsUnmanagedLines) {
    TempDir folder;
    // The text already uses carriage return and line feed, so an exact round trip is possible. The
    // indented line shows that lines are stored whole, not rebuilt from key and value.
    const std::string original = "; header\r\n\r\nunknownKey some value\r\n  indented  7  \r\n";
    writeFile(folder / "zhon.ini", original);
    ASSERT_TRUE(writeSettings(folder / "zhon.ini", readSettings(folder / "zhon.ini")));
    EXPECT_EQ(readFile(folder / "zhon.ini"), original);
}

}  // namespace
