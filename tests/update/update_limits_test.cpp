// The update run's limits against a real HTTP server on 127.0.0.1: the room
// on the disk, the stop flag and the download cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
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
#include "update/bundle_decision.h"
#include "update/disk_room.h"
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

    UpdateOutcome run(PatcherContext context, RunSeams seams = {}) {
        seams.clock = &clock;
        return runUpdate(channel, context, seams);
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
    bool bundle;  // a bundle of 100 bytes carries the files
    std::optional<std::uint64_t> free;  // what the disk says
    const char* refusal;  // the line, or null when the run goes on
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
    std::vector<fs::path> asked;
    RunSeams seams;
    seams.freeSpace = [&](const fs::path& folder) {
        asked.push_back(folder);
        return c.free;
    };
    const UpdateOutcome outcome = run(install_.context(server.baseUrl()), seams);
    EXPECT_EQ(asked, std::vector<fs::path>{dir()});
    const std::vector<std::string> lines = channel.statusLines();
    if (!c.refusal) {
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
    EXPECT_EQ(lines.back(), c.refusal);
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_TRUE(filesOnDisk().empty());
    const auto ready = channel.ofType<ReadyFlag>();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_FALSE(ready[0].canPlay);
}

const RoomCase kRoomCases[] = {
    {"ShortOfRoom", false, 1024, "Espace disque insuffisant : 2.9 Ko necessaires, 1.0 Ko libres."},
    {"OneByteShort", false, 2999, "Espace disque insuffisant : 2.9 Ko necessaires, 2.9 Ko libres."},
    {"ExactFit", false, 3000, nullptr},
    {"DiskCannotTell", false, std::nullopt, nullptr},
    // The zip and the files it unpacks are on the disk together.
    {"BundleNeedsItsZipAndItsFiles", true, 3050, "Espace disque insuffisant : 3.0 Ko necessaires, 3.0 Ko libres."},
    {"BundleFits", true, 3100, nullptr},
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

TEST(DiskRoom, BundlesCountOnlyWhenUsed) {
    const FileEntry a{.path = "a", .size = 10, .sha256 = "", .url = "a"};
    const FileEntry b{.path = "b", .size = 32, .sha256 = "", .url = "b"};
    BundleDecision decision;
    decision.bundleTotal = 1000;
    EXPECT_EQ(bytesToWrite(decision, {&a, &b}), 42u);
    decision.useBundles = true;
    EXPECT_EQ(bytesToWrite(decision, {&a, &b}), 1042u);
    EXPECT_EQ(bytesToWrite(BundleDecision{}, {}), 0u);
}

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

    std::atomic<bool> stop{false};
    PatcherContext context = install_.context(server.baseUrl());
    context.connections = 1;
    context.stopRequested = &stop;
    std::thread stopper([&] {
        // Bounded: the run would end by itself long before this gives up.
        for (int i = 0; i < 2000 && server.requestsFor("/patch/Data/slow.res").empty(); ++i)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);  // some of its bytes are on the way
        stop = true;
    });
    const UpdateOutcome outcome = run(context);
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

    // The next run fetches only what is missing.
    stop = false;
    server.serve("/patch/Data/slow.res", TestResponse::text(std::string(4000, 's')));
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(context), UpdateOutcome::Updated);
    std::vector<std::string> next;
    const auto all = server.requests();
    for (std::size_t i = before; i < all.size(); ++i) next.push_back(all[i].path);
    EXPECT_EQ(next, (std::vector<std::string>{"/patch/version.json", "/patch/Data/slow.res", "/patch/Data/z.res"}));
}

TEST_F(UpdateLimitsTest, TheCapOfTheContextPacesTheRunsTransfers) {
    ReleaseBuilder release;
    release.version(2)
        .add("Data/big.res", std::string(64 * 1024, 'b'))
        .add("Data/more.res", std::string(64 * 1024, 'm'));
    publish(release);
    SteppedRateClock rateClock;
    PatcherContext context = install_.context(server.baseUrl());
    context.maxDownloadKBps = 32;
    RunSeams seams;
    seams.http.rateClock = &rateClock;
    EXPECT_EQ(run(context, seams), UpdateOutcome::Updated);
    // 128 KB of files (and the manifest) at 32 KB/s: four seconds at least on the cap's clock.
    EXPECT_GE(rateClock.now() - SteppedRateClock::kStart, 4s - RateLimit::kBurst);
    EXPECT_EQ(readFile(dir() / "Data/more.res"), std::string(64 * 1024, 'm'));
}

}  // namespace
