#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

#include <stop_token>
#include <optional>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "net/http_session.h"
#include "support/file_size_limit.h"
#include "support/release_builder.h"
#include "support/session_fixture.h"
#include "support/symlink.h"
#include "support/temp_dir.h"
#include "support/write_protected_folder.h"
#include "update/download/part_file_download.h"

namespace {

namespace fs = std::filesystem;
using Cause = TransferFailure::Cause;
using Verified = PartFileDownload::Result;

constexpr std::uint64_t kSize = 300'000;
constexpr const char* kPath = "/patch/Data/big.res";

class ResumedDownload : public SessionTest {
protected:
    fs::path target() const { return install_.dir() / "Data/big.res"; }
    fs::path part() const { return install_.dir() / "Data/big.res.part"; }

    void leavePart(const std::string& bytes) const {
        fs::create_directories(part().parent_path());
        writeFile(part(), bytes);
    }

    PartFileDownload::Outcome fetch(HttpSession& session, std::uint64_t* progress = nullptr) const {
        return PartFileDownload(session).downloadVerifiedToFile(
            kPath, target(), sha256Hex(generatedBytes(kSize)),
            [&](std::uint64_t n) {
                if (progress) *progress += n;
            },
            kSize);
    }

    // The Range header of each request for the file ("" for none).
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const RecordedRequest& request : server_.requestsFor(kPath))
            out.push_back(request.header("Range").value_or(""));
        return out;
    }

    static bool exists(const fs::path& path) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }
};

// What the server does with a request for the rest of the file, and what the
// download then asks and keeps.
struct ResumeCase {
    const char* name;
    std::uint64_t kept;                       // bytes of the file in the part left behind
    std::optional<std::string> contentRange;  // a wrong answer to the range
    bool serverRanges;
    std::vector<std::string> expectedRanges;
    std::uint64_t resumedFrom;
};

class ResumeCases : public ResumedDownload, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeCases, PlaceTheWholeFileAndAskOnlyWhatIsNeeded) {
    const ResumeCase& c = GetParam();
    TestResponse response = TestResponse::generated(kSize);
    response.ranges = c.serverRanges;
    response.contentRange = c.contentRange;
    server_.serve(kPath, response);
    leavePart(generatedBytes(c.kept));
    writeFile(target(), "installed");
    auto session = connect();

