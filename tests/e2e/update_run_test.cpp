// patcher-cli --stdio against a real HTTP server on 127.0.0.1: the update run as
// the page sees it.

#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Three files of 3000, 3 and 7 bytes, 3010 in all, which the progress checks rely on. Their order
// matters to the test with one connection, and there is no Korvale.exe among them, so a failed run
// cannot offer play.
ReleaseBuilder smallRelease() {
    ReleaseBuilder release;
    release.version(7)
        .add("Data/a.res", std::string(3000, 'a'))
        .add("Data/Sub/b.res", "bee")
        .add("readme.txt", "Korvale");
    return release;
}

TEST_F(PatcherCliTest, FreshInstallFetchesEverythingAndRecordsTheManifest) {
    const ReleaseBuilder release = smallRelease();
    publish(release);
    const Lines lines = runOnce();

    EXPECT_EQ(statusTexts(lines),
              (Lines{"Connexion au serveur de patch...", "3 fichier(s) a telecharger...", "Pret a jouer."}));
    EXPECT_EQ(ofType(lines, "server"), Lines{R"({"type":"server","online":true})"});
    EXPECT_EQ(ofType(lines, "versions"), (Lines{R"({"type":"versions","current":0,"latest":7})",
                                                R"({"type":"versions","current":7,"latest":7})"}));
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");

    const Lines progress = ofType(lines, "progress");
    ASSERT_FALSE(progress.empty());
    for (const std::string& line : progress) {
        EXPECT_GE(numberIn(line, "percent"), 0);
        EXPECT_LE(numberIn(line, "percent"), 100);
        EXPECT_EQ(numberIn(line, "totalBytes"), 3010);
        EXPECT_EQ(numberIn(line, "fileCount"), 3);
    }
    EXPECT_EQ(numberIn(progress.back(), "percent"), 100);
    EXPECT_EQ(numberIn(progress.back(), "downloadedBytes"), 3010);
    EXPECT_EQ(numberIn(progress.back(), "fileIndex"), 3);

    for (const ReleaseFile& file : release.files()) EXPECT_EQ(readFile(install / file.path), file.content);
    EXPECT_EQ(record(), release.manifestText());
}

// The second run finds the record left by the first and has nothing to fetch, so it ends with "A
// jour." and not with "Pret a jouer.", which follows a download.
TEST_F(PatcherCliTest, UpToDateAsksForTheManifestOnly) {
    publish(smallRelease());
    runOnce();
    newRequests();
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines), (Lines{"Connexion au serveur de patch...", "A jour."}));
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
    EXPECT_EQ(newRequests(), Lines{"/patch/version.json"});
}

TEST_F(PatcherCliTest, FilesCopiedByHandAreFoundAndRecordedWithVersionZero) {
    ReleaseBuilder release;
    release.version(4).addMany(30);
    publish(release);
    release.installTo(install);

    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines),
              (Lines{"Connexion au serveur de patch...", "Verification des fichiers deja presents (1)...",
                     "Verification des fichiers deja presents (26)...",
                     "30 fichier(s) deja corrects retrouves sur le disque.", "A jour."}));
    EXPECT_EQ(ofType(lines, "versions"), Lines{R"({"type":"versions","current":0,"latest":4})"});
    EXPECT_EQ(newRequests(), Lines{"/patch/version.json"});

    const MiniJson::Value saved = parseMessage(record());
    ASSERT_NE(saved.find("version"), nullptr);
    EXPECT_EQ(saved.find("version")->number(), 0);
    ASSERT_NE(saved.find("files"), nullptr);
    EXPECT_EQ(saved.find("files")->elements().size(), 30u);
    EXPECT_EQ(saved.members().size(), 2u);  // record form: "version" and "files" only
}

