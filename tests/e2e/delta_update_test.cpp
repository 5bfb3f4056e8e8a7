// patcher-cli update of an installed release to one that lists a zstd patch
// of a changed file: the patch is all that is downloaded of it.

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/zstd_frames.h"

namespace {

TEST_F(PatcherCliTest, AnUpdateDownloadsThePatchOfAChangedFileAndNotTheFile) {
    const std::string v1 = zstd_frames::randomBytes(300 * 1024, 7);
    const std::string v2 = zstd_frames::changed(v1, 8);
    ReleaseBuilder first;
    first.version(1).add("Korvale.exe", "client").add(ReleaseFile{"Data/big.res", v1, "v1/big.res", {}, {}});
    publish(first);
    {
        CliProcess cli({"--dir", install.string(), "update"});
        cli.rest();
        ASSERT_EQ(cli.wait(), 0);
    }

    const std::string patch = zstd_frames::patch(v1, v2);
    const std::string digest = sha256Hex(patch);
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
    EXPECT_TRUE(readFile(install / "Data/big.res") == v2);
    EXPECT_EQ(server.requestsFor("/patch/" + url).size(), 1u);
    EXPECT_TRUE(server.requestsFor("/patch/v2/big.res").empty());
    EXPECT_FALSE(fs::exists(install / "Data/big.res.patch.part"));
    EXPECT_FALSE(fs::exists(install / "Data/big.res.part"));
    EXPECT_EQ(record(), second.manifestText());
}

}  // namespace
