// The free-space check on a real small disk: a 2 MiB tmpfs mounted on the
// install folder (Linux, as root; skipped elsewhere). Each case either stops
// before the first download or completes, as the disk really allows.
#include "update/update_run.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/zstd_frames.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

class SmallDiskTest : public UpdateRunTest {
protected:
    void SetUp() override {
        if (::mount("tmpfs", dir().c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(dir().c_str(), MNT_DETACH);
    }

    std::vector<std::string> fileRequests() const {
        std::vector<std::string> paths;
        for (const RecordedRequest& r : server.requests())
            if (r.path != "/patch/version.json") paths.push_back(r.path);
        return paths;
    }

    bool mounted_ = false;
};

// 1.5 MiB to fetch on a 2 MiB disk where a cut download already holds 1.4 MiB:
// only the rest is still to come, and it fits.
TEST_F(SmallDiskTest, APartFileHoldingMostOfTheFileLetsTheUpdateFinish) {
    constexpr std::uint64_t kSize = 1536 * 1024;
    constexpr std::uint64_t kHeld = 1434 * 1024;
    ReleaseBuilder release;
    release.version(2).add("Data/big.res", generatedBytes(kSize));
    publish(release);
    server.serve("/patch/Data/big.res", TestResponse::ranged(kSize));
    fs::create_directories(dir() / "Data");
    writeFile(dir() / "Data/big.res.part", generatedBytes(kHeld));

    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(readFile(dir() / "Data/big.res"), generatedBytes(kSize));
    ASSERT_EQ(server.requestsFor("/patch/Data/big.res").size(), 1u);
    EXPECT_EQ(server.requestsFor("/patch/Data/big.res")[0].header("Range"), "bytes=" + std::to_string(kHeld) + "-");
}

// 600 files of 100 bytes are 60 KB of bytes but 600 units of 4 KiB: they do not
// fit on 2 MiB, and the run says so before writing anything.
TEST_F(SmallDiskTest, ManySmallFilesThatDoNotFitInWholeUnitsAreRefusedBeforeAnyDownload) {
    ReleaseBuilder release;
    release.version(2);
    for (int i = 0; i < 600; ++i) release.add("Data/f" + std::to_string(i) + ".res", std::string(100, 'a'));
    publish(release);

    const std::vector<std::string> posts = run();
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
    bool refused = false;
    for (const std::string& post : posts) refused = refused || post.starts_with("status:Espace disque insuffisant");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_FALSE(fs::exists(dir() / "Data"));
}

// The disk fills up (another program writes) between the room check and the
// decode of a patch: the rebuilt file cannot be made, the file itself is
// fetched instead (the disk has room again by then) and nothing else stays.
TEST_F(SmallDiskTest, ADiskFullDuringTheDecodeFallsBackToTheFileItself) {
    const std::string v1 = zstd_frames::randomBytes(700 * 1024, 4);
    const std::string v2 = zstd_frames::changed(v1, 5);
    ReleaseBuilder first;
    first.version(1).add("Data/big.res", v1);
    publish(first);
    run();
    ASSERT_EQ(outcome, UpdateOutcome::Updated);

    const std::string patch = zstd_frames::patch(v1, v2);
    const std::string patchUrl = "objects/" + sha256Hex(patch);
    ReleaseBuilder second;
    second.version(2).add(
        ReleaseFile{"Data/big.res",
                    v2,
                    "files/big.res",
                    {},
                    {},
                    {{"deltas", R"([{"format": "zstd-patch", "from": ")" + sha256Hex(v1) + R"(", "url": ")" + patchUrl +
                                    R"(", "size": )" + std::to_string(patch.size()) + R"(, "sha256": ")" +
                                    sha256Hex(patch) + R"("}])"}}});
    publish(second);
    server.serve("/patch/" + patchUrl, TestResponse::text(patch));
    const fs::path filler = dir() / "filler.bin";
    server.beforeAnswer([&](const RecordedRequest& request) {
        if (request.path == "/patch/" + patchUrl) {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(64 * 1024, 'f');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
            out.close();
            // Room for the patch and the debug log, not for the rebuilt file.
            fs::resize_file(filler, fs::file_size(filler) - 256 * 1024);
        } else if (request.path == "/patch/files/big.res") {
            fs::remove(filler);
        }
    });

    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_TRUE(readFile(dir() / "Data/big.res") == v2);
    EXPECT_FALSE(fs::exists(dir() / "Data/big.res.part"));
    EXPECT_FALSE(fs::exists(dir() / "Data/big.res.patch.part"));
    bool named = false;
    for (const std::string& line : install_.debugLog())
        named = named || line == "FormFallback Data/big.res patch : disk full";
    EXPECT_TRUE(named) << testing::PrintToString(install_.debugLog());
}

}  // namespace
#endif
