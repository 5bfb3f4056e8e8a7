// Bundles through the whole update run, against a real HTTP server on
// 127.0.0.1 with releases and zip archives built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/lines.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/record/install_record.h"
#include "update/update_run.h"
#include "zip_archive_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs whole updates against a local server and compares the posted lines, the server's requests,
// the installed files and the install record. A test describes a release, packs its files with
// entriesOf() or packed() and bundleOf(), serves everything with publish() and then calls run().
// The request log shows whether files came in a bundle or one by one, and it adds up over all runs
// of a test. A broken answer must be set with server.serve() after publish(), which serves every
// path of the release and would otherwise replace it.
const std::string kConnecting = "status:Connexion au serveur de patch...";

class BundleUpdateRunTest : public InstallDirTest {
protected:
    TestHttpServer server;
    RecordingChannel channel;
    FakeClock clock;
    // Set to 1 by tests that need bundles or files to be taken in a fixed order.
    int connections = 4;
    // Everything the latest run posted, progress records included, for tests that need more than
    // the lines run() returns.
    std::vector<UiEvent> events;

    const fs::path& dir() const { return install_.dir(); }
    fs::path record() const { return dir() / "patch_manifest.json"; }

    // May be called again in the same test, to serve a new release or to put back the good answer
    // for a path that was made to fail.
    void publish(const ReleaseBuilder& release) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    }

    // One run; its posts but the progress records, one line each.
    Lines run() {
        PatcherContext context = install_.context(server.baseUrl());
        context.connections = connections;
        runUpdate(channel, context, {.clock = &clock, .http = {}});
        // Kept before the channel is cleared, so the next run() returns its own posts only.
        events = channel.events();
        channel.clear();
        Lines out;
        for (const UiEvent& e : events) {
            if (const auto* status = e.get<StatusText>()) out.push_back("status:" + status->text);
            if (const auto* ready = e.get<ReadyFlag>()) out.push_back(ready->canPlay ? "ready:1" : "ready:0");
            if (const auto* versions = e.get<VersionPair>())
                out.push_back("versions:" + std::to_string(versions->installed) + "," +
                              std::to_string(versions->latest));
        }
        return out;
    }

    std::size_t requestsFor(const std::string& path) const { return server.requestsFor(path).size(); }

    // Requests of game files (anything but the manifest and bundles).
    std::size_t singleRequests() const {
        // Bundles are told apart by their .zip ending alone: a bundle under another name would be
        // counted as a game file, and a game file ending in .zip would be missed.
        std::size_t n = 0;
        for (const RecordedRequest& r : server.requests())
            if (r.path != "/patch/version.json" && !r.path.ends_with(".zip")) ++n;
        return n;
    }

    // Compares the files the release lists; extra files on disk go unnoticed and need a check of
    // their own.
    void expectInstalled(const ReleaseBuilder& release) const {
        for (const ReleaseFile& f : release.files()) EXPECT_EQ(readFile(dir() / f.path), f.content) << f.path;
    }

    // Looks at the top level of the install folder only and at names starting with _bundle. Part
    // files of single game files, such as Data/a.res.part, need a separate check.
    void expectNoTempFiles() const {
        for (const auto& e : fs::directory_iterator(dir()))
            EXPECT_FALSE(e.path().filename().string().starts_with("_bundle")) << e.path();
    }
};

// Three game files of 1000 bytes each.
ReleaseBuilder gameFiles() {
    // The weight to beat is 3000 bytes. The order matters as well: tests drop Data/a.res by its
    // index 1, and with one connection the files are expected in list order.
    ReleaseBuilder release;
    release.version(5)
        .add("Korvale.exe", std::string(1000, 'k'))
        .add("Data/a.res", std::string(1000, 'a'))
        .add("Data/sub/b.res", std::string(1000, 'b'));
    return release;
}

// The first entry stored (or in stored deflate blocks), the others compressed,
// so that the archive weighs less than the files.
std::vector<ZipFixtureEntry> entriesOf(const ReleaseBuilder& release, bool deflate = false) {
    std::vector<ZipFixtureEntry> entries;
    for (const ReleaseFile& f : release.files()) {
        entries.push_back(zipEntry(f.path, f.content, deflate));
        // Asked after the push_back, so the size is 1 for the first entry, which stays
        // uncompressed, and 2 or more for the rest.
        entries.back().compress = entries.size() > 1;
    }
    return entries;
}

