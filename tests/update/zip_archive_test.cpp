// The archive reader over real files: what it reads back, which entries it
// refuses to extract, and the names it reports.
#include "update/bundles/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "zip_archive_fixture.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so the `temp` member is not shared between
// tests. The round-trip and bad-entry suites derive from this class to get the same helpers.
class ZipArchiveTest : public ::testing::Test {
protected:
    TempDir temp;

    // Returns the path so that the call can be nested inside `archive.open(...)`. Without a name,
    // repeated calls in one test go to the same a.zip, so an archive still open on it should be
    // closed or destroyed before the next call.
    fs::path write(const std::string& bytes, const std::string& name = "a.zip") {
        writeFile(temp / name, bytes);
        return temp / name;
    }
    fs::path writeZip(const std::vector<ZipFixtureEntry>& entries, bool zip64 = false) {
        return write(buildZip(entries, zip64));
    }
};

// Deterministic bytes, so a test can rebuild the expected content. 131 is odd, so i * 131 runs
// through all 256 byte values before repeating, and i / 977 shifts the sequence by one every 977
// bytes, so that a block read twice or from the wrong place shows up. For example, bytes 0, 1 and
// 2 are 0, 131 and 6, and byte 977 is 244 rather than 243.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

// The entry's DOS time as the local time it stands for.
std::time_t dosToTime(std::uint16_t time, std::uint16_t date) {
    std::tm tm{};
    // DOS years count from 1980 and tm_year from 1900: the fixture's 2021 is stored as 41 and
    // becomes 121.
    tm.tm_year = (date >> 9) + 80;
    // DOS months start at 1, tm_mon at 0.
    tm.tm_mon = ((date >> 5) & 0xF) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    // The field holds two-second units in five bits, so 30 seconds is stored as 15 and odd seconds
    // cannot be expressed.
    tm.tm_sec = (time & 0x1F) * 2;
    // A negative value makes mktime work out whether daylight saving applies on that date. With 0,
    // a July time would come out an hour off in zones that observe it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::time_t modificationTime(const fs::path& file) {
    using namespace std::chrono;
    // The file clock may have another epoch than the system clock, so the time is converted before
    // it can be compared with the time_t from dosToTime.
    return system_clock::to_time_t(file_clock::to_sys(fs::last_write_time(file)));
}

// The label becomes part of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores.
struct RoundTripCase {
    const char* label;
    std::size_t size;
    bool deflate;
    bool zip64;
};

class ZipArchiveRoundTrip : public ZipArchiveTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ZipArchiveRoundTrip, ExtractsTheContentAndItsModificationTime) {
    const RoundTripCase& c = GetParam();
    ZipFixtureEntry entry;
    entry.name = "Data/file.bin";
    entry.content = pattern(c.size);
    entry.deflate = c.deflate;
    ZipArchive archive;
    // The asserts stop the test here and at the extraction, since the checks after them would have
    // no entry or no output file to look at.
    ASSERT_TRUE(archive.open(writeZip({entry}, c.zip64)));
    ASSERT_EQ(archive.entryCount(), 1u);
    EXPECT_EQ(archive.entryName(0), "Data/file.bin");
    EXPECT_FALSE(archive.isDirectory(0));
    ASSERT_EQ(archive.extractToFile(0, temp / "out.bin"), ZipArchive::Write::Written);
    EXPECT_EQ(readFile(temp / "out.bin"), entry.content);
    // The entry keeps the fixture's default time, 13:45:30, whose even seconds survive the DOS
    // format without loss.
    EXPECT_EQ(modificationTime(temp / "out.bin"), dosToTime(entry.dosTime, entry.dosDate));
}