TEST_F(PatcherCliTest, OnlyDamagedFilesAreFetchedAgain) {
    const ReleaseBuilder release = smallRelease();
    publish(release);

    // A vouched file deleted since: fetched again.
    runOnce();
    fs::remove(install / "Data/Sub/b.res");
    newRequests();
    Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines)[1], "1 fichier(s) a telecharger...");
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/Data/Sub/b.res"}));
    EXPECT_EQ(readFile(install / "Data/Sub/b.res"), "bee");

    // Without a record, a file of the right size but other content is hashed,
    // found wrong and fetched; the right ones are found.
    fs::remove(install / "patch_manifest.json");
    writeFile(install / "readme.txt", "Korvalf");
    newRequests();
    lines = runOnce();
    EXPECT_EQ(statusTexts(lines),
              (Lines{"Connexion au serveur de patch...", "Verification des fichiers deja presents (1)...",
                     "2 fichier(s) deja corrects retrouves sur le disque.", "1 fichier(s) a telecharger...",
                     "Pret a jouer."}));
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/readme.txt"}));
    EXPECT_EQ(readFile(install / "readme.txt"), "Korvale");
}

TEST_F(PatcherCliTest, UnsafeManifestPathsAreNeverTouched) {
    const fs::path outside = temp / "outside.txt";
    writeFile(outside, "keep");
    ReleaseBuilder release;
    release.version(2)
        .add({"../outside.txt", "evil", "evil1", std::nullopt, std::nullopt})
        .add({"Data/../../outside.txt", "evil", "evil2", std::nullopt, std::nullopt})
        .add({"/tmp/korvale-e2e-absolute.txt", "evil", "evil3", std::nullopt, std::nullopt})
        .add({"\\evil.txt", "evil", "evil4", std::nullopt, std::nullopt})
        .add({"C:evil.txt", "evil", "evil5", std::nullopt, std::nullopt})
        .add({"", "evil", "evil6", std::nullopt, std::nullopt})
        .add("good.txt", "good");
    publish(release);

    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines),
              (Lines{"Connexion au serveur de patch...", "1 fichier(s) a telecharger...", "Pret a jouer."}));
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/good.txt"}));
    for (const std::string& line : ofType(lines, "progress")) {
        EXPECT_EQ(numberIn(line, "totalBytes"), 4);
        EXPECT_EQ(numberIn(line, "fileCount"), 1);
    }
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_FALSE(fs::exists("/tmp/korvale-e2e-absolute.txt"));
    EXPECT_FALSE(fs::exists(install / "C:evil.txt"));
    EXPECT_EQ(readFile(install / "good.txt"), "good");
}

TEST_F(PatcherCliTest, AFileFailingThreeTimesStopsTheRunAndTheNextRunResumes) {
    ReleaseBuilder release = smallRelease();
    publish(release);
    server.serve("/patch/Data/Sub/b.res", TestResponse::text("gone", 500));
    writeConfig(server.baseUrl(), 1);  // one connection: a.res is done before b.res

    Lines lines = runOnce();
    const Lines status = statusTexts(lines);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Echec du telechargement: Data/Sub/b.res (erreur du serveur (500))");
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":false})");  // no client installed
    const auto attempts = server.requestsFor("/patch/Data/Sub/b.res");
    EXPECT_EQ(attempts.size(), 3u);
    EXPECT_EQ(server.requestsFor("/patch/readme.txt").size(), 0u);  // never started after the failure

    // The record holds what was delivered; the next run fetches only the rest.
    server.serve("/patch/Data/Sub/b.res", TestResponse::text("bee"));
    newRequests();
    lines = runOnce();
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
    EXPECT_EQ(newRequests(), (Lines{"/patch/version.json", "/patch/Data/Sub/b.res", "/patch/readme.txt"}));
}

// After a failed download, play depends on whether Korvale.exe is in the folder. The file here is
// not part of the release and holds only the word "client", so its presence is enough.
TEST_F(PatcherCliTest, FailureReadyFollowsTheClientPresentTest) {
    ReleaseBuilder release;
    release.version(3).add("Data/a.res", "a");
    publish(release);
    server.serve("/patch/Data/a.res", TestResponse::text("x", 404));
    writeFile(install / "Korvale.exe", "client");
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines).back(), "Echec du telechargement: Data/a.res (absent du serveur (404))");
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
}