// For entries that must be small: a run of one repeated letter shrinks to a fraction of its
// length, which keeps the bundle lighter than the files it replaces.
ZipFixtureEntry packed(std::string name, std::string content) {
    ZipFixtureEntry e = zipEntry(std::move(name), std::move(content));
    e.compress = true;
    return e;
}

// The manifest lists the archive's true size unless `size` says otherwise (a
// download never takes more than the manifest's size).
ReleaseBundle bundleOf(std::string name, std::string archive, std::vector<std::string> files,
                       std::optional<std::uint64_t> size = std::nullopt) {
    // Giving a size lets a test set the weight the launcher compares without building an archive
    // of that weight.
    ReleaseBundle b;
    b.name = std::move(name);
    b.archive = std::move(archive);
    b.files = std::move(files);
    b.size = size;
    return b;
}

// In release order, the same as entriesOf(), so the listed files and the archive's entries match
// one to one until a test changes either.
std::vector<std::string> pathsOf(const ReleaseBuilder& release) {
    std::vector<std::string> paths;
    for (const ReleaseFile& f : release.files()) paths.push_back(f.path);
    return paths;
}

// deflate goes to the entries and zip64 to the archive around them, so the two can be combined
// freely.
struct ArchiveForm {
    const char* label;
    bool deflate;
    bool zip64;
};

class BundleArchiveForms : public BundleUpdateRunTest, public ::testing::WithParamInterface<ArchiveForm> {};

TEST_P(BundleArchiveForms, CheaperBundlesDeliverEveryFileWithoutSingleRequests) {
    ReleaseBuilder release = gameFiles();
    const std::string zip = buildZip(entriesOf(release, GetParam().deflate), GetParam().zip64);
    release.bundle(bundleOf("core.zip", zip, pathsOf(release)));
    publish(release);
    // The whole list is compared, so an extra retry or anomaly line fails the test too. With a
    // single archive the order of the lines is fixed.
    EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,5", "status:3 fichier(s) via 1 archive(s)...",
                            "status:Archive 1/1 : core.zip", "versions:5,5", "status:Pret a jouer.", "ready:1"}));
    expectInstalled(release);
    EXPECT_EQ(requestsFor("/patch/core.zip"), 1u);
    EXPECT_EQ(singleRequests(), 0u);
    // After a complete run the record is the manifest's text, byte for byte.
    EXPECT_EQ(readFile(record()), release.manifestText());
    expectNoTempFiles();
#ifndef _WIN32
    // The client is installed startable; the other files are not made programs.
    for (const ReleaseFile& f : release.files()) {
        const auto perms = fs::status(dir() / f.path).permissions();
        EXPECT_EQ((perms & fs::perms::owner_exec) != fs::perms::none, f.path == "Korvale.exe") << f.path;
    }
#endif

    std::vector<ProgressRecord> progress;
    for (const UiEvent& e : events)
        if (const auto* update = e.get<ProgressUpdate>()) progress.push_back(update->record);
    ASSERT_FALSE(progress.empty());
    // Progress of a bundle run is measured in archives: the total is the zip's size and not the
    // 3000 bytes of the files, and the index and count are 1 of 1 although three files arrive.
    EXPECT_EQ(progress.back().totalBytes, zip.size());
    EXPECT_EQ(progress.back().fileIndex, 1);
    EXPECT_EQ(progress.back().fileCount, 1);
    EXPECT_EQ(progress.back().currentFile, "core.zip");
}

