// patcher-cli update of an installed release to one that lists a zstd patch
// of a changed file: the patch is all that is downloaded of it.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "support/zstd_frames.h"

namespace {

// Puts an old version of a release in the install folder, points a launcher child process at a
// newer one and judges the update by the server's request log as well as by the files on disk. The
// log matters because a fallback to the whole file would leave the same bytes in place. A
// manifest's delta entry ties the hash of the old content to the URL, size and hash of the patch,
// so the old version must be installed before the update runs.
TEST_F(PatcherCliTest, AnUpdateDownloadsThePatchOfAChangedFileAndNotTheFile) {
    const std::string v1 = zstd_frames::randomBytes(300 * 1024, 7);
    const std::string v2 = zstd_frames::changed(v1, 8);
    ReleaseBuilder first;
    // Korvale.exe has the same content in both releases, which leaves Data/big.res as the one file
    // that differs.
    first.version(1).add("Korvale.exe", "client").add(ReleaseFile{"Data/big.res", v1, "v1/big.res", {}, {}});
    publish(first);
    {
        CliProcess cli({"--dir", install.string(), "update"});
        cli.rest();
        // Stops here on failure, since without the first version on disk the patch would have no
        // base.
        ASSERT_EQ(cli.wait(), 0);
    }

    const std::string patch = zstd_frames::patch(v1, v2);
    const std::string digest = sha256Hex(patch);
    // The first two hex digits name a folder: a digest starting with ab12 gives objects/ab/ab12
    // and so on.
    const std::string url = "objects/" + digest.substr(0, 2) + "/" + digest;
    ReleaseBuilder second;
    second.version(2).add("Korvale.exe", "client");
    second.add(ReleaseFile{
        "Data/big.res",
        v2,
        "v2/big.res",
        {},
        {},
        {{"deltas", R"([{"format": "zstd-patch", "from": ")" + sha256Hex(v1) + R"(", "url": ")" + url +
                        R"(", "size": )" + std::to_string(patch.size()) + R"(, "sha256": ")" + digest + R"("}])"}}});
    publish(second);
    server.serve("/patch/" + url, TestResponse::text(patch));

    CliProcess cli({"--dir", install.string(), "update"});
    const std::vector<std::string> lines = cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    // Comparing inside EXPECT_TRUE keeps a failure from printing 300 KB of random bytes.
    EXPECT_TRUE(readFile(install / "Data/big.res") == v2);
    EXPECT_EQ(server.requestsFor("/patch/" + url).size(), 1u);
    EXPECT_TRUE(server.requestsFor("/patch/v2/big.res").empty());
    EXPECT_FALSE(fs::exists(install / "Data/big.res.patch.part"));
    EXPECT_FALSE(fs::exists(install / "Data/big.res.part"));
    EXPECT_EQ(record(), second.manifestText());
}

#ifdef PATCHER_DELTA_FIXTURE_DIR
// A release published with the publisher's patches (--deltas 1): the update of
// the installed first version downloads the changed file's patch and no copy
// of the file itself.
TEST_F(PatcherCliTest, TheUpdateOfAPublishedReleaseDownloadsOnlyThePatchOfTheChangedFile) {
    const fs::path fixture = PATCHER_DELTA_FIXTURE_DIR;
    server.serveDirectory("/", fixture / "v1");
    {
        CliProcess cli({"--dir", install.string(), "update"});
        cli.rest();
        ASSERT_EQ(cli.wait(), 0);
    }
    // A second server starts with an empty request log, so the first install's downloads cannot
    // count in the checks below. The config must name it before the next run.
    TestHttpServer next;  // the folder after the second publication
    next.serveDirectory("/", fixture / "v2");
    writeConfig(next.baseUrl());

    CliProcess cli({"--dir", install.string(), "update"});
    const std::vector<std::string> lines = cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    const std::string v2 = readFile(fixture / "v2.big.res");
    EXPECT_TRUE(readFile(install / "Data/big.res") == v2);
    EXPECT_EQ(record(), readFile(fixture / "v2/patch/version.json"));

    // The URLs are taken from the installed record, so the test does not depend on the names the
    // publisher chose.
    const MiniJson::Value manifest = parseMessage(record());
    std::string fileUrl, patchUrl;
    std::uint64_t patchSize = 0;
    for (const MiniJson::Value& file : manifest.find("files")->elements()) {
        if (file.find("path")->string() != "Data/big.res") continue;
        fileUrl = file.find("url")->string();
        const MiniJson::Value& delta = file.find("deltas")->elements().at(0);
        patchUrl = delta.find("url")->string();
        patchSize = static_cast<std::uint64_t>(delta.find("size")->number());
    }
    // Stays empty if no entry matched the path, and the request checks below would then look up a
    // bare "/patch/".
    ASSERT_FALSE(patchUrl.empty());
    // For a 307200-byte file this would demand a patch under 30720 bytes.
    EXPECT_LT(patchSize, v2.size() / 10);
    EXPECT_EQ(next.requestsFor("/patch/" + patchUrl).size(), 1u);
    EXPECT_TRUE(next.requestsFor("/patch/" + fileUrl).empty());
}
#endif

#ifndef _WIN32
// The launcher killed while it rebuilds a large file from its patch (the
// rebuilt file's part is there): the next start uses the downloaded patch
// again, rebuilds the file and places it; the file itself is never fetched.
TEST_F(PatcherCliTest, KilledDuringTheDecodeTheNextStartRebuildsTheFile) {
    // 96 MiB makes the rebuild long enough for a kill to land inside it.
    std::string v1 = zstd_frames::randomBytes(96u << 20, 41);
    const std::string v2 = zstd_frames::changed(v1, 42);
    ReleaseBuilder first;
    first.version(1).add(ReleaseFile{"Data/big.res", v1, "v1/big.res", {}, {}});
    first.installTo(install);
    writeFile(install / "patch_manifest.json", first.manifestText());

    const std::string patch = zstd_frames::patch(v1, v2);
    // Swapping with an empty temporary releases the memory, which clear() need not do. From here
    // on the old content is reachable only through first.
    std::string().swap(v1);
    const std::string url = "objects/" + sha256Hex(patch);
    ReleaseBuilder second;
    second.version(2).add(
        ReleaseFile{"Data/big.res",
                    v2,
                    "v2/big.res",
                    {},
                    {},
                    {{"deltas", R"([{"format": "zstd-patch", "from": ")" +
                                    first.files()[0].sha256.value_or(sha256Hex(first.files()[0].content)) +
                                    R"(", "url": ")" + url + R"(", "size": )" + std::to_string(patch.size()) +
                                    R"(, "sha256": ")" + sha256Hex(patch) + R"("}])"}}});
    publish(second);
    server.serve("/patch/" + url, TestResponse::text(patch));

    const fs::path rebuilt = install / "Data/big.res.part";
    bool killedDuringDecode = false;
    {
        CliProcess cli({"--dir", install.string(), "update"});
        // Polls for at least 20 seconds at most, and ends as soon as the rebuilt file's part
        // appears.
        for (int i = 0; i < 20000 && !fs::exists(rebuilt); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Also reaps the child and sets its exit code to -1, so the wait() after it returns at
        // once.
        cli.kill();
        cli.wait();
        // Both parts must remain for the kill to have hit the decode. The result is printed and
        // not asserted, because the timing is a race and the checks below must hold either way.
        killedDuringDecode = fs::exists(rebuilt) && fs::exists(install / "Data/big.res.patch.part");
    }
    std::cout << (killedDuringDecode ? "killed during the decode\n" : "the decode had ended before the kill\n");

    CliProcess next({"--dir", install.string(), "update"});
    const std::vector<std::string> lines = next.rest();
    EXPECT_EQ(next.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    EXPECT_TRUE(readFile(install / "Data/big.res") == v2);
    // The log covers both runs, so a count of one means the second run did not download the patch
    // again.
    EXPECT_EQ(server.requestsFor("/patch/" + url).size(), 1u);
    EXPECT_TRUE(server.requestsFor("/patch/v2/big.res").empty());
    EXPECT_FALSE(fs::exists(rebuilt));
    EXPECT_FALSE(fs::exists(install / "Data/big.res.patch.part"));
}
#endif

}  // namespace
