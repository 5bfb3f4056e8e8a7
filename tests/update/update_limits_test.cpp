// The update run's limits against a real HTTP server on 127.0.0.1: the room
// on the disk, the stop flag and the download cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/rate_limit.h"
#include "net/server_manifest.h"
#include "support/fake_clock.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/stepped_rate_clock.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/bundles/bundle_decision.h"
#include "update/bundles/bundle_task.h"
#include "update/steps/disk_room.h"
#include "update/update_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class UpdateLimitsTest : public InstallDirTest {
protected:
    const fs::path& dir() const { return install_.dir(); }

    void publish(const ReleaseBuilder& release) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    }

    UpdateOutcome run(PatcherContext context, RunSeams seams = {}, std::stop_token stop = {}) {
        seams.clock = &clock;
        return runUpdate(channel, context, seams, {}, std::move(stop));
    }

    // Paths asked for, other than the manifest.
    std::vector<std::string> fileRequests() const {
        std::vector<std::string> paths;
        for (const RecordedRequest& r : server.requests())
            if (r.path != "/patch/version.json") paths.push_back(r.path);
        return paths;
    }

    // What the install folder holds, bar the debug log.
    std::vector<std::string> filesOnDisk() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir()))
            if (entry.is_regular_file() && entry.path().filename() != "patcher_debug.txt")
                names.push_back(fs::relative(entry.path(), dir()).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestHttpServer server;
    RecordingChannel channel;
    FakeClock clock;
};

ReleaseBuilder thousandByteFiles(int count) {
    ReleaseBuilder release;
    release.version(4);
    for (int i = 0; i < count; ++i)
        release.add("Data/f" + std::to_string(i) + ".res", std::string(1000, static_cast<char>('a' + i)));
    return release;
}

struct RoomCase {
    const char* name;
    bool bundle;                        // a bundle of 100 bytes carries the files
    std::optional<std::uint64_t> free;  // what the disk says beyond the launcher's own files; null: it cannot tell
    bool ownFilesToo;                   // the disk also has room for the staged manifest and the record's copy
    std::uint64_t need;                 // what the fetches need beyond the launcher's own files
    bool refused;
};

class DiskRoomTest : public UpdateLimitsTest, public testing::WithParamInterface<RoomCase> {};

TEST_P(DiskRoomTest, TheRunStopsBeforeWritingWhenTheFetchesCannotFit) {
    const RoomCase& c = GetParam();
    ReleaseBuilder release = thousandByteFiles(3);
    // Never fetched when the room is short, so any bytes will do.
    if (c.bundle)
        release.bundle({.name = "all.zip",
                        .archive = "zip",
                        .files = {"Data/f0.res", "Data/f1.res", "Data/f2.res"},
                        .sha256 = std::nullopt,
                        .size = 100});
    publish(release);
    // The staged manifest and the record written beside itself, each the manifest's size.
    const std::uint64_t ownFiles = 2 * release.servedFiles().at("/patch/version.json").size();
    std::optional<std::uint64_t> free;
    if (c.free) free = *c.free + (c.ownFilesToo ? ownFiles : 0);
    std::vector<fs::path> asked;
    RunSeams seams;
    seams.freeSpace = [&](const fs::path& folder) {
        asked.push_back(folder);
        return free;
    };
    const UpdateOutcome outcome = run(install_.context(server.baseUrl()), seams);
    EXPECT_EQ(asked, std::vector<fs::path>{dir()});
    const std::vector<std::string> lines = channel.statusLines();
    if (!c.refused) {
        // Room enough, or a disk that cannot tell: the run goes on (a bundle
        // that is no zip then fails, which is not this test's business).
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("Espace disque"); }));
        EXPECT_FALSE(fileRequests().empty());
        if (!c.bundle) {
            EXPECT_EQ(outcome, UpdateOutcome::Updated);
        }
        return;
    }
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), notEnoughSpaceText(c.need + ownFiles, *free));
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_TRUE(filesOnDisk().empty());
    const auto ready = channel.ofType<ReadyFlag>();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_FALSE(ready[0].canPlay);
}