INSTANTIATE_TEST_SUITE_P(Forms, BundleArchiveForms,
                         ::testing::Values(ArchiveForm{"Stored", false, false}, ArchiveForm{"Deflated", true, false},
                                           ArchiveForm{"Zip64Stored", false, true},
                                           ArchiveForm{"Zip64Deflated", true, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// Bundles are taken only when they weigh strictly less than the files.
TEST_F(BundleUpdateRunTest, EqualOrHeavierBundlesMeanSingleFiles) {
    // The files weigh 3000 bytes, so these are the exact tie and one byte above it. The archive
    // itself is lighter; only the size listed in the manifest decides.
    for (const std::uint64_t size : {3000u, 3001u}) {
        ReleaseBuilder release = gameFiles();
        release.bundle(bundleOf("core.zip", buildZip(entriesOf(release)), pathsOf(release), size));
        publish(release);
        // Emptied along with the record, so that the second size also starts with three files to
        // get.
        fs::remove_all(dir() / "Data");
        fs::remove(dir() / "Korvale.exe");
        fs::remove(record());
        EXPECT_EQ(run().at(2), "status:3 fichier(s) a telecharger...") << size;
        expectInstalled(release);
    }
    EXPECT_EQ(requestsFor("/patch/core.zip"), 0u);
}

TEST_F(BundleUpdateRunTest, BundlesWithoutANeededFileAreNotFetched) {
    ReleaseBuilder release = gameFiles();
    // Listed at a single byte, so weight would speak for it; it is left out because none of its
    // files are needed.
    release.bundle(bundleOf("other.zip", buildZip({zipEntry("Other/x.res", "x")}), {"Other/x.res"}, 1));
    publish(release);
    EXPECT_EQ(run().at(2), "status:3 fichier(s) a telecharger...");
    EXPECT_EQ(requestsFor("/patch/other.zip"), 0u);
    expectInstalled(release);
}

TEST_F(BundleUpdateRunTest, FilesAlreadyCorrectAreNeverRewrittenAndUnneededEntriesNeverWritten) {
    ReleaseBuilder release = gameFiles();
    std::vector<ZipFixtureEntry> entries = entriesOf(release);
    for (ZipFixtureEntry& e : entries) e.content = "stale " + e.name;  // would show if written
    // The one file missing from disk gets its right content back. The first two entries keep the
    // stale text, which would replace correct files if they were unpacked.
    entries.back() = packed("Data/sub/b.res", std::string(1000, 'b'));
    // Carried by the archive but listed nowhere in the manifest.
    entries.push_back(zipEntry("Extra/unlisted.res", "extra"));
    release.bundle(bundleOf("core.zip", buildZip(entries), pathsOf(release)));
    publish(release);
    writeFile(dir() / "Korvale.exe", std::string(1000, 'k'));
    writeFile(dir() / "Data/a.res", std::string(1000, 'a'));
    // Whole seconds: Wine keeps no fraction of a second of a set time (Windows keeps 100 ns).
    const fs::file_time_type old =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(48));
    fs::last_write_time(dir() / "Korvale.exe", old);
    fs::last_write_time(dir() / "Data/a.res", old);

    EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,5", "status:Verification des fichiers deja presents (1)...",
                            "status:2 fichier(s) deja corrects retrouves sur le disque.",
                            "status:1 fichier(s) via 1 archive(s)...", "status:Archive 1/1 : core.zip", "versions:5,5",
                            "status:Pret a jouer.", "ready:1"}));
    expectInstalled(release);
    EXPECT_EQ(fs::last_write_time(dir() / "Korvale.exe"), old);
    EXPECT_EQ(fs::last_write_time(dir() / "Data/a.res"), old);
    EXPECT_FALSE(fs::exists(dir() / "Extra"));
}