// The sizes pick out the block boundaries of storedDeflate. Empty content still yields one final
// block of five header bytes, 5000 bytes fit in a single block, and 3 MiB (3145728 bytes) needs 48
// full blocks of 65535 and a last one of 48 bytes.
INSTANTIATE_TEST_SUITE_P(Entries, ZipArchiveRoundTrip,
                         ::testing::Values(RoundTripCase{"StoredEmpty", 0, false, false},
                                           RoundTripCase{"Stored", 5000, false, false},
                                           RoundTripCase{"DeflatedEmpty", 0, true, false},
                                           RoundTripCase{"Deflated", 5000, true, false},
                                           // More than one read block of the reader, several deflate blocks.
                                           RoundTripCase{"StoredLarge", 3u << 20, false, false},
                                           RoundTripCase{"DeflatedLarge", 3u << 20, true, false},
                                           RoundTripCase{"Zip64Stored", 5000, false, true},
                                           RoundTripCase{"Zip64Deflated", 5000, true, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// Really compressed data, written by libzip's own writer.
TEST_F(ZipArchiveTest, ExtractsCompressedDeflateData) {
    // Two long runs that shrink to almost nothing surround a stretch of varied bytes, 401000 bytes
    // in total.
    const std::string content = std::string(200000, 'k') + pattern(1000) + std::string(200000, 'z');
    const fs::path file = temp / "compressed.zip";
    int error = 0;
    const std::u8string name = file.u8string();  // libzip takes UTF-8 names on Windows, bytes elsewhere
    zip_t* writer = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(writer, nullptr);
    // The last argument, 0, leaves the buffer with the caller. libzip reads it only when the
    // archive is written, so `content` must stay alive and unchanged until zip_close returns.
    zip_source_t* source = zip_source_buffer(writer, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    // On success the archive takes over the source, so it must not be freed here. A negative index
    // means the entry was not added.
    const zip_int64_t index = zip_file_add(writer, "big.txt", source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9), 0);
    // The archive is written to disk at this point, so the size check and the reader have to come
    // after it.
    ASSERT_EQ(zip_close(writer), 0);
    // Shows that compression really took place: the file must stay below 40100 bytes, which a
    // stored entry of 401000 could not. Otherwise the test could pass without inflating compressed
    // data.
    ASSERT_LT(fs::file_size(file), content.size() / 10);

    ZipArchive archive;
    ASSERT_TRUE(archive.open(file));
    ASSERT_EQ(archive.extractToFile(0, temp / "big.txt"), ZipArchive::Write::Written);
    EXPECT_EQ(readFile(temp / "big.txt"), content);
}

struct BadEntryCase {
    std::string label;
    ZipFixtureEntry entry;
};

// A sound entry that the callers then spoil in one respect. Its 70000 bytes exceed one stored
// block, so the deflated form has two, of 65535 and 4465 bytes.
ZipFixtureEntry badEntry(bool deflate) {
    ZipFixtureEntry e;
    e.name = "bad.bin";
    e.content = pattern(70000);
    e.deflate = deflate;
    return e;
}

// Yields eleven cases: four defects, each in a stored and a deflated entry, and three other method
// numbers. Each case starts from a new badEntry, so defects do not add up.
std::vector<BadEntryCase> badEntries() {
    std::vector<BadEntryCase> cases;
    for (const bool deflate : {false, true}) {
        const std::string kind = deflate ? "Deflated" : "Stored";
        ZipFixtureEntry crc = badEntry(deflate);
        // Flipping one bit of the true checksum guarantees a mismatch, whatever the content.
        crc.crc = zipCrc32(crc.content) ^ 1;
        cases.push_back({"WrongCrc" + kind, crc});
        ZipFixtureEntry longer = badEntry(deflate);
        // Only the listed uncompressed size changes, here to 70001. buildZip still writes the true
        // length of the data as the compressed size, so the entry's bounds in the file stay right.
        longer.listedSize = longer.content.size() + 1;
        cases.push_back({"ListedSizeTooLarge" + kind, longer});
        ZipFixtureEntry shorter = badEntry(deflate);
        shorter.listedSize = shorter.content.size() - 1;
        cases.push_back({"ListedSizeTooSmall" + kind, shorter});
        ZipFixtureEntry encrypted = badEntry(deflate);
        // Sets the flag alone; the data is still written in plain form, so a refusal has to come
        // from the flag.
        encrypted.encrypted = true;
        cases.push_back({"Encrypted" + kind, encrypted});
    }
    for (const std::uint16_t method : {std::uint16_t{12}, std::uint16_t{14}, std::uint16_t{93}}) {
        ZipFixtureEntry other = badEntry(false);
        // Only the method field changes. The bytes that follow are the raw content, not data in
        // that method's format.
        other.method = method;
        cases.push_back({"Method" + std::to_string(method), other});
    }
    return cases;
}

class ZipArchiveBadEntry : public ZipArchiveTest, public ::testing::WithParamInterface<BadEntryCase> {};

// Opening must succeed even though the entry is bad: the defect is reported by the extraction, not
// by open.
TEST_P(ZipArchiveBadEntry, ExtractionFails) {
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip({GetParam().entry})));
    EXPECT_EQ(archive.extractToFile(0, temp / "out.bin"), ZipArchive::Write::Failed);
}

INSTANTIATE_TEST_SUITE_P(Entries, ZipArchiveBadEntry, ::testing::ValuesIn(badEntries()),
                         [](const auto& p) { return std::string(p.param.label); });

// Both extractions use the same open archive, the failing one first, so any state left behind by
// the failure would show in the second.
TEST_F(ZipArchiveTest, AFailedEntryLeavesTheOthersReadable) {
    ZipFixtureEntry bad = badEntry(false);
    bad.crc = 7;
    ZipFixtureEntry good;
    good.name = "good.txt";
    good.content = "fine";
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip({bad, good})));
    EXPECT_EQ(archive.extractToFile(0, temp / "bad"), ZipArchive::Write::Failed);
    ASSERT_EQ(archive.extractToFile(1, temp / "good"), ZipArchive::Write::Written);
    EXPECT_EQ(readFile(temp / "good"), "fine");
}

