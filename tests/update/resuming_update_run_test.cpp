// The update run continuing what an earlier attempt or run left.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/file_size_limit.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

// A file big enough to be cut in the middle, served with ranges.
class ResumingUpdateRunTest : public UpdateRunTest {
protected:
    static constexpr std::uint64_t kSize = 200'000;

    ReleaseBuilder bigRelease() const {
        ReleaseBuilder release;
        release.version(2).add("Data/big.res", generatedBytes(kSize));
        return release;
    }

    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const RecordedRequest& request : server.requestsFor("/patch/Data/big.res"))
            out.push_back(request.header("Range").value_or(""));
        return out;
    }
};

// The part file a killed run left is continued by the next one: one request
// for the rest, and the bar counts the kept bytes.
TEST_F(ResumingUpdateRunTest, APartFileLeftByAKilledRunIsContinued) {
    const ReleaseBuilder release = bigRelease();
    publish(release);
    server.serve("/patch/Data/big.res", TestResponse::ranged(kSize));
    fs::create_directories(dir() / "Data");
    writeFile(dir() / "Data/big.res.part", generatedBytes(150'000));

    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=150000-"});
    EXPECT_EQ(readFile(dir() / "Data/big.res"), generatedBytes(kSize));
    EXPECT_EQ(lastProgress().back().downloadedBytes, kSize);
}

// Within one run: the second attempt asks only for what the first missed.
TEST_F(ResumingUpdateRunTest, ASecondAttemptContinuesTheFirst) {
    publish(bigRelease());
    TestResponse cut = TestResponse::ranged(kSize);
    cut.cutAfter = 80'000;
    cut.cutTimes = 1;
    server.serve("/patch/Data/big.res", cut);

    const auto posts = run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(std::count(posts.begin(), posts.end(), "status:nouvelle tentative 2/3: Data/big.res"), 1);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=80000-"}));
    EXPECT_EQ(readFile(dir() / "Data/big.res"), generatedBytes(kSize));
    for (const ProgressRecord& p : lastProgress()) EXPECT_LE(p.downloadedBytes, kSize);
}

// Kept bytes that spoil the digest: the part goes and the file is fetched
// whole once, at once, with no line and no pause.
TEST_F(ResumingUpdateRunTest, AContinuedFileWithTheWrongDigestIsFetchedWholeOnce) {
    publish(bigRelease());
    server.serve("/patch/Data/big.res", TestResponse::ranged(kSize));
    fs::create_directories(dir() / "Data");
    writeFile(dir() / "Data/big.res.part", std::string(150'000, 'z'));

    const auto posts = run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=150000-", ""}));
    EXPECT_TRUE(clock.pauses().empty());
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(),
                            [](const std::string& p) { return p.starts_with("status:nouvelle tentative"); }),
              0);
    EXPECT_EQ(readFile(dir() / "Data/big.res"), generatedBytes(kSize));
    EXPECT_FALSE(fs::exists(dir() / "Data/big.res.part"));
    EXPECT_EQ(lastProgress().back().downloadedBytes, kSize);
}

// The failure line names what went wrong.
TEST_F(ResumingUpdateRunTest, TheFailureLineNamesTheCause) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string cause;
    };
    TestResponse stall = TestResponse::generated(kSize);
    stall.stallAfter = 1000;
    const std::vector<Case> cases = {
        {"stall", [&] { server.serve("/patch/Data/big.res", stall); }, "le serveur ne repond plus"},
        {"folderIsAFile",
         [&] {
             server.serve("/patch/Data/big.res", TestResponse::generated(kSize));
             writeFile(dir() / "Data", "not a folder");
         },
         "ecriture impossible dans " + pathToNarrow(dir() / "Data")},
    };
    HttpSessionOptions http;
    http.receiveTimeout = std::chrono::milliseconds(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir() / "Data", ec);
        publish(bigRelease());
        c.arrange();
        const auto posts = run({}, http);
        EXPECT_EQ(outcome, UpdateOutcome::Failed);
        EXPECT_NE(
            std::find(posts.begin(), posts.end(), "status:Echec du telechargement: Data/big.res (" + c.cause + ")"),
            posts.end())
            << ::testing::PrintToString(posts);
    }
}

#ifndef _WIN32
TEST_F(ResumingUpdateRunTest, AFullDiskIsSaidSoAndItsBytesAreKept) {
    publish(bigRelease());
    server.serve("/patch/Data/big.res", TestResponse::ranged(kSize));
    const auto posts = [&] {
        const FileSizeLimit full(64 * 1024);
        return run();
    }();
    EXPECT_EQ(posts.at(posts.size() - 2), "status:Echec du telechargement: Data/big.res (espace disque insuffisant)");
    EXPECT_TRUE(fs::exists(dir() / "Data/big.res.part"));

    // With room again the next run goes on from the kept bytes.
    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(ranges().back().rfind("bytes=", 0), 0u);
    EXPECT_EQ(readFile(dir() / "Data/big.res"), generatedBytes(kSize));
}
#endif

}  // namespace