TEST_F(BundleUpdateRunTest, HostileEntryNamesAreNeverWrittenEvenWhenListed) {
    TempDir outside;
    // A real absolute path in a second temp folder, where a write would succeed and be seen.
    const std::string absolute = (outside / "abs.res").string();
    // Names that leave the installation, and the launcher's own files.
    const std::vector<std::string> hostile = {
        "../escape.res", "Data/../../escape2.res",  absolute,         "\\share.res",    "C:evil.res", "Data/a..b.res",
        "patcher.ini",   "webextension/libevil.so", "WEBVIEW2DATA/x", "Patcher.old.exe"};
    // Has to exist beforehand: the check below is that its content survives, not that it is
    // absent.
    writeFile(dir() / "patcher.ini", "BaseUrl=https://korvale.example\n");
    ReleaseBuilder release;
    release.version(3).add("Data/good.res", std::string(5000, 'g'));
    std::vector<ZipFixtureEntry> entries = {packed("Data/good.res", std::string(5000, 'g'))};
    std::vector<std::string> listed = {"Data/good.res"};
    for (const std::string& name : hostile) {
        // Each hostile name is a regular manifest entry with content and a digest, so the manifest
        // backs it as fully as the good file. The URLs are made up as evil1, evil2 and so on,
        // because the names themselves would not do as request paths.
        ReleaseFile f;
        f.path = name;
        f.content = "evil";
        f.url = "evil" + std::to_string(release.files().size());
        release.add(f);
        entries.push_back(zipEntry(name, "evil"));
        listed.push_back(name);
    }
    release.bundle(bundleOf("core.zip", buildZip(entries), listed));
    publish(release);
    // The count is 1: the ten hostile files are dropped before the decision is made. They do not
    // hold the run back either, which reaches version 3.
    EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,3", "status:1 fichier(s) via 1 archive(s)...",
                            "status:Archive 1/1 : core.zip", "versions:3,3", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Data/good.res"), std::string(5000, 'g'));
    EXPECT_FALSE(fs::exists(dir().parent_path() / "escape.res"));
    EXPECT_FALSE(fs::exists(dir().parent_path() / "escape2.res"));
    EXPECT_FALSE(fs::exists(outside / "abs.res"));
    EXPECT_FALSE(fs::exists(dir() / "Data/a..b.res"));
    EXPECT_FALSE(fs::exists(dir() / "C:evil.res"));
    EXPECT_FALSE(fs::exists(dir() / "\\share.res"));
    EXPECT_EQ(readFile(dir() / "patcher.ini"), "BaseUrl=https://korvale.example\n");
    EXPECT_FALSE(fs::exists(dir() / "webextension"));
    EXPECT_FALSE(fs::exists(dir() / "WEBVIEW2DATA"));
    EXPECT_FALSE(fs::exists(dir() / "Patcher.old.exe"));
    // Nor may a dropped name be tried as a single download.
    EXPECT_EQ(singleRequests(), 0u);
}

// A listed file that the archive does not carry is reported and then fetched
// on its own in the same run, also when a file of the right size (the one the
// scan found wrong) is in its place.
TEST_F(BundleUpdateRunTest, AListedFileMissingFromTheArchiveIsFetchedSingly) {
    for (const bool rightSizeOnDisk : {false, true}) {
        ReleaseBuilder release = gameFiles();
        std::vector<ZipFixtureEntry> entries = entriesOf(release);
        // Taken from the archive only; pathsOf() below still lists it, and this mismatch is what
        // the test is about.
        entries.erase(entries.begin() + 1);  // no Data/a.res
        release.bundle(bundleOf("core.zip", buildZip(entries), pathsOf(release)));
        publish(release);
        fs::remove_all(dir() / "Data");
        fs::remove(dir() / "Korvale.exe");
        fs::remove(record());
        // The same 1000 bytes in length as the real file. A check of existence or size after
        // unpacking would take it for delivered, so the run must know what the archive really
        // wrote.
        if (rightSizeOnDisk) writeFile(dir() / "Data/a.res", std::string(1000, 'X'));

        Lines expected = {kConnecting, "versions:0,5"};
        // The scan line is posted only when a listed file is already on disk.
        if (rightSizeOnDisk) expected.push_back("status:Verification des fichiers deja presents (1)...");
        const Lines tail = {"status:3 fichier(s) via 1 archive(s)...",
                            "status:Anomalie: Data/a.res absent apres extraction de core.zip, sera repris.",
                            "status:Archive 1/1 : core.zip",
                            "status:1 fichier(s) d archive(s) manquante(s) seront pris un par un.",
                            "versions:5,5",
                            "status:Pret a jouer.",
                            "ready:1"};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(run(), expected) << rightSizeOnDisk;
        expectInstalled(release);
    }
    // One single fetch in each of the two rounds, and none for the files the archive did carry.
    EXPECT_EQ(requestsFor("/patch/Data/a.res"), 2u);
    EXPECT_EQ(singleRequests(), 2u);
}

