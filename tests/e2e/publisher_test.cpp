// tools/publish_release.py: a release folder published, served as plain files
// and installed by patcher-cli.

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "core/release_signature.h"

namespace {

using Lines = std::vector<std::string>;

// Adds nothing to the shared fixture; the separate name gives these tests a suite of their own.
class PublisherTest : public PublisherCliTest {};

// Publishes once and checks the manifest text first, then serves the same folder and lets the
// launcher install it. A second publish over the same output then shows how little an existing
// install fetches.
TEST_F(PublisherTest, APublishedFolderInstallsAsIs) {
    writeFile(release / "Korvale.exe", "client");
    writeFile(release / "Data/Maps/a b.map", std::string(70000, 'm'));
    writeFile(release / "Data/empty.res", "");
    writeFile(release / "caf\xc3\xa9.txt", "utf-8 name");
    ASSERT_EQ(publishFolder({"--version", "9", "--patcher-version", "26", "--patcher-url", "Patcher.exe"}), 0)
        << errors;

    const std::string manifest = readFile(published / "patch/version.json");
    const MiniJson::Value parsed = parseMessage(manifest);
    ASSERT_TRUE(parsed.isObject());
    // Comparing an ordered list checks the members' order as well as their presence. No patcher
    // file was given or already placed, so patcherSha256 is not among them.
    std::vector<std::string> keys;
    for (const auto& member : parsed.members()) keys.push_back(member.first);
    EXPECT_EQ(keys, (Lines{"version", "patcherVersion", "patcherUrl", "bundles", "files"}));
    EXPECT_EQ(parsed.find("version")->number(), 9);
    EXPECT_EQ(parsed.find("patcherVersion")->number(), 26);
    EXPECT_EQ(parsed.find("patcherUrl")->string(), "Patcher.exe");
    const auto& files = parsed.find("files")->elements();
    ASSERT_EQ(files.size(), 4u);
    // Capitals sort before small letters in bytes: M (0x4D) precedes e (0x65), so this path comes
    // ahead of Data/empty.res, which a sort blind to case would put first.
    EXPECT_EQ(files[0].find("path")->string(), "Data/Maps/a b.map");   // byte order
    EXPECT_EQ(files[0].find("size")->number(), 70000);
    EXPECT_EQ(files[0].find("sha256")->string(), sha256Hex(std::string(70000, 'm')));
    // The space is left unescaped in the manifest; the install below shows that the launcher can
    // still fetch such a url.
    EXPECT_EQ(files[0].find("url")->string(), "Data/Maps/a b.map");

    server.serveDirectory("/", published);
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines), (Lines{"Connexion au serveur de patch...", "4 fichier(s) a telecharger...",
                                         "Pret a jouer."}));
    EXPECT_EQ(readFile(install / "Data/Maps/a b.map"), std::string(70000, 'm'));
    EXPECT_EQ(readFile(install / "caf\xc3\xa9.txt"), "utf-8 name");
    EXPECT_TRUE(fs::exists(install / "Data/empty.res"));
    // After a complete run the launcher's record is the manifest byte for byte, not a rewritten
    // form of it.
    EXPECT_EQ(record(), manifest);

    // A new release over the old folder: only the changed file travels.
    writeFile(release / "Korvale.exe", "client 2");
    ASSERT_EQ(publishFolder({"--version", "10"}), 0) << errors;
    // Drops the requests of the first install, so the next call returns those of the second run
    // alone.
    newRequests();
    runOnce();
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/Korvale.exe"}));
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 2");
}

// --sign-key writes the detached signature of the exact bytes of version.json,
// which the launcher's check accepts with the matching public key; a key that
// openssl cannot sign with publishes nothing.
TEST_F(PublisherTest, SignsTheManifestBesideIt) {
    const fs::path keys = fs::path(PATCHER_SOURCE_DIR) / "tests/support/keys";
    writeFile(release / "Korvale.exe", "client");
    ASSERT_EQ(publishFolder({"--version", "3", "--sign-key", (keys / "release-test-key.pem").string()}), 0) << errors;
    const std::string manifest = readFile(published / "patch/version.json");
    const std::string signature = readFile(published / "patch/version.json.sig");
    EXPECT_TRUE(verifyReleaseSignature(readFile(keys / "release-test-key.pub.pem"), manifest, signature));
    // The same bytes must fail with an unrelated key, or a check that accepts everything would
    // pass too.
    EXPECT_FALSE(verifyReleaseSignature(readFile(keys / "other-test-key.pub.pem"), manifest, signature));

    // Removes the first publish, whose manifest and signature would otherwise make the two absence
    // checks below fail.
    fs::remove_all(published);
    // A public key is a readable key file but cannot sign, so the failure comes from openssl
    // itself.
    EXPECT_EQ(publishFolder({"--version", "3", "--sign-key", (keys / "release-test-key.pub.pem").string()}), 1);
    EXPECT_NE(errors.find("publish_release: openssl could not sign"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(published / "patch/version.json"));
    EXPECT_FALSE(fs::exists(published / "patch/version.json.sig"));
}

// Each bad name is refused for the whole release, even beside a good file. The two dots in
// a..b.res are no parent step, yet they are refused as well, and the last two names would collide
// with what the publisher writes into patch/.
TEST_F(PublisherTest, RefusesWhatTheLauncherWouldRefuse) {
    const char* names[] = {"back\\slash.res", "a..b.res", "version.json", "version.json.sig"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Starts each case from empty folders, so a bad name left by the case before cannot be the
        // one that causes the refusal.
        fs::remove_all(release);
        fs::remove_all(published);
        writeFile(release / "good.res", "good");
        writeFile(release / name, "bad");
        EXPECT_EQ(publishFolder({"--version", "1"}), 1);
        EXPECT_NE(errors.find("publish_release:"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(published / "patch/version.json"));
    }
}

// Status 2 means that the command line itself is wrong, 1 that a well-formed command could not be
// carried out.
TEST_F(PublisherTest, UsageErrors) {
    writeFile(release / "a.res", "a");
    EXPECT_EQ(publishFolder({}), 2);                                   // --version missing
    // 4294967296 is 2^32, one more than the largest 32-bit value, 4294967295.
    EXPECT_EQ(publishFolder({"--version", "4294967296"}), 2);         // beyond 32 bits
    fs::remove_all(release);
    EXPECT_EQ(publishFolder({"--version", "1"}), 1);                   // no release folder
    EXPECT_FALSE(fs::exists(published / "patch/version.json"));
}

}  // namespace