const RoomCase kRoomCases[] = {
    {"ShortOfRoom", false, 1024, true, 3000, true},
    {"OneByteShort", false, 2999, true, 3000, true},
    {"ExactFit", false, 3000, true, 3000, false},
    {"RoomForTheGameFilesButNotTheLaunchersOwn", false, 3000, false, 3000, true},
    {"DiskCannotTell", false, std::nullopt, true, 0, false},
    // The zip and the files it unpacks are on the disk together.
    {"BundleNeedsItsZipAndItsFiles", true, 3050, true, 3100, true},
    {"BundleFits", true, 3100, true, 3100, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiskRoomTest, testing::ValuesIn(kRoomCases),
                         [](const testing::TestParamInfo<RoomCase>& p) { return p.param.name; });

TEST(DiskRoom, SizesForPeople) {
    EXPECT_EQ(diskSizeText(0), "0.0 Ko");
    EXPECT_EQ(diskSizeText(1536), "1.5 Ko");
    EXPECT_EQ(diskSizeText(300ULL * 1024 * 1024), "300.0 Mo");
    EXPECT_EQ(diskSizeText(1288490189ULL), "1.2 Go");
    EXPECT_EQ(diskSizeText(5ULL << 40), "5120.0 Go");
    EXPECT_EQ(notEnoughSpaceText(1288490189ULL, 300ULL * 1024 * 1024),
              "Espace disque insuffisant : 1.2 Go necessaires, 300.0 Mo libres.");
}

// What the fetches hold on the disk at once, from files, bundles, the part
// files of cut downloads and the disk's allocation unit.
struct WriteCase {
    const char* name;
    std::vector<std::uint64_t> fileSizes;    // files to fetch, "f0", "f1", ...
    std::vector<std::uint64_t> partSizes;    // the part file already there for each (0: none)
    std::vector<std::uint64_t> bundleSizes;  // chosen bundles, carrying every file; empty: no bundles
    std::vector<std::uint64_t> bundleParts;  // a cut bundle download's part for each (0: none)
    std::uint32_t bundlesAtOnce;
    std::uint64_t unit;
    std::uint64_t ownFiles;
    std::uint64_t expected;
};

class BytesToWriteTest : public testing::TestWithParam<WriteCase> {};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST_P(BytesToWriteTest, CountsThePeakOnTheDisk) {
    const WriteCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "Data");
    std::vector<FileEntry> files;
    for (std::size_t i = 0; i < c.fileSizes.size(); ++i)
        files.push_back({.path = "Data/f" + std::to_string(i), .size = c.fileSizes[i], .sha256 = "", .url = ""});
    std::vector<const FileEntry*> toFetch;
    for (const FileEntry& entry : files) toFetch.push_back(&entry);
    for (std::size_t i = 0; i < c.partSizes.size(); ++i)
        if (c.partSizes[i]) writeFile(dir / ("Data/f" + std::to_string(i) + ".part"), std::string(c.partSizes[i], 'p'));

    std::vector<BundleEntry> bundles;
    for (std::size_t i = 0; i < c.bundleSizes.size(); ++i)
        bundles.push_back({.name = "b" + std::to_string(i) + ".zip",
                           .size = c.bundleSizes[i],
                           .sha256 = std::string(63, '0') + static_cast<char>('a' + i),
                           .files = {}});
    BundleDecision decision;
    decision.useBundles = !bundles.empty();
    for (const BundleEntry& bundle : bundles) decision.chosen.push_back(&bundle);
    if (decision.useBundles)
        for (const FileEntry& entry : files) decision.covered.insert(entry.path);
    for (std::size_t i = 0; i < c.bundleParts.size(); ++i)
        if (c.bundleParts[i])
            writeFile(fs::path(bundleTempPath(dir.path(), bundles[i], 0)).concat(".part"),
                      std::string(c.bundleParts[i], 'z'));

    const RoomInputs inputs{.installDir = dir.path(),
                            .allocationUnit = c.unit,
                            .bundlesAtOnce = c.bundlesAtOnce,
                            .ownFilesBytes = c.ownFiles};
    EXPECT_EQ(bytesToWrite(decision, toFetch, inputs), c.expected);
}

