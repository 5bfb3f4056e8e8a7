// A file larger than 4 GiB through the whole update run: the manifest's size,
// the Range asked for and the Content-Range answered, the offsets of a resume,
// the announced length of a body cut short, the bar and the room on the disk.
// Nothing writes 5 GiB: the kept part is a sparse file and the cut body stops
// after a few MiB.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSize = 5 * 1024 * kMiB;  // 5 GiB, past every 32-bit count
constexpr std::uint64_t kKept = kSize - 8 * kMiB;
const std::string kPath = "Data/huge.pak";
const std::string kUrl = "/patch/" + kPath;
// The digest of kKept zero bytes (the sparse part) followed by the generated
// bytes of offsets kKept to kSize (what a ranged answer sends from kKept).
const std::string kResumedDigest = "9499fdba1adfdcb9fcc959a36c3947e3e90f09708866e7c2d825d0fbd1f4321c";

class LargeFileUpdateRunTest : public UpdateRunTest {
protected:
    ReleaseBuilder release(const std::string& digest) const {
        ReleaseBuilder built;
        built.version(3).add(ReleaseFile{.path = kPath, .content = {}, .url = {}, .sha256 = digest, .size = kSize});
        return built;
    }

    // One run with the room on the disk given by `free` (0: the real disk's).
    void runWithRoom(std::uint64_t free) {
        PatcherContext context = install_.context(server.baseUrl());
        context.connections = connections;
        RunSeams seams;
        seams.clock = &clock;
        if (free > 0) seams.freeSpace = [free](const fs::path&) { return std::optional<std::uint64_t>(free); };
        outcome = runUpdate(channel, context, seams);
        lastEvents_ = channel.events();
        channel.clear();
    }

    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const RecordedRequest& request : server.requestsFor(kUrl))
            out.push_back(request.header("Range").value_or(""));
        return out;
    }

    std::uint64_t mostDownloaded() const {
        std::uint64_t most = 0;
        for (const ProgressRecord& p : lastProgress()) most = std::max(most, p.downloadedBytes);
        return most;
    }
};

// A part file of 5 GiB - 8 MiB is continued from its last byte: the Range and
// the Content-Range carry offsets past 4 GiB, the file ends at 5 GiB with the
// new bytes after the kept ones, and the record takes it.
TEST_F(LargeFileUpdateRunTest, APartFileBeyondFourGiBIsContinuedFromItsEnd) {
    const ReleaseBuilder built = release(kResumedDigest);
    publish(built);
    server.serve(kUrl, TestResponse::ranged(kSize));
    fs::create_directories(dir() / "Data");
    const fs::path part = dir() / (kPath + ".part");
    std::ofstream(part, std::ios::binary).close();
    fs::resize_file(part, kKept);  // sparse: nothing is written

    runWithRoom(0);
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=" + std::to_string(kKept) + "-"});
    ASSERT_TRUE(fs::exists(dir() / kPath));
    EXPECT_EQ(fs::file_size(dir() / kPath), kSize);
    EXPECT_FALSE(fs::exists(part));
    // The new bytes sit at their offsets: the last ones are the served ones.
    std::ifstream placed(dir() / kPath, std::ios::binary);
    placed.seekg(static_cast<std::streamoff>(kSize - 4));
    std::string tail(4, '\0');
    placed.read(tail.data(), 4);
    EXPECT_EQ(tail, std::string({generatedByte(kSize - 4), generatedByte(kSize - 3), generatedByte(kSize - 2),
                                 generatedByte(kSize - 1)}));
    EXPECT_EQ(readFile(record()), built.manifestText());
    const std::vector<ProgressRecord> progress = lastProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().totalBytes, kSize);
    EXPECT_EQ(progress.back().downloadedBytes, kSize);
    EXPECT_EQ(progress.back().percent, 100);
}

// A body announced as 5 GiB that breaks off after 4 MiB each time: the break
// is seen as one (not as the end of a shorter body), each attempt continues
// the last, the bar counts toward 5 GiB, and the record does not take the file.
// With less room than the file needs, nothing is fetched at all.
TEST_F(LargeFileUpdateRunTest, AnAnnouncedLengthBeyondFourGiBIsKeptToAndRoomIsCountedInFull) {
    struct Case {
        const char* name;
        std::uint64_t free;
        bool fetched;
    };
    const std::vector<Case> cases = {
        {"room", kSize + 64 * kMiB, true},
        {"oneByteShort", kSize - 1, false},
        {"roomModulo4GiB", kSize - 4 * 1024 * kMiB + 64 * kMiB, false},  // what a 32-bit count would see as enough
    };
    TestResponse cut = TestResponse::ranged(kSize);
    cut.cutAfter = 4 * kMiB;
    // Time passes between the attempts, so the bar is posted during the later ones.
    clock.onPause = [&] { clock.advanceMs(1000); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir() / "Data", ec);
        fs::remove(record(), ec);
        const ReleaseBuilder built = release(std::string(64, '0'));
        publish(built);
        server.serve(kUrl, cut);
        const std::size_t before = server.requestsFor(kUrl).size();

        runWithRoom(c.free);
        EXPECT_EQ(outcome, UpdateOutcome::Failed);
        const std::vector<std::string> posts = describe(lastEvents_);
        const bool refused = std::any_of(posts.begin(), posts.end(), [](const std::string& post) {
            return post.starts_with("status:Espace disque insuffisant : 5.0 Go necessaires");
        });
        EXPECT_EQ(refused, !c.fetched) << ::testing::PrintToString(posts);
        if (!c.fetched) {
            EXPECT_EQ(server.requestsFor(kUrl).size(), before);
            continue;
        }
        const std::vector<std::string> asked = ranges();
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[0], "");
        EXPECT_EQ(asked[1], "bytes=" + std::to_string(4 * kMiB) + "-");
        EXPECT_EQ(asked[2], "bytes=" + std::to_string(8 * kMiB) + "-");
        EXPECT_EQ(fs::file_size(dir() / (kPath + ".part")), 12 * kMiB);
        EXPECT_FALSE(fs::exists(dir() / kPath));
        EXPECT_EQ(readFile(record()).find(kPath), std::string::npos);
        const std::vector<ProgressRecord> progress = lastProgress();
        ASSERT_FALSE(progress.empty());
        for (const ProgressRecord& p : progress) EXPECT_EQ(p.totalBytes, kSize);
        EXPECT_GT(mostDownloaded(), 4 * kMiB);  // the kept bytes count
        EXPECT_LE(mostDownloaded(), 12 * kMiB);
    }
}

}  // namespace