TEST_F(ZipArchiveTest, NamesAreCutAtNulAndAt1023StoredBytes) {
    std::vector<ZipFixtureEntry> entries(5);
    // The explicit length, 6 + 1 + 5 bytes, keeps the part after the NUL; built from the bare
    // literal, the string would end at "before".
    entries[0].name = std::string("before\0after", 12);
    // Exactly at the limit, so the name must come back whole, while the next one loses 477 of its
    // 1500 bytes.
    entries[1].name = std::string(1023, 'n');
    entries[2].name = std::string(1500, 'l');
    entries[3].name = std::string("caf\xC3\xA9\0tail", 10);
    entries[3].utf8 = true;
    // The backslash is expected back unchanged, not turned into a slash.
    entries[4].name = "Data\\win.res";
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip(entries)));
    ASSERT_EQ(archive.entryCount(), 5u);
    EXPECT_EQ(archive.entryName(0), "before");
    EXPECT_EQ(archive.entryName(1), std::string(1023, 'n'));
    EXPECT_EQ(archive.entryName(2), std::string(1023, 'l'));
    EXPECT_EQ(archive.entryName(3), "caf\xC3\xA9");
    EXPECT_EQ(archive.entryName(4), "Data\\win.res");
}

// An Info-ZIP Unicode Path extra field (0x7075, version 1) for `raw`, naming it `utf8`.
std::string unicodePathField(const std::string& raw, const std::string& utf8) {
    using namespace zip_fixture_detail;
    std::string field;
    put16(field, 0x7075);
    // The field's length covers the version byte, the four bytes of the CRC and the name in bytes,
    // not characters: a 14-byte name gives 19.
    put16(field, 5 + utf8.size());
    field += '\x01';
    // The checksum is taken over the name stored in the header. A reader compares the two to tell
    // whether the field still belongs to that name, which is what the stale case below relies on.
    put32(field, zipCrc32(raw));
    return field + utf8;
}

