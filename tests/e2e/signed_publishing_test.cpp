// The publisher's signed metadata (make-key, make-root, sign-root,
// sign-release, timestamp) served as plain files and taken by a launcher
// built with the key of root 1.

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "core/patcher_context.h"
#include "support/recording_channel.h"
#include "update/update_run.h"

namespace {

using Lines = std::vector<std::string>;

class SignedPublishingTest : public PublisherCliTest {
protected:
    std::string tool(const std::vector<std::string>& args) {
        EXPECT_EQ(runPublisher(args, errors), 0) << errors;
        return errors;
    }

    std::string key(const std::string& name) const { return (temp / name).string(); }
    std::string builtInKey() const {
        return std::string(PATCHER_SOURCE_DIR) + "/tests/support/keys/release-test-key.pem";
    }

    // The last status line of one update run of a launcher with the key built in.
    std::string update() {
        RecordingChannel channel;
        PatcherContext context;
        context.installDir = install;
        context.baseUrl = server.baseUrl();
        context.releaseKey = readFile(fs::path(PATCHER_SOURCE_DIR) / "tests/support/keys/release-test-key.pub.pem");
        runUpdate(channel, context);
        const Lines lines = channel.statusLines();
        return lines.empty() ? std::string() : lines.back();
    }
};

TEST_F(SignedPublishingTest, AReleaseMovesFromTheSingleSignatureToSignedMetadata) {
    writeFile(release / "Korvale.exe", "client 1");
    ASSERT_EQ(publishFolder({"--version", "1", "--sign-key", builtInKey()}), 0) << errors;
    server.serveDirectory("/", published);
    EXPECT_EQ(update(), "Pret a jouer.");

    for (const char* name : {"root-a", "root-b", "timestamp", "release"}) tool({"make-key", key(name)});
    tool({"make-root", published.string(), "--version", "2", "--root-key", key("root-a.pub.pem"), "--root-key",
          key("root-b.pub.pem"), "--root-threshold", "2", "--timestamp-key", key("timestamp.pub.pem"), "--release-key",
          key("release.pub.pem")});
    // Each key holder signs on their own: the signatures add up.
    tool({"sign-root", published.string(), "2", "--key", builtInKey(), "--key", key("root-a.pem")});
    tool({"sign-root", published.string(), "2", "--key", key("root-b.pem")});
    tool({"sign-release", published.string(), "--key", key("release.pem")});
    tool({"timestamp", published.string(), "--key", key("timestamp.pem")});
    EXPECT_EQ(update(), "A jour.");

    writeFile(release / "Korvale.exe", "client 2");
    ASSERT_EQ(publishFolder({"--version", "2"}), 0) << errors;
    // Not yet signed by the release role, nor timestamped: refused.
    EXPECT_EQ(update(), "Hors ligne : utilisation des fichiers deja installes.");
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 1");
    tool({"sign-release", published.string(), "--key", key("release.pem")});
    tool({"timestamp", published.string(), "--key", key("timestamp.pem")});
    EXPECT_EQ(update(), "Pret a jouer.");
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 2");

    // The next release signed with a key of no role: counted for nothing.
    writeFile(release / "Korvale.exe", "client 3");
    ASSERT_EQ(publishFolder({"--version", "3"}), 0) << errors;
    std::string refusal;
    EXPECT_EQ(runPublisher({"sign-release", published.string(), "--key", key("timestamp.pem")}, refusal), 2);
}

TEST_F(SignedPublishingTest, TheToolRefusesRootsLaunchersWouldNotTake) {
    tool({"make-key", key("k")});
    std::string refusal;
    const std::vector<std::string> roles = {"--root-key",     key("k.pub.pem"), "--timestamp-key",
                                            key("k.pub.pem"), "--release-key",  key("k.pub.pem")};
    auto makeRoot = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"make-root", published.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), roles.begin(), roles.end());
        return runPublisher(args, refusal);
    };
    EXPECT_EQ(makeRoot({"--version", "1"}), 1);  // the built-in key is root 1
    EXPECT_EQ(makeRoot({"--version", "3"}), 1);  // a gap
    EXPECT_NE(refusal.find("the next root is version 2"), std::string::npos) << refusal;
    EXPECT_EQ(makeRoot({"--version", "2", "--release-threshold", "2"}), 1);  // more than its keys
    EXPECT_EQ(makeRoot({"--version", "2"}), 0) << refusal;
    EXPECT_EQ(makeRoot({"--version", "2"}), 1);                   // a published root never changes
    EXPECT_EQ(runPublisher({"make-key", key("k")}, refusal), 1);  // a key is never overwritten
}

}  // namespace