TEST_F(BundleUpdateRunTest, AnEmptyArchiveHandsEveryListedFileToSingleFetches) {
    ReleaseBuilder release = gameFiles();
    // An archive without entries opens and unpacks without error, so the files are reported as
    // absent and the archive does not count as unreadable.
    release.bundle(bundleOf("empty.zip", buildZip({}), pathsOf(release)));
    publish(release);
    const Lines lines = run();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "status:Anomalie: Korvale.exe absent apres extraction de empty.zip, sera repris."),
              1);
    EXPECT_TRUE(has(lines, "status:Archive 1/1 : empty.zip"));
    EXPECT_TRUE(has(lines, "status:3 fichier(s) d archive(s) manquante(s) seront pris un par un."));
    EXPECT_EQ(lines.back(), "ready:1");
    expectInstalled(release);
    EXPECT_EQ(singleRequests(), 3u);
}

TEST_F(BundleUpdateRunTest, TheThirdEntryFailingItsCrcHandsBackEveryFileOfTheBundle) {
    ReleaseBuilder release;
    release.version(7).addMany(5);
    std::vector<ZipFixtureEntry> entries = entriesOf(release);
    // Overrides entriesOf(), which leaves the first entry uncompressed.
    for (ZipFixtureEntry& e : entries) e.compress = true;
    // Flipping one bit makes sure that the listed value differs from the real one.
    entries[2].crc = zipCrc32(entries[2].content) ^ 0x80;
    release.bundle(bundleOf("core.zip", buildZip(entries), pathsOf(release)));
    // The single fetch of the first file breaks off, so the run stops and the
    // install record shows what the bundle step recorded: nothing.
    publish(release);
    server.serve("/patch/Data/file0.res", TestResponse::text("", 404));
    // One connection makes file0 the first single fetch, so the run stops there before any other
    // file is fetched and recorded.
    connections = 1;
    EXPECT_EQ(run(),
              (Lines{kConnecting, "versions:0,7", "status:5 fichier(s) via 1 archive(s)...",
                     "status:Archive illisible: core.zip (Data/file2.res) - ses fichiers seront pris un par un.",
                     "status:5 fichier(s) d archive(s) manquante(s) seront pris un par un.",
                     "status:nouvelle tentative 2/3: Data/file0.res", "status:nouvelle tentative 3/3: Data/file0.res",
                     "status:Echec du telechargement: Data/file0.res (absent du serveur (404))", "ready:0"}));
    // The first two entries were written but are not recorded.
    EXPECT_EQ(readFile(dir() / "Data/file1.res"), release.files()[1].content);
    // A value no release uses, to be overwritten by the read. The empty result shows that the
    // files unpacked before the failure are not trusted.
    std::int32_t version = -1;
    EXPECT_TRUE(readInstallRecord(record(), version).empty());

    publish(release);  // the file is back: everything is fetched singly now
    EXPECT_EQ(run().back(), "ready:1");
    expectInstalled(release);
    // Once in each run. The download matched its digest, so an entry that fails on unpacking is no
    // reason to fetch the archive again.
    EXPECT_EQ(requestsFor("/patch/core.zip"), 2u);
}

TEST_F(BundleUpdateRunTest, ABundleThatCannotBeFetchedIsReplacedBySingleFiles) {
    struct Case {
        const char* label;
        TestResponse response;
        const char* error;
    };
    const ReleaseBuilder base = gameFiles();
    const std::string zip = buildZip(entriesOf(base));
    std::string other = zip;
    // The same length with one bit changed, so the size fits and only the digest gives it away.
    other.back() = static_cast<char>(other.back() ^ 1);
    const std::vector<Case> cases = {{"missing", TestResponse::text("gone", 404), "absent du serveur (404)"},
                                     {"other content", TestResponse::text(other), "contenu incorrect"},
                                     {"longer than listed", TestResponse::text(zip + "x"), "contenu incorrect"}};
    for (const Case& c : cases) {
        ReleaseBuilder release = gameFiles();
        release.bundle(bundleOf("core.zip", zip, pathsOf(release)));
        publish(release);
        // Must follow publish(), which has just served the good archive under this path.
        server.serve("/patch/core.zip", c.response);
        fs::remove_all(dir() / "Data");
        fs::remove(dir() / "Korvale.exe");
        fs::remove(record());
        EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,5", "status:3 fichier(s) via 1 archive(s)...",
                                "status:nouvelle tentative 2/3: core.zip", "status:nouvelle tentative 3/3: core.zip",
                                "status:Archive indisponible: core.zip (" + std::string(c.error) +
                                    ") - ses fichiers seront pris un par un.",
                                "status:3 fichier(s) d archive(s) manquante(s) seront pris un par un.", "versions:5,5",
                                "status:Pret a jouer.", "ready:1"}))
            << c.label;
        expectInstalled(release);
        expectNoTempFiles();
    }
    // Three cases of three attempts, counted over all rounds because the request log is not reset.
    EXPECT_EQ(requestsFor("/patch/core.zip"), 9u);  // three attempts each
}

