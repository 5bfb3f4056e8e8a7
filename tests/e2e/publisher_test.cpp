// tools/publish_release.py: a release folder published, served as plain files
// and installed by patcher-cli.

#include <atomic>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "core/release_signature.h"

namespace {

using Lines = std::vector<std::string>;

// Builds the path, relative to patch/, where a file's content is expected: the SHA-256 in hex,
// below a folder named by its first two digits, so a digest starting ab12 gives objects/ab/ab12
// and so on. The path depends on the bytes alone, so changed content gets a new path and the old
// object is not overwritten.
std::string objectUrl(const std::string& bytes) {
    const std::string digest = sha256Hex(bytes);
    return "objects/" + digest.substr(0, 2) + "/" + digest;
}

class PublisherTest : public PublisherCliTest {};

TEST_F(PublisherTest, APublishedFolderInstallsAsIs) {
    // Between them the four files cover a plain name, a nested path with a space, an empty file
    // and a name outside ASCII.
    writeFile(release / "Korvale.exe", "client");
    writeFile(release / "Data/Maps/a b.map", std::string(70000, 'm'));
    writeFile(release / "Data/empty.res", "");
    writeFile(release / "caf\xc3\xa9.txt", "utf-8 name");
    ASSERT_EQ(publishFolder({"--version", "9", "--patcher-version", "26", "--patcher-url", "Patcher.exe"}), 0)
        << errors;

    // The manifest is written twice with the same bytes: version.json follows the newest release,
    // while the copy under releases/9 has to outlive it.
    const std::string manifest = readFile(published / "patch/version.json");
    EXPECT_EQ(readFile(published / "patch/releases/9/version.json"), manifest);
    const MiniJson::Value parsed = parseMessage(manifest);
    ASSERT_TRUE(parsed.isObject());
    // Collected in document order, so the comparison fixes the order of the keys as well as their
    // presence. No patcherSha256 is expected, since no patcher file was given.
    std::vector<std::string> keys;
    for (const auto& member : parsed.members()) keys.push_back(member.first);
    EXPECT_EQ(keys, (Lines{"version", "patcherVersion", "patcherUrl", "bundles", "files"}));
    EXPECT_EQ(parsed.find("version")->number(), 9);
    EXPECT_EQ(parsed.find("patcherVersion")->number(), 26);
    EXPECT_EQ(parsed.find("patcherUrl")->string(), "Patcher.exe");  // announced only: no file to publish
    const auto& files = parsed.find("files")->elements();
    ASSERT_EQ(files.size(), 4u);
    // 'D' sorts before 'K' and 'c', and within Data/ the 'M' of Maps (0x4D) sorts before the 'e'
    // of empty.res (0x65), which a comparison ignoring case would reverse.
    EXPECT_EQ(files[0].find("path")->string(), "Data/Maps/a b.map");  // byte order
    EXPECT_EQ(files[0].find("size")->number(), 70000);
    EXPECT_EQ(files[0].find("sha256")->string(), sha256Hex(std::string(70000, 'm')));
    EXPECT_EQ(files[0].find("url")->string(), objectUrl(std::string(70000, 'm')));

    server.serveDirectory("/", published);
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines),
              (Lines{"Connexion au serveur de patch...", "4 fichier(s) a telecharger...", "Pret a jouer."}));
    EXPECT_EQ(readFile(install / "Data/Maps/a b.map"), std::string(70000, 'm'));
    EXPECT_EQ(readFile(install / "caf\xc3\xa9.txt"), "utf-8 name");
    EXPECT_TRUE(fs::exists(install / "Data/empty.res"));
    // The install keeps the manifest byte for byte as served, not a rewritten form of it.
    EXPECT_EQ(record(), manifest);

    // A new release over the old folder: only the changed file travels, and
    // the old release stays published under its name.
    writeFile(release / "Korvale.exe", "client 2");
    ASSERT_EQ(publishFolder({"--version", "10"}), 0) << errors;
    // Called only to drop the requests of the first install, so that the next call lists those of
    // the second run alone.
    newRequests();
    runOnce();
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/" + objectUrl("client 2")}));
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 2");
    // Publishing version 10 replaced patch/version.json but left the copy of release 9 as it was.
    EXPECT_EQ(readFile(published / "patch/releases/9/version.json"), manifest);
}