    std::uint64_t progress = 0;
    const PartFileDownload::Outcome outcome = fetch(*session, &progress);
    EXPECT_EQ(outcome.result, Verified::Placed);
    EXPECT_EQ(outcome.resumedFrom, c.resumedFrom);
    EXPECT_EQ(ranges(), c.expectedRanges);
    EXPECT_EQ(readFile(target()), generatedBytes(kSize));
    EXPECT_FALSE(exists(part()));
    // The kept bytes count as progress, once: the file's size in all.
    EXPECT_EQ(progress, kSize);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ResumeCases,
    ::testing::Values(ResumeCase{"honoured", 100'000, std::nullopt, true, {"bytes=100000-"}, 100'000},
                      ResumeCase{"ignored", 100'000, std::nullopt, false, {"bytes=100000-"}, 0},
                      ResumeCase{"otherStart", 100'000, "bytes 0-299999/300000", false, {"bytes=100000-", ""}, 0},
                      ResumeCase{"otherTotal", 100'000, "bytes 100000-399999/400000", false, {"bytes=100000-", ""}, 0},
                      ResumeCase{"notBytes", 100'000, "items 100000-299999/300000", false, {"bytes=100000-", ""}, 0},
                      ResumeCase{"wholePartPlacedWithoutARequest", kSize, std::nullopt, true, {}, kSize},
                      ResumeCase{"emptyPart", 0, std::nullopt, true, {""}, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ResumedDownload, AWholePartOfAnotherDigestIsFetchedAgainWhole) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    std::string other = generatedBytes(kSize);
    other[kSize / 2] ^= 1;
    leavePart(other);
    auto session = connect();

    std::uint64_t progress = 0;
    const PartFileDownload::Outcome outcome = fetch(*session, &progress);
    EXPECT_EQ(outcome.result, Verified::Placed);
    EXPECT_EQ(outcome.resumedFrom, 0u);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(readFile(target()), generatedBytes(kSize));
    EXPECT_EQ(progress, kSize);
}

TEST_F(ResumedDownload, NoPartFileMeansOnePlainRequest) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    auto session = connect();
    EXPECT_EQ(fetch(*session).result, Verified::Placed);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
}

// A part longer than the file, or one that is a link, is never continued.
TEST_F(ResumedDownload, APartLongerThanTheFileIsDiscarded) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    leavePart(generatedBytes(kSize + 10));
    auto session = connect();
    EXPECT_EQ(fetch(*session).result, Verified::Placed);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(readFile(target()), generatedBytes(kSize));
}

TEST_F(ResumedDownload, APartThatIsALinkIsDiscardedNeverFollowed) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    auto session = connect();
    const fs::path elsewhere = install_.dir() / "elsewhere.bin";
    writeFile(elsewhere, generatedBytes(1000));
    fs::create_directories(part().parent_path());
    if (!makeSymlink(elsewhere, part())) GTEST_SKIP() << kNoSymlink;
    EXPECT_EQ(fetch(*session).result, Verified::Placed);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(readFile(elsewhere), generatedBytes(1000));
    EXPECT_FALSE(isSymlink(target()));
}

#ifndef _WIN32
// Bytes appended to a part with a second name would land in that other file.
TEST_F(ResumedDownload, APartWithASecondNameIsNeverContinued) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    const fs::path elsewhere = install_.dir() / "elsewhere.bin";
    writeFile(elsewhere, generatedBytes(1000));
    fs::create_directories(part().parent_path());
    fs::create_hard_link(elsewhere, part());
    auto session = connect();
    EXPECT_EQ(fetch(*session).result, Verified::Placed);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(readFile(elsewhere), generatedBytes(1000));
    EXPECT_EQ(readFile(target()), generatedBytes(kSize));
}
#endif

// Kept bytes that are not the file's give a wrong digest: the part goes, the
// destination stays.
TEST_F(ResumedDownload, WrongKeptBytesGiveAWrongDigestAndLoseThePart) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    leavePart(std::string(100'000, 'z'));
    writeFile(target(), "installed");
    auto session = connect();
    const PartFileDownload::Outcome outcome = fetch(*session);
    EXPECT_EQ(outcome.result, Verified::WrongDigest);
    EXPECT_EQ(outcome.resumedFrom, 100'000u);
    EXPECT_EQ(outcome.failure.cause, Cause::WrongContent);
    EXPECT_FALSE(exists(part()));
    EXPECT_EQ(readFile(target()), "installed");
}

// A body that breaks off keeps what arrived; the next call continues it.
TEST_F(ResumedDownload, ABrokenBodyKeepsItsBytesForTheNextAttempt) {
    TestResponse cut = TestResponse::ranged(kSize);
    cut.cutAfter = 120'000;
    cut.cutTimes = 1;
    server_.serve(kPath, cut);
    writeFile(target(), "installed");
    auto session = connect();

    const PartFileDownload::Outcome broken = fetch(*session);
    EXPECT_EQ(broken.result, Verified::Failed);
    EXPECT_EQ(broken.failure.cause, Cause::Interrupted);
    EXPECT_EQ(readFile(part()), generatedBytes(120'000));
    EXPECT_EQ(readFile(target()), "installed");

    EXPECT_EQ(fetch(*session).result, Verified::Placed);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=120000-"}));
    EXPECT_EQ(readFile(target()), generatedBytes(kSize));
}

// A run being stopped (the launcher closing, Ctrl-C) keeps what arrived.
TEST_F(ResumedDownload, AStoppedDownloadKeepsItsBytes) {
    server_.serve(kPath, TestResponse::ranged(kSize));
    std::stop_source stop;
    HttpSessionOptions options;
    options.stop = stop.get_token();
    auto session = connect(options);
    std::uint64_t received = 0;
    const PartFileDownload::Outcome outcome = PartFileDownload(*session).downloadVerifiedToFile(
        kPath, target(), sha256Hex(generatedBytes(kSize)),
        [&](std::uint64_t n) {
            received += n;
            stop.request_stop();
        },
        kSize);
    EXPECT_EQ(outcome.result, Verified::Failed);
    EXPECT_EQ(outcome.failure.cause, Cause::Stopped);
    ASSERT_GT(received, 0u);
    EXPECT_EQ(readFile(part()), generatedBytes(received));
}

// A part with good bytes survives an answer that is no body at all.
TEST_F(ResumedDownload, AnErrorStatusKeepsThePart) {
    server_.serve(kPath, TestResponse::text("busy", 503));
    leavePart(generatedBytes(50'000));
    auto session = connect();
    const PartFileDownload::Outcome outcome = fetch(*session);
    EXPECT_EQ(outcome.result, Verified::Failed);
    EXPECT_EQ(outcome.failure.cause, Cause::Status);
    EXPECT_EQ(outcome.failure.status, 503);
    EXPECT_EQ(readFile(part()), generatedBytes(50'000));
}

// The unchecked download (the new patcher) never keeps a part.
TEST_F(ResumedDownload, TheUncheckedDownloadNeverKeepsAPart) {
    TestResponse cut = TestResponse::ranged(kSize);
    cut.cutAfter = 1000;
    server_.serve(kPath, cut);
    auto session = connect();
    std::string digest;
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile(kPath, target(), digest, {}, kSize));
    EXPECT_FALSE(exists(part()));
}

class DownloadCauses : public ResumedDownload {};

TEST_F(DownloadCauses, EachFailureTellsItsCause) {
    struct Case {
        const char* name;
        TestResponse response;
        Cause cause;
        int status;
    };
    TestResponse stall = TestResponse::generated(kSize);
    stall.stallAfter = 1000;
    TestResponse cut = TestResponse::generated(kSize);
    cut.cutAfter = 1000;
    const std::vector<Case> cases = {
        {"missing", TestResponse::text("no", 404), Cause::Status, 404},
        {"serverError", TestResponse::text("busy", 503), Cause::Status, 503},
        {"forbidden", TestResponse::text("no", 403), Cause::Status, 403},
        {"stall", stall, Cause::Silent, 0},
        {"cut", cut, Cause::Interrupted, 0},
    };
    auto session = connect(shortTimeouts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.serve(kPath, c.response);
        const PartFileDownload::Outcome outcome = fetch(*session);
        EXPECT_EQ(outcome.result, Verified::Failed);
        EXPECT_EQ(outcome.failure.cause, c.cause);
        EXPECT_EQ(outcome.failure.status, c.status);
        std::error_code ec;
        fs::remove(part(), ec);
    }
}

TEST_F(DownloadCauses, AFolderThatCannotBeMadeIsNotWritable) {
    server_.serve(kPath, TestResponse::generated(kSize));
    writeFile(install_.dir() / "Data", "a file where the folder goes");
    auto session = connect();
    const PartFileDownload::Outcome outcome = fetch(*session);
    EXPECT_EQ(outcome.result, Verified::Failed);
    EXPECT_EQ(outcome.failure.cause, Cause::NotWritable);
    EXPECT_EQ(outcome.failure.folder, install_.dir() / "Data");
}

// A folder the player may not write (the game under Program Files without
// elevation, a folder the system's protection guards) is neither a file in use
// nor a vague failure: the cause names the folder, and the file already there
// stays as it was.
TEST_F(DownloadCauses, AFolderThePlayerCannotWriteIsWriteRefused) {
    server_.serve(kPath, TestResponse::generated(kSize));
    fs::create_directories(target().parent_path());
    writeFile(target(), "the old file");
    const WriteProtectedFolder readOnly(target().parent_path());
    if (!readOnly.unavailable().empty()) GTEST_SKIP() << readOnly.unavailable();
    auto session = connect();
    const PartFileDownload::Outcome outcome = fetch(*session);
    EXPECT_EQ(outcome.result, Verified::Failed);
    EXPECT_EQ(outcome.failure.cause, Cause::WriteRefused);
    EXPECT_EQ(outcome.failure.folder, target().parent_path());
    EXPECT_EQ(readFile(target()), "the old file");
    EXPECT_FALSE(exists(part()));
}

#ifdef _WIN32
// Another program holding a file open (an antivirus on the part file, the
// game on its own file) is a file in use, told apart from a refused folder.
TEST_F(DownloadCauses, AFileAnotherProgramHoldsIsInUse) {
    server_.serve(kPath, TestResponse::generated(kSize));
    for (const fs::path& held : {part(), target()}) {
        SCOPED_TRACE(held.string());
        fs::create_directories(held.parent_path());
        writeFile(held, "held");
        HANDLE handle =
            CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        auto session = connect();
        // Not resumed: the part is created afresh.
        const PartFileDownload::Outcome outcome =
            PartFileDownload(*session).downloadVerifiedToFile(kPath, target(), sha256Hex(generatedBytes(kSize)));
        CloseHandle(handle);
        EXPECT_EQ(outcome.result, Verified::Failed);
        EXPECT_EQ(outcome.failure.cause, Cause::FileInUse);
        std::error_code ec;
        fs::remove(held, ec);
    }
}
#endif

#ifndef _WIN32
// The file system refusing more bytes is a full disk to the player; the bytes
// that did reach the part file are kept for later.
TEST_F(DownloadCauses, AWriteThatDoesNotFitIsAFullDisk) {
    server_.serve(kPath, TestResponse::generated(kSize));
    auto session = connect();
    const PartFileDownload::Outcome outcome = [&] {
        const FileSizeLimit full(100'000);
        return fetch(*session);
    }();
    EXPECT_EQ(outcome.result, Verified::Failed);
    EXPECT_EQ(outcome.failure.cause, Cause::DiskFull);
    EXPECT_TRUE(exists(part()));
}
#endif

}  // namespace