TEST_F(BundleUpdateRunTest, ADownloadThatIsNoZipArchiveIsUnreadable) {
    ReleaseBuilder release = gameFiles();
    // The manifest is built from this very text, so size and digest match and the download passes.
    // The failure comes only when the file is opened as a zip, hence "illisible" and not
    // "indisponible", and no retry line before it.
    release.bundle(bundleOf("core.zip", "<html>maintenance</html>", pathsOf(release)));
    publish(release);
    EXPECT_EQ(run().at(3),
              "status:Archive illisible: core.zip (archive illisible) - ses fichiers seront pris un par un.");
    expectInstalled(release);
    expectNoTempFiles();
}

// With one connection the bundles go in manifest order; the path both carry
// is unpacked by the first only (the second's copy is damaged and would fail
// its CRC-32 if it were read).
TEST_F(BundleUpdateRunTest, APathTwoBundlesCarryIsUnpackedOnce) {
    ReleaseBuilder release = gameFiles();
    ZipFixtureEntry damaged = packed("Data/a.res", std::string(1000, 'a'));
    // The content is right and only the CRC-32 is wrong, so reading this copy at all would make
    // second.zip fail and its lines appear.
    damaged.crc = 1;
    release.bundle(bundleOf(
        "first.zip",
        buildZip({packed("Korvale.exe", std::string(1000, 'k')), packed("Data/a.res", std::string(1000, 'a'))}),
        {"Korvale.exe", "Data/a.res"}));
    release.bundle(bundleOf("second.zip", buildZip({damaged, packed("Data/sub/b.res", std::string(1000, 'b'))}),
                            {"Data/a.res", "Data/sub/b.res"}));
    publish(release);
    // Several connections could start second.zip first, which would then take Data/a.res and fail
    // on it.
    connections = 1;
    EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,5", "status:3 fichier(s) via 2 archive(s)...",
                            "status:Archive 1/2 : first.zip", "status:Archive 2/2 : second.zip", "versions:5,5",
                            "status:Pret a jouer.", "ready:1"}));
    expectInstalled(release);
    EXPECT_EQ(singleRequests(), 0u);
}

TEST_F(BundleUpdateRunTest, ManyBundlesOnSeveralConnections) {
    ReleaseBuilder release;
    release.version(4).addMany(60);
    for (int b = 0; b < 6; ++b) {
        std::vector<ZipFixtureEntry> entries;
        std::vector<std::string> listed;
        // Ten files to a bundle without overlap: bundle 2 carries files 20 to 29.
        for (int i = b * 10; i < b * 10 + 10; ++i) {
            const ReleaseFile& f = release.files()[static_cast<std::size_t>(i)];
            entries.push_back(zipEntry(f.path, f.content));
            entries.back().compress = true;
            listed.push_back(f.path);
        }
        release.bundle(bundleOf("part" + std::to_string(b) + ".zip", buildZip(entries), listed));
    }
    publish(release);
    const Lines lines = run();
    EXPECT_EQ(lines.at(2), "status:60 fichier(s) via 6 archive(s)...");
    for (int k = 1; k <= 6; ++k) {
        // With four connections any archive may be the k-th to finish, so the prefix stops before
        // the part number. Each position from 1 to 6 must still be posted exactly once.
        const std::string prefix = "status:Archive " + std::to_string(k) + "/6 : part";
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }), 1)
            << k;
    }
    EXPECT_EQ(lines.back(), "ready:1");
    expectInstalled(release);
    EXPECT_EQ(singleRequests(), 0u);
}