const WriteCase kWriteCases[] = {
    {"FilesAddUp", {10, 32}, {}, {}, {}, 1, 1, 0, 42},
    {"NothingToFetch", {}, {}, {}, {}, 1, 1, 0, 0},
    {"OwnFilesCount", {10}, {}, {}, {}, 1, 1, 500, 510},
    // 1.5 MiB of which a cut download left 1.4 MiB: only the rest is to come.
    {"APartFileHoldsMostOfTheFile", {1572864}, {1468006}, {}, {}, 1, 1, 0, 104858},
    {"APartLongerThanItsFileIsFetchedAgainWhole", {100}, {150}, {}, {}, 1, 1, 0, 100},
    // Ten stored 1 MiB bundles one after the other: one zip at a time beside the files.
    {"OneBundleInFlightAtATime",
     std::vector<std::uint64_t>(10, 1048576),
     {},
     std::vector<std::uint64_t>(10, 1048576),
     {},
     1,
     1,
     0,
     11 * 1048576ULL},
    {"TheLargestBundlesInFlightTogether", {100, 100, 100}, {}, {1000, 3000, 2000}, {}, 2, 1, 0, 300 + 5000},
    {"MoreConnectionsThanBundles", {100}, {}, {1000}, {}, 4, 1, 0, 1100},
    {"ACutBundleDownloadResumes", {100}, {}, {1000}, {600}, 1, 1, 0, 500},
    // A file that a bundle carries is unpacked whole, whatever part file it has.
    {"ABundledFileIgnoresItsPart", {100}, {60}, {1000}, {}, 1, 1, 0, 1100},
    // 600 files of 100 bytes take 600 units of 4 KiB.
    {"EachFileTakesWholeUnits", std::vector<std::uint64_t>(600, 100), {}, {}, {}, 1, 4096, 0, 600 * 4096ULL},
    {"AnEmptyFileTakesNoUnit", {0, 1}, {}, {}, {}, 1, 4096, 0, 4096},
    {"APartFileCountsInWholeUnits", {8192}, {4097}, {}, {}, 1, 4096, 0, 0},
    {"SizesPast64BitsAreTooLarge", {kMax / 2 + 1, kMax / 2 + 1}, {}, {}, {}, 1, 1, 0, kMax},
    {"AUnitPast64BitsIsTooLarge", {kMax - 1}, {}, {}, {}, 1, 4096, 0, kMax},
    {"ABundlePast64BitsIsTooLarge", {1}, {}, {kMax}, {}, 1, 1, 0, kMax},
};

INSTANTIATE_TEST_SUITE_P(Cases, BytesToWriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return p.param.name; });

// Connections=1, so the files go one after the other; the third drips for
// seconds and the stop comes while it is on its way.
TEST_F(UpdateLimitsTest, AStopEndsTheRunWithTheRecordOfWhatArrived) {
    ReleaseBuilder release;
    release.version(6)
        .add("Data/a.res", "alpha")
        .add("Data/b.res", "bravo")
        .add("Data/slow.res", std::string(4000, 's'));
    release.add("Data/z.res", "zulu");
    publish(release);
    TestResponse slow = TestResponse::text(std::string(4000, 's'));
    slow.dripEvery = 5ms;
    server.serve("/patch/Data/slow.res", slow);

    std::stop_source stop;
    PatcherContext context = install_.context(server.baseUrl());
    context.connections = 1;
    std::thread stopper([&] {
        // Bounded: the run would end by itself long before this gives up.
        for (int i = 0; i < 2000 && server.requestsFor("/patch/Data/slow.res").empty(); ++i)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);  // some of its bytes are on the way
        stop.request_stop();
    });
    const UpdateOutcome outcome = run(context, {}, stop.get_token());
    stopper.join();

    EXPECT_EQ(outcome, UpdateOutcome::Stopped);
    const std::vector<std::string> lines = channel.statusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kUpdateStopped);
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("Echec")) << line;
    EXPECT_EQ(fileRequests(),
              (std::vector<std::string>{"/patch/Data/a.res", "/patch/Data/b.res", "/patch/Data/slow.res"}))
        << "no new attempt, no new file";
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
    EXPECT_FALSE(fs::exists(dir() / "Data/slow.res"));
    const std::string record = readFile(dir() / "patch_manifest.json");
    EXPECT_NE(record.find("Data/b.res"), std::string::npos) << record;
    EXPECT_EQ(record.find("Data/slow.res"), std::string::npos) << record;

    // The next run, with a stop of its own, fetches only what is missing.
    server.serve("/patch/Data/slow.res", TestResponse::text(std::string(4000, 's')));
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(context), UpdateOutcome::Updated);
    std::vector<std::string> next;
    const auto all = server.requests();
    for (std::size_t i = before; i < all.size(); ++i) next.push_back(all[i].path);
    EXPECT_EQ(next, (std::vector<std::string>{"/patch/version.json", "/patch/Data/slow.res", "/patch/Data/z.res"}));
}