// Entry names as the zip format defines them: UTF-8 under the UTF-8 flag (or a
// Unicode Path field), code page 437 without it, always handed on as UTF-8.
TEST_F(ZipArchiveTest, NamesAreUtf8ByTheFlagAndCodePage437Without) {
    struct Case {
        const char* label;
        std::string stored;
        bool utf8Flag;
        std::string extra;
        std::string name;
    };
    const std::string general = "Locale/fr/G\xC3\xA9n\xC3\xA9ral \xC3\xA9t\xC3\xA9.txt";
    // Some literals are split before "e.res" because e is a hexadecimal digit and would otherwise
    // be read as part of the escape in front of it. In the stale case the CRC belongs to
    // "Data/other.res", so the field is ignored and byte E1 is decoded from code page 437 instead.
    const Case cases[] = {
        {"flagged accents", general, true, "", general},
        {"flagged sharp s",
         "Data/Stra\xC3\x9F"
         "e.res",
         true, "",
         "Data/Stra\xC3\x9F"
         "e.res"},
        {"flagged cjk", "Locale/\xE6\x96\x87\xE5\xAD\x97.txt", true, "", "Locale/\xE6\x96\x87\xE5\xAD\x97.txt"},
        {"flagged emoji", "Data/\xF0\x9F\x8E\x89.res", true, "", "Data/\xF0\x9F\x8E\x89.res"},
        {"ascii without the flag", "Data/plain.res", false, "", "Data/plain.res"},
        {"cp437 accents", "Locale/fr/G\x82n\x82ral \x82t\x82.txt", false, "", general},
        {"cp437 sharp s",
         "Data/Stra\xE1"
         "e.res",
         false, "",
         "Data/Stra\xC3\x9F"
         "e.res"},
        // Valid UTF-8 bytes without the flag are still code page 437 (├⌐).
        {"utf-8 bytes without the flag", "caf\xC3\xA9", false, "", "caf\xE2\x94\x9C\xE2\x8C\x90"},
        {"unicode path field",
         "Data/Stra\xE1"
         "e.res",
         false,
         unicodePathField("Data/Stra\xE1"
                          "e.res",
                          "Data/Stra\xC3\x9F"
                          "e.res"),
         "Data/Stra\xC3\x9F"
         "e.res"},
        {"stale unicode path field",
         "Data/Stra\xE1"
         "e.res",
         false, unicodePathField("Data/other.res", "Data/other.res"),
         "Data/Stra\xC3\x9F"
         "e.res"},
        {"every byte of the upper half", "", false, "", ""},
    };
    std::vector<ZipFixtureEntry> entries;
    for (const Case& c : cases) {
        entries.push_back(zipEntry(c.stored, c.label));
        entries.back().utf8 = c.utf8Flag;
        entries.back().centralExtra = c.extra;
    }
    std::string upperHalf;
    // The counter is an int because an unsigned char could never exceed 0xFF and the loop would
    // not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) upperHalf += static_cast<char>(byte);
    // Replaces the empty name of the last case with the 128 bytes 80 to FF. That case must
    // therefore stay last in the table; the loop below skips it and its name is checked
    // separately.
    entries.back().name = upperHalf;
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip(entries)));
    ASSERT_EQ(archive.entryCount(), std::size(cases));
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
        EXPECT_EQ(archive.entryName(i), cases[i].name) << cases[i].label;
    // Code page 437's upper half, as Python's codec decodes it.
    EXPECT_EQ(archive.entryName(std::size(cases) - 1),
              "\xC3\x87\xC3\xBC\xC3\xA9\xC3\xA2\xC3\xA4\xC3\xA0\xC3\xA5\xC3\xA7\xC3\xAA\xC3\xAB\xC3\xA8\xC3\xAF"
              "\xC3\xAE\xC3\xAC\xC3\x84\xC3\x85\xC3\x89\xC3\xA6\xC3\x86\xC3\xB4\xC3\xB6\xC3\xB2\xC3\xBB\xC3\xB9"
              "\xC3\xBF\xC3\x96\xC3\x9C\xC2\xA2\xC2\xA3\xC2\xA5\xE2\x82\xA7\xC6\x92\xC3\xA1\xC3\xAD\xC3\xB3\xC3"
              "\xBA\xC3\xB1\xC3\x91\xC2\xAA\xC2\xBA\xC2\xBF\xE2\x8C\x90\xC2\xAC\xC2\xBD\xC2\xBC\xC2\xA1\xC2\xAB"
              "\xC2\xBB\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x94\x82\xE2\x94\xA4\xE2\x95\xA1\xE2\x95\xA2\xE2"
              "\x95\x96\xE2\x95\x95\xE2\x95\xA3\xE2\x95\x91\xE2\x95\x97\xE2\x95\x9D\xE2\x95\x9C\xE2\x95\x9B\xE2"
              "\x94\x90\xE2\x94\x94\xE2\x94\xB4\xE2\x94\xAC\xE2\x94\x9C\xE2\x94\x80\xE2\x94\xBC\xE2\x95\x9E\xE2"
              "\x95\x9F\xE2\x95\x9A\xE2\x95\x94\xE2\x95\xA9\xE2\x95\xA6\xE2\x95\xA0\xE2\x95\x90\xE2\x95\xAC\xE2"
              "\x95\xA7\xE2\x95\xA8\xE2\x95\xA4\xE2\x95\xA5\xE2\x95\x99\xE2\x95\x98\xE2\x95\x92\xE2\x95\x93\xE2"
              "\x95\xAB\xE2\x95\xAA\xE2\x94\x98\xE2\x94\x8C\xE2\x96\x88\xE2\x96\x84\xE2\x96\x8C\xE2\x96\x90\xE2"
              "\x96\x80\xCE\xB1\xC3\x9F\xCE\x93\xCF\x80\xCE\xA3\xCF\x83\xC2\xB5\xCF\x84\xCE\xA6\xCE\x98\xCE\xA9"
              "\xCE\xB4\xE2\x88\x9E\xCF\x86\xCE\xB5\xE2\x88\xA9\xE2\x89\xA1\xC2\xB1\xE2\x89\xA5\xE2\x89\xA4\xE2"
              "\x8C\xA0\xE2\x8C\xA1\xC3\xB7\xE2\x89\x88\xC2\xB0\xE2\x88\x99\xC2\xB7\xE2\x88\x9A\xE2\x81\xBF\xC2"
              "\xB2\xE2\x96\xA0\xC2\xA0");
}