// A run stopped after the bundle step keeps the files of the bundles that
// unpacked in the install record, under the old version.
TEST_F(BundleUpdateRunTest, FilesOfUnpackedBundlesStayRecordedWhenTheRunStops) {
    ReleaseBuilder release = gameFiles();
    release.bundle(bundleOf("good.zip", buildZip({packed("Korvale.exe", std::string(1000, 'k'))}), {"Korvale.exe"}));
    release.bundle(bundleOf("gone.zip", "", {"Data/a.res", "Data/sub/b.res"}));
    publish(release);
    // Neither the bundle nor the single fetches can deliver the two data files, so the run cannot
    // complete and Korvale.exe is all it obtained.
    server.serve("/patch/gone.zip", TestResponse::text("", 404));
    server.serve("/patch/Data/a.res", TestResponse::text("", 404));
    server.serve("/patch/Data/sub/b.res", TestResponse::text("", 404));
    connections = 1;
    EXPECT_EQ(run().back(), "ready:1");  // the client executable is there
    std::int32_t version = -1;
    const RecordedHashes recorded = readInstallRecord(record(), version);
    // Still 0 and not 5: the version moves only with a complete release, while the file that did
    // arrive is recorded so that its hash is known to the next run.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(recorded, (RecordedHashes{{"Korvale.exe", sha256Hex(std::string(1000, 'k'))}}));
}

// An entry the bundle carries with other content than the manifest lists (the
// archive's own digest is the publisher's, its entries may still be wrong) is
// installed from no archive: it is refused as it is unpacked, and fetched on
// its own. One that says it is far larger than the manifest's size is refused
// before a byte of it is inflated.
struct WrongEntry {
    // Doubles as the test's name in the suite, so it may hold only characters that are valid
    // there.
    const char* name;
    std::vector<ZipFixtureEntry> entries;  // what the archive holds for Data/a.res
};

class BundleWrongEntries : public BundleUpdateRunTest, public ::testing::WithParamInterface<WrongEntry> {};

TEST_P(BundleWrongEntries, AreFetchedOneByOneAndNeverRecordedFromTheArchive) {
    ReleaseBuilder release = gameFiles();
    std::vector<ZipFixtureEntry> entries = entriesOf(release, true);
    // Index 1 is Data/a.res. The right entry goes and the parameter's entries take its place at
    // the end of the archive.
    entries.erase(entries.begin() + 1);
    for (const ZipFixtureEntry& e : GetParam().entries) entries.push_back(e);
    release.bundle(bundleOf("core.zip", buildZip(entries), pathsOf(release)));
    publish(release);

    // The post says "incorrect dans" here, where a file the archive lacks is "absent apres
    // extraction de"; both end in a single fetch.
    EXPECT_EQ(run(), (Lines{kConnecting, "versions:0,5", "status:3 fichier(s) via 1 archive(s)...",
                            "status:Anomalie: Data/a.res incorrect dans core.zip, sera repris.",
                            "status:Archive 1/1 : core.zip",
                            "status:1 fichier(s) d archive(s) manquante(s) seront pris un par un.", "versions:5,5",
                            "status:Pret a jouer.", "ready:1"}));
    expectInstalled(release);
    expectNoTempFiles();
    // Lies in a subfolder and has another name than the bundle files, so expectNoTempFiles() would
    // miss it.
    EXPECT_FALSE(fs::exists(dir() / "Data/a.res.part"));
    EXPECT_EQ(requestsFor("/patch/Data/a.res"), 1u);
    EXPECT_EQ(singleRequests(), 1u);
}

ZipFixtureEntry claimsToBeHuge() {
    ZipFixtureEntry e = zipEntry("Data/a.res", std::string(1000, 'a'), true);
    // The content is the right one, so nothing but the listed size of 1 GiB against the manifest's
    // 1000 bytes can refuse it.
    e.listedSize = std::uint64_t{1} << 30;
    return e;
}