// The files keep to the cap, not the manifest: a run whose manifest is large
// does not wait for it before anything else can start.
TEST_F(UpdateLimitsTest, TheCapOfTheContextPacesTheRunsFilesButNotItsManifest) {
    ReleaseBuilder release;
    release.version(2)
        .member("notes", "\"" + std::string(1024 * 1024, 'n') + "\"")
        .add("Data/big.res", std::string(64 * 1024, 'b'))
        .add("Data/more.res", std::string(64 * 1024, 'm'));
    publish(release);
    SteppedRateClock rateClock;
    PatcherContext context = install_.context(server.baseUrl());
    context.maxDownloadKBps = 32;
    RunSeams seams;
    seams.http.rateClock = &rateClock;
    EXPECT_EQ(run(context, seams), UpdateOutcome::Updated);
    // 128 KB of files at 32 KB/s: four seconds at least on the cap's clock;
    // the manifest's megabyte would have added 32 more.
    EXPECT_GE(rateClock.now() - SteppedRateClock::kStart, 4s - RateLimit::kBurst);
    EXPECT_LT(rateClock.now() - SteppedRateClock::kStart, 8s);
    EXPECT_EQ(readFile(dir() / "Data/more.res"), std::string(64 * 1024, 'm'));
}

}  // namespace

namespace {

// Files fetched in a cheaper form: each rebuilt file, and the forms
// downloaded beside them, as many at once as the connections, the largest
// counted (each goes once its file is rebuilt).
struct FormRoomCase {
    const char* name;
    std::vector<std::uint64_t> compressedSizes;  // one file of 1000 bytes each, with its compressed form (0: none)
    std::uint64_t patchSize;                     // the first file's patch from its base (0: none)
    std::uint64_t objectHeld;                    // what the first file's form already holds beside it
    std::uint32_t atOnce;
    std::uint64_t expected;
};

class BytesToWriteForms : public testing::TestWithParam<FormRoomCase> {};

TEST_P(BytesToWriteForms, CountTheRebuiltFileAndTheFormsInFlight) {
    const FormRoomCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "Data");
    std::vector<FileEntry> files;
    for (std::size_t i = 0; i < c.compressedSizes.size(); ++i) {
        FileEntry entry{.path = "Data/f" + std::to_string(i), .size = 1000, .sha256 = "", .url = ""};
        if (c.compressedSizes[i])
            entry.forms.push_back({.kind = FileForm::Kind::Compressed,
                                   .from = "",
                                   .url = "z",
                                   .size = c.compressedSizes[i],
                                   .sha256 = ""});
        if (i == 0 && c.patchSize)
            entry.forms.push_back(
                {.kind = FileForm::Kind::Patch, .from = "base", .url = "p", .size = c.patchSize, .sha256 = ""});
        files.push_back(entry);
    }
    std::vector<const FileEntry*> toFetch;
    for (const FileEntry& entry : files) toFetch.push_back(&entry);
    const BaseDigests bases{{&files[0], "base"}};
    if (c.objectHeld) {
        const FileForm* form = cheapestForm(files[0], &bases);
        ASSERT_NE(form, nullptr);
        writeFile(dir / ("Data/f0" + formObjectSuffix(*form)), std::string(c.objectHeld, 'o'));
    }
    const RoomInputs inputs{.installDir = dir.path(), .allocationUnit = 1, .bundlesAtOnce = c.atOnce, .bases = &bases};
    EXPECT_EQ(bytesToWrite(BundleDecision{}, toFetch, inputs), c.expected);
}

const FormRoomCase kFormRoomCases[] = {
    {"PatchAndTheFileItRebuilds", {0}, 50, 0, 1, 1050},
    {"TheCheaperFormCounts", {600}, 50, 0, 1, 1050},
    {"OneFormAtATime", {600, 700, 0}, 0, 0, 1, 3700},
    {"TwoFormsAtOnce", {600, 700, 650}, 0, 0, 2, 3000 + 1350},
    {"AFormDownloadedWholeBeforeCountsNoMore", {600}, 0, 600, 1, 1000},
    {"NoFormWithoutItsBaseOrWhenHeavier", {1200}, 0, 0, 1, 1000},
};

INSTANTIATE_TEST_SUITE_P(Cases, BytesToWriteForms, testing::ValuesIn(kFormRoomCases),
                         [](const testing::TestParamInfo<FormRoomCase>& p) { return p.param.name; });

}  // namespace