// The player has v1's manifest when v2 is published over the folder: the
// files it then asks for are still v1's, and the next run installs v2.
TEST_F(PublisherTest, ADownloadOfTheOldReleaseCompletesWhileTheNextIsPublished) {
    writeFile(release / "Korvale.exe", "client 1");
    writeFile(release / "Data/a.res", std::string(50000, 'a'));
    // Unchanged between the two releases, so both manifests point to the same object.
    writeFile(release / "Data/same.res", "same");
    ASSERT_EQ(publishFolder({"--version", "1"}), 0) << errors;
    const std::string v1 = readFile(published / "patch/version.json");

    // exchange(true) returns the earlier value, so only the first object request publishes v2 and
    // later ones go straight on to their answer.
    std::atomic<bool> swapped{false};
    std::string swapErrors;
    // The hook runs before the answer is sent. The manifest request fails the prefix test and
    // passes through, so the launcher holds v1; the first object request then finds v2 already
    // published.
    server.beforeAnswer([&](const RecordedRequest& request) {
        if (request.path.rfind("/patch/objects/", 0) != 0 || swapped.exchange(true)) return;
        writeFile(release / "Korvale.exe", "client 2");
        // The same length as before, like "client 2" for "client 1", so only the content tells the
        // two releases apart.
        writeFile(release / "Data/a.res", std::string(50000, 'b'));
        EXPECT_EQ(runPublisher({release.string(), published.string(), "--version", "2"}, swapErrors), 0) << swapErrors;
    });
    server.serveDirectory("/", published);
    const Lines lines = runOnce();
    // If no object had been requested, v2 would never have been published and the checks below
    // would prove nothing about the overlap.
    ASSERT_TRUE(swapped.load());
    EXPECT_NE(readFile(published / "patch/version.json"), v1);
    EXPECT_EQ(statusTexts(lines).back(), "Pret a jouer.");
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 1");
    EXPECT_EQ(readFile(install / "Data/a.res"), std::string(50000, 'a'));
    // The record must name the release really installed, not the newer one now on the server, or
    // the next run would see nothing to do.
    EXPECT_EQ(record(), v1);

    runOnce();
    EXPECT_EQ(readFile(install / "Korvale.exe"), "client 2");
    EXPECT_EQ(readFile(install / "Data/a.res"), std::string(50000, 'b'));
    EXPECT_EQ(record(), readFile(published / "patch/version.json"));
}

// A folder served below a path of the host, as a CDN or a shared host does:
// the manifest, the files and the news all come from below that path.
TEST_F(PublisherTest, AFolderServedBelowAPathInstallsWithThatBaseUrl) {
    writeFile(release / "Korvale.exe", "client");
    writeFile(release / "Data/a.res", "a");
    ASSERT_EQ(publishFolder({"--version", "4"}), 0) << errors;
    server.serveDirectory("/korvale/live/", published);
    // With and without the final slash the requests must be the same. Joining the second form
    // carelessly would ask for /korvale/live//patch/, which the prefix check after the loop
    // rejects.
    for (const char* path : {"/korvale/live", "/korvale/live/"}) {
        SCOPED_TRACE(path);
        // Makes the second round a full install again; with the files left in place it would have
        // nothing to download.
        for (const char* name : {"patch_manifest.json", "Korvale.exe", "Data/a.res"}) fs::remove(install / name);
        writeConfig(server.baseUrl() + path);
        const Lines lines = runOnce();
        EXPECT_EQ(statusTexts(lines).back(), "Pret a jouer.");
        EXPECT_EQ(readFile(install / "Data/a.res"), "a");
    }
    for (const RecordedRequest& request : server.requests())
        EXPECT_EQ(request.path.rfind("/korvale/live/patch/", 0), 0u) << request.path;
}