// The wrong contents are also 1000 bytes long, so the digest has to catch them. Of the two
// duplicates the wrong one comes last, and the last copy is the one that gets unpacked.
INSTANTIATE_TEST_SUITE_P(Bundles, BundleWrongEntries,
                         ::testing::Values(WrongEntry{"RightSizeWrongContent",
                                                      {zipEntry("Data/a.res", std::string(1000, 'Z'))}},
                                           WrongEntry{"WrongOneOfTwoDuplicates",
                                                      {packed("Data/a.res", std::string(1000, 'a')),
                                                       packed("Data/a.res", std::string(1000, 'Z'))}},
                                           WrongEntry{"LargerThanTheManifestSays", {claimsToBeHuge()}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Downloads that start from a part file, whether written by the test beforehand or left by a cut
// connection. publishRanged() serves the archive with range support, and ranges() shows where each
// request for it began.
class BundleResumeTest : public BundleUpdateRunTest {
protected:
    // The part file a bundle's download leaves, named after its digest.
    fs::path bundlePart(const std::string& archive) const {
        // The first 16 hex digits of the archive's digest. A changed archive gets another name, so
        // its download does not continue from the old one's bytes.
        return dir() / ("_bundle-" + sha256Hex(archive).substr(0, 16) + ".part.part");
    }

    std::vector<std::string> ranges() const {
        // One item per request in the order received; an empty string stands for a request without
        // a Range header, that is, from the first byte.
        std::vector<std::string> out;
        for (const RecordedRequest& request : server.requestsFor("/patch/core.zip"))
            out.push_back(request.header("Range").value_or(""));
        return out;
    }

    // gameFiles() in one archive, served with ranges.
    ReleaseBuilder publishRanged(const std::string& zip, int cutAfter = 0) {
        ReleaseBuilder release = gameFiles();
        release.bundle(bundleOf("core.zip", zip, pathsOf(release)));
        publish(release);
        TestResponse response = TestResponse::text(zip);
        response.ranges = true;
        // Zero means no cut. With cutTimes at 1 only the first answer breaks off, so the second
        // attempt can finish.
        if (cutAfter > 0) {
            response.cutAfter = cutAfter;
            response.cutTimes = 1;
        }
        // Replaces the plain answer publish() has just set for the archive.
        server.serve("/patch/core.zip", response);
        return release;
    }
};

TEST_F(BundleResumeTest, ABundleCutShortByAKilledRunIsContinuedByTheNext) {
    const std::string zip = buildZip(entriesOf(gameFiles()));
    // Has to be longer than the 150 bytes written below, or nothing would be left to ask for.
    ASSERT_GT(zip.size(), 200u);
    const ReleaseBuilder release = publishRanged(zip);
    writeFile(bundlePart(zip), zip.substr(0, 150));

    EXPECT_EQ(run().back(), "ready:1");
    // Exactly one request, starting at the length of the part file: 150 bytes are there, numbered
    // 0 to 149, so the next is 150.
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=150-"});
    expectInstalled(release);
    EXPECT_EQ(singleRequests(), 0u);
    expectNoTempFiles();
}

TEST_F(BundleResumeTest, ASecondAttemptContinuesTheBundle) {
    const std::string zip = buildZip(entriesOf(gameFiles()));
    ASSERT_GT(zip.size(), 200u);
    const ReleaseBuilder release = publishRanged(zip, 120);

    const Lines posts = run();
    EXPECT_EQ(posts.back(), "ready:1");
    EXPECT_NE(std::find(posts.begin(), posts.end(), "status:nouvelle tentative 2/3: core.zip"), posts.end());
    // The first attempt starts from nothing and gets 120 bytes; the second asks from byte 120 on
    // within the same run.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=120-"}));
    expectInstalled(release);
    EXPECT_EQ(singleRequests(), 0u);
    expectNoTempFiles();
}

// Part files of bundles the manifest no longer lists go once it is known;
// worker temp files of older launchers go at the start.
TEST_F(BundleResumeTest, PartFilesOfBundlesNoLongerPublishedAreRemoved) {
    const std::string zip = buildZip(entriesOf(gameFiles()));
    publishRanged(zip);
    // Three kinds of leftover: a digest no listed bundle has, a numbered name without a digest,
    // and a finished download with a single .part ending.
    writeFile(dir() / "_bundle-0123456789abcdef.part.part", "stale");
    writeFile(dir() / "_bundle0.part.part", "old launcher");
    writeFile(dir() / "_bundle-0123456789abcdef.part", "cut during extraction");

    EXPECT_EQ(run().back(), "ready:1");
    // Matches everything starting with _bundle, so it covers all three names as well as the part
    // file of the archive just installed.
    expectNoTempFiles();
}

}  // namespace
