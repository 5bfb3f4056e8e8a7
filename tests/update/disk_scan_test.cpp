// What the scan makes of each listed file, from what the record says of it
// and what lies on disk.
#include "update/disk_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/server_manifest.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"

namespace {

enum class Verdict { Fetched, Found, Trusted };

struct ScanCase {
    const char* name;
    std::optional<std::string> onDisk;    // nullopt: nothing at the name
    std::optional<std::string> recorded;  // the recorded digest; nullopt: not recorded
    bool recordIsManifest;                // the record is the manifest's copy
    Verdict verdict;
    bool hashed;  // the file was read
};

void PrintTo(const ScanCase& row, std::ostream* os) { *os << row.name; }

const std::string kListed = "listed bytes";  // what the manifest lists for Data/a.res

class DiskScanCase : public testing::TestWithParam<ScanCase> {};

TEST_P(DiskScanCase, ListedFileGetsItsVerdict) {
    const ScanCase& row = GetParam();
    TempDir dir;
    if (row.onDisk) writeFile(dir / "Data/a.res", *row.onDisk);
    ServerManifest manifest;
    manifest.files.push_back({.path = "Data/a.res", .size = kListed.size(), .sha256 = sha256Hex(kListed), .url = {}});
    RecordedHashes recorded;
    if (row.recorded) recorded["Data/a.res"] = *row.recorded;
    RecordingChannel channel;

    const DiskScan scan =
        scanDisk(channel, dir.path(), manifest, row.recordIsManifest ? nullptr : &recorded, dir / "debug.txt");

    EXPECT_EQ(scan.toFetch.size(), row.verdict == Verdict::Fetched ? 1u : 0u);
    EXPECT_EQ(scan.found.size(), row.verdict == Verdict::Found ? 1u : 0u);
    EXPECT_EQ(scan.filesTotal, row.verdict == Verdict::Fetched ? kListed.size() : 0u);
    const std::vector<std::string> hashing = {"Verification des fichiers deja presents (1)..."};
    EXPECT_EQ(channel.statusLines(), row.hashed ? hashing : std::vector<std::string>{});
}

const std::string kListedDigest = sha256Hex(kListed);
const std::string kOtherDigest = sha256Hex("earlier bytes");
const std::string kSameSize(kListed.size(), 'x');

INSTANTIATE_TEST_SUITE_P(
    States, DiskScanCase,
    testing::Values(
        ScanCase{"missing", std::nullopt, std::nullopt, false, Verdict::Fetched, false},
        ScanCase{"missingThoughRecorded", std::nullopt, kListedDigest, false, Verdict::Fetched, false},
        ScanCase{"missingThoughTheRecordIsTheManifest", std::nullopt, std::nullopt, true, Verdict::Fetched, false},
        ScanCase{"recordedWithTheListedDigest", kSameSize, kListedDigest, false, Verdict::Trusted, false},
        ScanCase{"recordIsTheManifest", kSameSize, std::nullopt, true, Verdict::Trusted, false},
        ScanCase{"recordedButCutShort", "listed", kListedDigest, false, Verdict::Fetched, false},
        ScanCase{"recordIsTheManifestButLonger", kListed + " and more", std::nullopt, true, Verdict::Fetched, false},
        ScanCase{"unrecordedButRight", kListed, std::nullopt, false, Verdict::Found, true},
        ScanCase{"recordedEarlierButRight", kListed, kOtherDigest, false, Verdict::Found, true},
        ScanCase{"rightSizeWrongBytes", kSameSize, kOtherDigest, false, Verdict::Fetched, true},
        ScanCase{"otherSizeIsNotRead", "short", std::nullopt, false, Verdict::Fetched, false}),
    [](const testing::TestParamInfo<ScanCase>& row) { return std::string(row.param.name); });

// A folder where the record vouches for a file is no file of the listed size.
TEST(DiskScan, AFolderAtAVouchedNameIsFetched) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Data/a.res");
    ServerManifest manifest;
    manifest.files.push_back({.path = "Data/a.res", .size = 0, .sha256 = sha256Hex(""), .url = {}});
    RecordingChannel channel;
    const DiskScan scan = scanDisk(channel, dir.path(), manifest, nullptr, dir / "debug.txt");
    EXPECT_EQ(scan.toFetch.size(), 1u);
    EXPECT_TRUE(scan.found.empty());
}

// A path listed twice is examined once, with its later entry, at the place of
// its first listing; a refused path takes no part.
TEST(DiskScan, APathListedTwiceCountsOnceWithItsLaterEntryAtItsFirstPlace) {
    TempDir dir;
    ServerManifest manifest;
    manifest.files = {
        {.path = "b.res", .size = 1, .sha256 = sha256Hex("1"), .url = {}},
        {.path = "a.res", .size = 2, .sha256 = sha256Hex("22"), .url = {}},
        {.path = "../outside.res", .size = 3, .sha256 = sha256Hex("333"), .url = {}},
        {.path = "b.res", .size = 4, .sha256 = sha256Hex("4444"), .url = {}},
    };
    RecordedHashes recorded;
    RecordingChannel channel;
    const DiskScan scan = scanDisk(channel, dir.path(), manifest, &recorded, dir / "debug.txt");
    ASSERT_EQ(scan.toFetch.size(), 2u);
    EXPECT_EQ(scan.toFetch[0], &manifest.files[3]);
    EXPECT_EQ(scan.toFetch[1], &manifest.files[1]);
    EXPECT_EQ(scan.filesTotal, 6u);
}

}  // namespace