// --sign-key writes the detached signature of the exact bytes of version.json,
// which the launcher's check accepts with the matching public key; a key that
// is no P-256 private key publishes nothing.
TEST_F(PublisherTest, SignsTheManifestBesideIt) {
    const fs::path keys = fs::path(PATCHER_SOURCE_DIR) / "tests/support/keys";
    writeFile(release / "Korvale.exe", "client");
    ASSERT_EQ(publishFolder({"--version", "3", "--sign-key", (keys / "release-test-key.pem").string()}), 0) << errors;
    const std::string manifest = readFile(published / "patch/version.json");
    const std::string signature = readFile(published / "patch/version.json.sig");
    EXPECT_TRUE(verifyReleaseSignature(readFile(keys / "release-test-key.pub.pem"), manifest, signature));
    // Shows that the acceptance above depends on the key and that the check does not simply say
    // yes.
    EXPECT_FALSE(verifyReleaseSignature(readFile(keys / "other-test-key.pub.pem"), manifest, signature));
    EXPECT_EQ(readFile(published / "patch/releases/3/version.json.sig"), signature);

    // Clears the output of the signed release, or the last check would find its patch folder.
    fs::remove_all(published);
    // The public half is a readable PEM file but cannot sign. The status is 1, a refusal, not the
    // 2 of a usage error.
    EXPECT_EQ(publishFolder({"--version", "3", "--sign-key", (keys / "release-test-key.pub.pem").string()}), 1);
    EXPECT_NE(errors.find("publish_release: the signing key"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(published / "patch"));
}

TEST_F(PublisherTest, RefusesWhatTheLauncherWouldRefuse) {
    // Each name breaks one rule: a backslash, two dots in a row, the manifest's and signature's
    // own names, the launcher's own files, a colon, a folder ending in a dot, a trailing space,
    // and a short name of the PROGRA~1 kind.
    const char* names[] = {"back\\slash.res", "a..b.res", "version.json", "version.json.sig", "Patcher.exe",
                           "patcher.ini",     "a:b.res",  "Data./x.res",  "x.res ",           "PROGRA~1/a.res"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Both folders start empty each round, so the name under test is the only possible cause
        // of the refusal.
        fs::remove_all(release);
        fs::remove_all(published);
        // A valid file beside the bad one: the whole release must be refused, not published
        // without the bad file.
        writeFile(release / "good.res", "good");
        writeFile(release / name, "bad");
        EXPECT_EQ(publishFolder({"--version", "1"}), 1);
        // An uncaught Python exception also exits with 1, so the prefix is what shows a deliberate
        // refusal.
        EXPECT_NE(errors.find("publish_release:"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(published / "patch/version.json"));
    }
}

// Status 2 means the command line itself is wrong; 1 means it was understood but could not be
// carried out.
TEST_F(PublisherTest, UsageErrors) {
    writeFile(release / "a.res", "a");
    EXPECT_EQ(publishFolder({}), 2);                                    // --version missing
    // One more than 4294967295, the largest unsigned 32-bit value.
    EXPECT_EQ(publishFolder({"--version", "4294967296"}), 2);           // beyond 32 bits
    EXPECT_EQ(runPublisher({"prune", published.string()}, errors), 2);  // --keep missing
    EXPECT_EQ(runPublisher({"prune", published.string(), "--keep", "0"}, errors), 2);
    // Removed only after the status 2 cases, so that none of them can fail for want of a folder.
    fs::remove_all(release);
    EXPECT_EQ(publishFolder({"--version", "1"}), 1);  // no release folder
    EXPECT_FALSE(fs::exists(published / "patch/version.json"));
    EXPECT_EQ(runPublisher({"check", published.string()}, errors), 1);  // nothing published
}

}  // namespace