TEST_F(PatcherCliTest, ADigestInCapitalsNeverMatches) {
    const std::string content = "capital";
    std::string upper = sha256Hex(content);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ReleaseBuilder release;
    release.version(1).add({"caps.bin", content, "", upper, std::nullopt});
    publish(release);

    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines).back(), "Echec du telechargement: caps.bin (contenu incorrect)");
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":false})");
    EXPECT_EQ(server.requestsFor("/patch/caps.bin").size(), 3u);
}

TEST_F(PatcherCliTest, OfflineFallsBackToTheInstalledFiles) {
    writeConfig("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    struct Case {
        bool client;
        Lines status;
        const char* ready;
    };
    const Case cases[] = {
        {false,
         {"Connexion au serveur de patch...", "Serveur de patch injoignable."},
         R"({"type":"ready","canPlay":false})"},
        {true,
         {"Connexion au serveur de patch...", "Serveur de patch injoignable.",
          "Hors ligne : utilisation des fichiers deja installes."},
         R"({"type":"ready","canPlay":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client ? "with client" : "without client");
        if (c.client) writeFile(install / "Korvale.exe", "client");
        const Lines lines = runOnce();
        EXPECT_EQ(statusTexts(lines), c.status);
        EXPECT_EQ(ofType(lines, "server"), Lines{R"({"type":"server","online":false})"});
        EXPECT_TRUE(ofType(lines, "versions").empty());
        EXPECT_EQ(lines.back(), c.ready);
    }
}

// A base url that cannot be parsed gets a message naming it, not the one for an unreachable
// server, though the page is told in both cases that the server is offline.
TEST_F(PatcherCliTest, AMalformedBaseUrlShowsTheConnectError) {
    writeConfig("not a url");
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines), (Lines{"Connexion au serveur de patch...", "URL de patch invalide: not a url"}));
    EXPECT_EQ(ofType(lines, "server"), Lines{R"({"type":"server","online":false})"});
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":false})");
}

// The JSON is cut off inside its files list. The server did answer, so it counts as online, but
// play is refused even with the client present, unlike after a failed download or when offline. No
// record may come from such a manifest.
TEST_F(PatcherCliTest, AnInvalidManifestStopsBeforeTheRecord) {
    server.serve("/patch/version.json", TestResponse::text("{\"version\": 3, \"files\": ["));
    writeFile(install / "Korvale.exe", "client");
    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines), (Lines{"Connexion au serveur de patch...", "Manifest de patch invalide."}));
    EXPECT_EQ(ofType(lines, "server"), Lines{R"({"type":"server","online":true})"});
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":false})");
    EXPECT_FALSE(fs::exists(install / "patch_manifest.json"));
}

TEST_F(PatcherCliTest, AnInterruptedStepRecordsEveryDeliveredFile) {
    ReleaseBuilder old;
    old.version(5);
    writeFile(install / "patch_manifest.json", old.manifestText());

    ReleaseBuilder release;
    release.version(6).addMany(121);
    publish(release);
    const std::string failing = release.files().back().path;
    server.serve("/patch/" + ReleaseBuilder::urlOf(release.files().back()), TestResponse::text("", 503));
    writeConfig(server.baseUrl(), 1);  // one connection: the first 120 complete first

    const Lines lines = runOnce();
    EXPECT_EQ(statusTexts(lines).back(), "Echec du telechargement: " + failing + " (erreur du serveur (503))");

    const MiniJson::Value saved = parseMessage(record());
    ASSERT_NE(saved.find("version"), nullptr);
    EXPECT_EQ(saved.find("version")->number(), 5);
    ASSERT_NE(saved.find("files"), nullptr);
    const auto& files = saved.find("files")->elements();
    ASSERT_EQ(files.size(), 120u);
    for (const MiniJson::Value& entry : files) EXPECT_NE(entry.find("path")->stringOr(""), failing);
}

}  // namespace
