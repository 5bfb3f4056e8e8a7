/*
 * Downloads bodies from a local test server through PartFileDownload::downloadToFile and checks
 * what is left on disk, in the digest, in the progress callback and in the session log. The body
 * goes to a ".part" file beside the destination and takes the destination's place after it has
 * arrived in full, so a failed download leaves the installed file as it was and no part behind.
 * The digest is written once body handling has begun, even if the download then fails; failures
 * before that leave the caller's string alone. Tests register a path with the server first, then
 * connect a session and download.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/sha256.h"
#include "net/http_session.h"
#include "support/file_size_limit.h"
#include "support/platform_errors.h"
#include "support/release_builder.h"
#include "support/session_fixture.h"
#include "support/symlink.h"
#include "support/temp_dir.h"
#include "update/download/part_file_download.h"

namespace {

namespace fs = std::filesystem;

class DownloadToFile : public SessionTest {
protected:
    fs::path dest(const std::string& relative) const { return install_.dir() / relative; }

    // Looks at the entry itself rather than through a link, so a dangling link still counts as
    // present. An error, such as a missing parent, reads as absent.
    static bool exists(const fs::path& path) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }

    // Appends to the whole name instead of swapping the extension: "a.txt" becomes "a.txt.part".
    static fs::path partOf(const fs::path& path) {
        fs::path part = path;
        part += ".part";
        return part;
    }

    // A body that takes seconds to drip, and a session that stops when `stop` is raised.
    std::unique_ptr<HttpSession> slowSessionStoppedBy(std::stop_source& stop) {
        TestResponse response = TestResponse::generated(4000);
        response.dripEvery = std::chrono::milliseconds(5);
        server_.serve("/slow", std::move(response));
        HttpSessionOptions options;
        // The token shares its state with the caller's source, so a stop raised after connecting
        // still reaches the session.
        options.stop = stop.get_token();
        return connect(options);
    }
};

TEST_F(DownloadToFile, WritesTheBodyIntoNewDirectoriesWithItsDigestAndChunkSizes) {
    // Not a multiple of the 65536-byte chunk limit checked below: at least 16 chunks are needed,
    // and they can't all be full, so a lost or padded tail would show in the sum.
    const std::uint64_t size = 1'000'003;
    server_.serve("/patch/Data/Maps/world.res", TestResponse::generated(size));
    auto session = connect();
    const fs::path target = dest("Data/Maps/world.res");
    std::string digest;
    std::vector<std::uint64_t> chunks;
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/Data/Maps/world.res", target, digest,
                                                          [&](std::uint64_t chunk) { chunks.push_back(chunk); }));
    EXPECT_EQ(readFile(target), generatedBytes(size));
    EXPECT_EQ(digest, sha256Hex(generatedBytes(size)));
    EXPECT_FALSE(exists(partOf(target)));
    std::uint64_t sum = 0;
    for (std::uint64_t chunk : chunks) {
        EXPECT_GT(chunk, 0u);
        EXPECT_LE(chunk, 65536u);
        sum += chunk;
    }
    EXPECT_EQ(sum, size);
    EXPECT_GT(chunks.size(), 1u);
    EXPECT_TRUE(log().empty());
}

TEST_F(DownloadToFile, ReplacesAnExistingFileAndAnOldPartFile) {
    server_.serve("/patch/a.txt", TestResponse::text("new content"));
    auto session = connect();
    // Both leftovers are longer than the new body, so a file opened without truncation would keep
    // an old tail and fail the comparison.
    writeFile(dest("a.txt"), "old content that is longer");
    writeFile(dest("a.txt.part"), "leftover of an interrupted run, longer than the body");
    std::string digest;
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/a.txt", dest("a.txt"), digest));
    EXPECT_EQ(readFile(dest("a.txt")), "new content");
    EXPECT_FALSE(exists(dest("a.txt.part")));
    // The move to ".old" is for a destination in use; a plain replacement leaves no such copy.
    EXPECT_FALSE(exists(dest("a.txt.old")));
}

TEST_F(DownloadToFile, EmptyBodyGivesAnEmptyFileAndTheEmptyDigest) {
    server_.serve("/patch/empty.txt", TestResponse::text(""));
    auto session = connect();
    std::string digest;
    bool called = false;
    // An empty body is a success: the file is created and the digest set, but progress isn't
    // called, so callers can't rely on a callback to learn that a file is done.
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/empty.txt", dest("empty.txt"), digest,
                                                          [&](std::uint64_t) { called = true; }));
    EXPECT_TRUE(exists(dest("empty.txt")));
    EXPECT_EQ(fs::file_size(dest("empty.txt")), 0u);
    EXPECT_EQ(digest, kEmptyDigest);
    EXPECT_FALSE(called);
}

TEST_F(DownloadToFile, MissingFileTouchesNothing) {
    auto session = connect();
    writeFile(dest("keep.txt"), "installed");
    std::string digest = "untouched";
    // Nothing was served at this path, so the server answers 404 and the download ends before it
    // opens a part file or sets the digest.
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/patch/keep.txt", dest("keep.txt"), digest));
    EXPECT_EQ(readFile(dest("keep.txt")), "installed");
    EXPECT_FALSE(exists(dest("keep.txt.part")));
    EXPECT_EQ(digest, "untouched");
    EXPECT_EQ(log(), (std::vector<std::string>{"Status 404 /patch/keep.txt", "OpenGet-null /patch/keep.txt"}));
}

struct BrokenBody {
    const char* name;
    bool stall;  // else the connection is cut
    bool chunked;
};

class DownloadBrokenBody : public DownloadToFile, public ::testing::WithParamInterface<BrokenBody> {};

// The server promises 500,000 bytes and delivers 200,000. The digest and the progress must cover
// exactly those 200,000, while the destination keeps its previous content and the part is removed.
TEST_P(DownloadBrokenBody, FailsRemovesThePartAndKeepsTheDigestOfWhatArrived) {
    const std::uint64_t size = 500'000;
    const std::uint64_t arrived = 200'000;
    TestResponse response = TestResponse::generated(size);
    response.chunked = GetParam().chunked;
    (GetParam().stall ? response.stallAfter : response.cutAfter) = arrived;
    if (GetParam().chunked && !GetParam().stall && PlatformErrors::runningUnderWine()) {
        GTEST_SKIP() << "Wine's WinHTTP takes a chunked body cut before its last chunk for its end; "
                        "Windows reports the cut";
    }
    server_.serve("/patch/big.bin", response);
    // A stalled connection stays open, so the session's timeout is what ends that case.
    auto session = connect(shortTimeouts());
    writeFile(dest("big.bin"), "previous");
    std::string digest;
    std::uint64_t progressed = 0;
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/patch/big.bin", dest("big.bin"), digest,
                                                           [&](std::uint64_t chunk) { progressed += chunk; }));
    EXPECT_EQ(readFile(dest("big.bin")), "previous");
    EXPECT_FALSE(exists(dest("big.bin.part")));
    EXPECT_EQ(digest, sha256Hex(generatedBytes(arrived)));
    EXPECT_EQ(progressed, arrived);
    ASSERT_EQ(log().size(), 1u);
    if (GetParam().stall) {
        EXPECT_THAT(log()[0], PlatformErrors::logLine("QueryDataAvailable /patch/big.bin ", PlatformErrors::kTimeout));
    } else {
        // The error number of a cut connection isn't pinned down, so the check stops at the
        // prefix; a stall must give the timeout error.
        EXPECT_EQ(log()[0].rfind("QueryDataAvailable /patch/big.bin err=", 0), 0u) << log()[0];
    }
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(PartFileDownload, DownloadBrokenBody,
                         ::testing::Values(BrokenBody{"Cut", false, false}, BrokenBody{"CutChunked", false, true},
                                           BrokenBody{"Stall", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DownloadToFile, PartFileThatCannotBeOpenedIsLoggedWithTheDirectoryError) {
    server_.serve("/patch/Data/x.bin", TestResponse::text("x"));
    auto session = connect();
    // A plain file named Data makes creating the folder fail, and with it the opening of the part
    // file inside it.
    writeFile(dest("Data"), "a file where the directory should be");
    std::string digest = "untouched";
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/patch/Data/x.bin", dest("Data/x.bin"), digest));
    EXPECT_EQ(digest, "untouched");
    const std::string expected = "ofstream " + dest("Data/x.bin.part").string() +
                                 " mkdir_ec=" + std::make_error_code(std::errc::not_a_directory).message();
    // The log line as it would read with no directory error. The message text differs between
    // platforms, so the test asks for the fixed prefix and for a text other than this one.
    const std::string success =
        "ofstream " + dest("Data/x.bin.part").string() + " mkdir_ec=" + std::error_code().message();
    ASSERT_EQ(log().size(), 1u);
    EXPECT_NE(log()[0], success);
    EXPECT_EQ(log()[0].rfind("ofstream " + dest("Data/x.bin.part").string() + " mkdir_ec=", 0), 0u) << log()[0];
    (void)expected;
}

#ifndef _WIN32
TEST_F(DownloadToFile, FailedWriteNeverPutsATruncatedFileInPlace) {
    server_.serve("/patch/disk.bin", TestResponse::generated(300'000));
    auto session = connect();
    writeFile(dest("disk.bin"), "installed");
    std::string digest;
    {
        // The limit lies below the 300,000-byte body, so writing breaks off partway. The inner
        // block ends the limit's lifetime before the checks run.
        const FileSizeLimit full(100'000);
        EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/patch/disk.bin", dest("disk.bin"), digest));
    }
    EXPECT_EQ(readFile(dest("disk.bin")), "installed");
    EXPECT_FALSE(exists(dest("disk.bin.part")));
    // EFBIG is what a write beyond the permitted file size reports; the line names the part file,
    // since the destination was never opened for writing.
    EXPECT_EQ(log(), (std::vector<std::string>{"WriteFile " + dest("disk.bin.part").string() +
                                               " err=" + std::to_string(EFBIG)}));
}
#endif

// A body longer than the size it is known to have stops as soon as it passes
// it; the exact size is taken.
TEST_F(DownloadToFile, BodyLongerThanItsSizeLimitFailsWithoutTakingMore) {
    server_.serve("/patch/big.bin", TestResponse::generated(3'000'000));
    server_.serve("/patch/exact.bin", TestResponse::generated(2000));
    auto session = connect();
    writeFile(dest("big.bin"), "installed");
    std::uint64_t received = 0;
    std::string digest;
    // The last argument is the size limit. One chunk may be far larger than 2000 bytes, so the
    // limit has to hold before a chunk is reported, not after.
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile(
        "/patch/big.bin", dest("big.bin"), digest, [&](std::uint64_t n) { received += n; }, 2000));
    EXPECT_LE(received, 2000u);
    EXPECT_EQ(readFile(dest("big.bin")), "installed");
    EXPECT_FALSE(exists(dest("big.bin.part")));
    EXPECT_EQ(log(), (std::vector<std::string>{"SizeLimit /patch/big.bin limit=2000"}));

    // An empty callback is accepted, and a body of exactly the limit is not an overrun.
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/exact.bin", dest("exact.bin"), digest, {}, 2000));
    EXPECT_EQ(readFile(dest("exact.bin")), generatedBytes(2000));
}

// A link planted at the part file or at the destination is replaced by the
// downloaded file; what it pointed to is never written. A folder linked
// elsewhere (a data folder moved to another disk) still receives the file.
TEST_F(DownloadToFile, LinksAtThePartFileOrTheDestinationAreReplacedNeverFollowed) {
    server_.serve("/patch/a.bin", TestResponse::text("new a"));
    server_.serve("/patch/b.bin", TestResponse::text("new b"));
    server_.serve("/patch/Moved/c.bin", TestResponse::text("new c"));
    auto session = connect();
    TempDir outside;
    writeFile(outside / "victim-a", "not the launcher's");
    writeFile(outside / "victim-b", "not the launcher's either");
    fs::create_directories(outside / "moved-data");
    // Creating links can be refused by the system, which says nothing about the download, so the
    // test is skipped then.
    if (!makeSymlink(outside / "victim-a", dest("a.bin.part")) || !makeSymlink(outside / "victim-b", dest("b.bin")))
        GTEST_SKIP() << kNoSymlink;
    if (!makeSymlink(outside / "moved-data", dest("Moved"), true)) GTEST_SKIP() << kNoSymlink;

    std::string digest;
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/a.bin", dest("a.bin"), digest));
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/b.bin", dest("b.bin"), digest));
    ASSERT_TRUE(PartFileDownload(*session).downloadToFile("/patch/Moved/c.bin", dest("Moved/c.bin"), digest));
    EXPECT_EQ(readFile(outside / "victim-a"), "not the launcher's");
    EXPECT_EQ(readFile(outside / "victim-b"), "not the launcher's either");
    EXPECT_EQ(readFile(dest("a.bin")), "new a");
    EXPECT_EQ(readFile(dest("b.bin")), "new b");
    // Reading b.bin would give "new b" even through a surviving link; this check and the untouched
    // victim show that the link itself was replaced.
    EXPECT_FALSE(isSymlink(dest("b.bin")));
    EXPECT_FALSE(exists(dest("a.bin.part")));
    EXPECT_EQ(readFile(outside / "moved-data/c.bin"), "new c");
}

TEST_F(DownloadToFile, DestinationThatCannotBeReplacedIsLoggedAndThePartRemoved) {
    server_.serve("/patch/folder", TestResponse::text("file body"));
    auto session = connect();
    // A folder with a file in it can't be replaced by renaming a file over it, so placing fails
    // after the whole body has arrived. That is why the digest is complete although the call
    // returns false.
    writeFile(dest("folder/inside.txt"), "a directory stands at the destination");
    std::string digest;
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/patch/folder", dest("folder"), digest));
    EXPECT_EQ(digest, sha256Hex("file body"));
    EXPECT_FALSE(exists(dest("folder.part")));
    EXPECT_EQ(readFile(dest("folder/inside.txt")), "a directory stands at the destination");
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].rfind("rename+copy " + dest("folder").string() + " : ", 0), 0u) << log()[0];
}

TEST_F(DownloadToFile, DestinationInUseIsMovedAsideToOld) {
    server_.serve("/patch/Patcher.exe", TestResponse::text("new build"));
    std::vector<fs::path> probed;
    // Claims that any file is in use and records what it was asked about, so the test can force
    // the move aside without a running program.
    const FileInUseProbe probe = [&](const fs::path& path) {
        probed.push_back(path);
        return true;
    };
    auto session = connect();
    writeFile(dest("Patcher.exe"), "running build");
    // An ".old" file from an earlier swap must give way, or the move aside would have nowhere to
    // go.
    writeFile(dest("Patcher.exe.old"), "build of an earlier swap");
    std::string digest;
    ASSERT_TRUE(PartFileDownload(*session, probe).downloadToFile("/patch/Patcher.exe", dest("Patcher.exe"), digest));
    EXPECT_EQ(readFile(dest("Patcher.exe")), "new build");
    EXPECT_EQ(readFile(dest("Patcher.exe.old")), "running build");
    // One question, about the destination alone: the part and the ".old" file are not probed.
    EXPECT_EQ(probed, (std::vector<fs::path>{dest("Patcher.exe")}));
}

TEST_F(DownloadToFile, NewDestinationIsNotProbed) {
    server_.serve("/patch/new.txt", TestResponse::text("n"));
    int probes = 0;
    // Would answer "in use" if asked, so a needless probe would show in the count and could lead
    // to a move aside.
    const FileInUseProbe probe = [&](const fs::path&) {
        ++probes;
        return true;
    };
    auto session = connect();
    std::string digest;
    ASSERT_TRUE(PartFileDownload(*session, probe).downloadToFile("/patch/new.txt", dest("new.txt"), digest));
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(exists(dest("new.txt.old")));
}

TEST_F(DownloadToFile, ParallelDownloadsOnOneSessionAllArriveIntact) {
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) {
        // Sizes run from 0 bytes for f0 to 851,069 for f23, so the empty body is covered under
        // concurrency too.
        server_.serve("/patch/f" + std::to_string(i), TestResponse::generated(static_cast<std::uint64_t>(i) * 37'003));
    }
    HttpSessionOptions options;
    options.connectionCount = 4;
    auto session = connect(options);
    std::atomic<int> next{0};
    std::atomic<std::uint64_t> progressed{0};
    std::mutex mutex;
    std::vector<std::string> digests(kFiles);
    std::vector<bool> results(kFiles);
    std::vector<std::thread> workers;
    // One object serves all four threads, so downloadToFile must keep no state of a single
    // download in it.
    const PartFileDownload download(*session);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            // The atomic increment gives each index to one thread; a thread leaves once it draws
            // 24 or more.
            for (int i = next++; i < kFiles; i = next++) {
                std::string digest;
                const bool ok = download.downloadToFile("/patch/f" + std::to_string(i), dest("f" + std::to_string(i)),
                                                        digest, [&](std::uint64_t n) { progressed += n; });
                // The lock is needed even though the threads write different indices: vector<bool>
                // packs its elements into shared words, so neighbouring writes would race.
                std::lock_guard<std::mutex> lock(mutex);
                results[i] = ok;
                digests[i] = digest;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    std::uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        const auto size = static_cast<std::uint64_t>(i) * 37'003;
        total += size;
        EXPECT_TRUE(results[i]) << i;
        EXPECT_EQ(digests[i], sha256Hex(generatedBytes(size))) << i;
        EXPECT_EQ(fs::file_size(dest("f" + std::to_string(i))), size) << i;
    }
    // The sizes add up to 37,003 * 276 = 10,212,828 bytes, each reported once across all threads.
    EXPECT_EQ(progressed, total);
    // Wine's WinHTTP does not enforce the per-server connection limit; Windows does.
    if (!PlatformErrors::runningUnderWine()) {
        EXPECT_LE(server_.connectionsAccepted(), 4);
    }
}

// The session's rules end a download as they end any body: the low-speed
// rule, and the stop, before the request or during the body.
TEST_F(DownloadToFile, ServerDrippingItsBodyFailsByTheLowSpeedRule) {
    TestResponse drip = TestResponse::generated(5'000);
    drip.dripEvery = std::chrono::milliseconds(50);
    server_.serve("/drip.bin", drip);
    HttpSessionOptions options;
    // Far above the 5 seconds allowed below, so a quick failure can't come from the receive
    // timeout; it has to be the rule of 1024 bytes per second.
    options.receiveTimeout = std::chrono::seconds(20);
    options.lowSpeedBytes = 1024;
    options.lowSpeedTime = std::chrono::seconds(1);
    auto session = connect(options);
    const auto started = std::chrono::steady_clock::now();
    std::string digest;
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/drip.bin", install_.dir() / "drip.bin", digest));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(install_.dir() / "drip.bin.part"));
    ASSERT_FALSE(log().empty());
    // The rule may strike while waiting for data or while reading it, so either call may be the
    // one logged, in both cases as a timeout.
    EXPECT_THAT(log()[0],
                testing::AnyOf(PlatformErrors::logLine("QueryDataAvailable /drip.bin ", PlatformErrors::kTimeout),
                               PlatformErrors::logLine("ReadData /drip.bin ", PlatformErrors::kTimeout)));
}

TEST_F(DownloadToFile, AStoppedSessionMakesNoRequestAndPlacesNothing) {
    std::stop_source stop;
    // Raised before the session exists, so the download must fail without the server seeing a
    // request.
    stop.request_stop();
    auto session = slowSessionStoppedBy(stop);
    std::string sha256 = "untouched";
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/slow", dest("slow.bin"), sha256));
    EXPECT_TRUE(server_.requestsFor("/slow").empty());
    EXPECT_EQ(sha256, "untouched");
    EXPECT_FALSE(exists(dest("slow.bin")));
    EXPECT_FALSE(exists(dest("slow.bin.part")));
    EXPECT_EQ(log(), (std::vector<std::string>{"Stopped /slow", "OpenGet-null /slow"}));
}

TEST_F(DownloadToFile, AStopDuringADownloadEndsItWithoutPlacingTheFile) {
    std::stop_source stop;
    auto session = slowSessionStoppedBy(stop);
    std::string sha256;
    // Raising the stop from the progress callback guarantees that part of the body has arrived.
    // Later calls would be harmless, as a repeated request_stop does nothing.
    EXPECT_FALSE(PartFileDownload(*session).downloadToFile("/slow", install_.dir() / "slow.bin", sha256,
                                                           [&](std::uint64_t) { stop.request_stop(); }));
    EXPECT_FALSE(std::filesystem::exists(install_.dir() / "slow.bin"));
    const std::vector<std::string> lines = log();
    // Searches the whole log, since other lines may stand beside the stop.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped /slow"), lines.end());
}

}  // namespace
