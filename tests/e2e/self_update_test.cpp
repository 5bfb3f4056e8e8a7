// The publisher's side of the self-update: the newest patcher placed beside the
// release and its SHA-256 published as "patcherSha256".

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class PublishedPatcherTest : public PublisherCliTest {
protected:
    // A release of version 3 published with `extra`; the publisher's exit status.
    int publishRelease(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--version", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return publishFolder(args);
    }

    MiniJson::Value manifest() const { return parseMessage(readFile(published / "patch/version.json")); }
};

TEST_F(PublishedPatcherTest, ThePatcherFileIsPlacedAndItsDigestPublished) {
    writeFile(release / "Data/a.res", "alpha");
    writeFile(temp / "build/Patcher", "patcher build 27");
    ASSERT_EQ(publishRelease({"--patcher-version", "27", "--patcher-url", "bin/Patcher27", "--patcher-file",
                              (temp / "build/Patcher").string()}),
              0)
        << errors;
    EXPECT_EQ(readFile(published / "patch/bin/Patcher27"), "patcher build 27");
    const MiniJson::Value parsed = manifest();
    Lines keys;
    for (const auto& member : parsed.members()) keys.push_back(member.first);
    EXPECT_EQ(keys, (Lines{"version", "patcherVersion", "patcherUrl", "patcherSha256", "bundles", "files"}));
    EXPECT_EQ(parsed.find("patcherSha256")->stringOr(""), sha256Hex("patcher build 27"));
    const std::string object =
        "objects/" + sha256Hex("patcher build 27").substr(0, 2) + "/" + sha256Hex("patcher build 27");
    EXPECT_EQ(parsed.find("patcherUrl")->stringOr(""), object);  // immutable, unlike bin/Patcher27
    EXPECT_EQ(readFile(published / "patch" / object), "patcher build 27");

    // Published again without the file: the patcher already there keeps its digest.
    ASSERT_EQ(publishRelease({"--patcher-version", "27", "--patcher-url", "bin/Patcher27"}), 0) << errors;
    EXPECT_EQ(manifest().find("patcherSha256")->stringOr(""), sha256Hex("patcher build 27"));
}

TEST_F(PublishedPatcherTest, RefusesAPatcherItCannotPlaceSafely) {
    writeFile(release / "Data/a.res", "alpha");
    writeFile(temp / "Patcher", "patcher");
    const std::vector<std::vector<std::string>> cases = {
        {"--patcher-file", (temp / "Patcher").string()},                                 // no url
        {"--patcher-url", "../Patcher", "--patcher-file", (temp / "Patcher").string()},  // outside patch/
        {"--patcher-url", "Data/a.res", "--patcher-file", (temp / "Patcher").string()},  // a release file
        {"--patcher-url", "Patcher", "--patcher-file", (temp / "missing").string()},
    };
    for (const auto& extra : cases) {
        EXPECT_EQ(publishRelease(extra), 1) << ::testing::PrintToString(extra);
        EXPECT_NE(errors.find("publish_release: "), std::string::npos) << errors;
    }
    EXPECT_FALSE(fs::exists(published / "patch"));  // refused before anything is written
}

}  // namespace