// A name flagged as UTF-8 that is not UTF-8 is an inconsistent archive: it is
// refused whole (its files are then fetched one by one), never guessed at.
TEST_F(ZipArchiveTest, AFlaggedNameThatIsNotUtf8RefusesTheArchive) {
    // E9 opens a three-byte UTF-8 sequence, but a full stop follows instead of a continuation
    // byte. The sound first entry shows that one bad name is enough to refuse the rest.
    std::vector<ZipFixtureEntry> entries{zipEntry("good.res", "g"), zipEntry("caf\xE9.res", "c")};
    entries[1].utf8 = true;
    ZipArchive archive;
    EXPECT_FALSE(archive.open(writeZip(entries)));
    EXPECT_FALSE(archive.isOpen());
}

TEST_F(ZipArchiveTest, DirectoriesByTrailingSlashOrDosAttribute) {
    std::vector<ZipFixtureEntry> entries(4);
    entries[0].name = "Data/";
    entries[1].name = "Maps";
    // The DOS directory bit alone must be enough, as this name has no trailing slash.
    entries[1].externalAttributes = 0x10;
    entries[2].name = "Data/a.res";
    entries[3].name = "Data/b.res";
    // The Unix mode sits in the upper 16 bits and the DOS attributes in the low byte. That byte is
    // 0x20, without the directory bit 0x10, so the entry counts as a file.
    entries[3].externalAttributes = (0100644u << 16) | 0x20;  // a Unix file, archive bit
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip(entries)));
    EXPECT_TRUE(archive.isDirectory(0));
    EXPECT_TRUE(archive.isDirectory(1));
    EXPECT_FALSE(archive.isDirectory(2));
    EXPECT_FALSE(archive.isDirectory(3));
}

TEST_F(ZipArchiveTest, OpenRefusesWhatIsNotAZipArchive) {
    const std::string zip = buildZip({zipEntry("a", "alpha")});
    // The last input loses 10 of the 22 bytes of the end record: its signature is still there, but
    // the record is cut short.
    for (const std::string& bytes : {std::string(), std::string("not a zip at all"), zip.substr(0, zip.size() - 10)}) {
        // Declared inside the loop so that it is destroyed before the next round writes to the
        // same path.
        ZipArchive archive;
        EXPECT_FALSE(archive.open(write(bytes))) << bytes.size();
        EXPECT_FALSE(archive.isOpen());
        EXPECT_EQ(archive.entryCount(), 0u);
    }
    ZipArchive archive;
    EXPECT_FALSE(archive.open(temp / "missing.zip"));
}

TEST_F(ZipArchiveTest, AnArchiveWithoutEntriesOpens) {
    ZipArchive archive;
    // With no entries buildZip writes just the 22-byte end record. That is a valid archive, unlike
    // the empty file refused above.
    ASSERT_TRUE(archive.open(writeZip({})));
    EXPECT_EQ(archive.entryCount(), 0u);
    archive.close();
    EXPECT_FALSE(archive.isOpen());
}

TEST_F(ZipArchiveTest, ExtractionReplacesAnExistingFileAndFailsWhereItCannotWrite) {
    const ZipFixtureEntry entry = zipEntry("a.txt", "new");
    ZipArchive archive;
    ASSERT_TRUE(archive.open(writeZip({entry})));
    // The old content is longer than the new three bytes, so overwriting without truncating would
    // leave a tail that the comparison catches.
    writeFile(temp / "a.txt", "an older and longer content");
    ASSERT_EQ(archive.extractToFile(0, temp / "a.txt"), ZipArchive::Write::Written);
    EXPECT_EQ(readFile(temp / "a.txt"), "new");
    // The parent folder does not exist, and extraction is expected to fail rather than create it.
    EXPECT_EQ(archive.extractToFile(0, temp / "no-such-folder" / "a.txt"), ZipArchive::Write::Failed);
}

}  // namespace
