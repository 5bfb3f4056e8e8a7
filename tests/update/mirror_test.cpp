// The mirrors a manifest lists: a file that fails on one server comes from the
// next, and the mirrors remembered from the last manifest stand in for a base
// URL that cannot be reached.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/lines.h"
#include "support/release_signing.h"
#include "support/skip_reasons.h"
#include "support/test_certificate.h"
#include "update/check/check_run.h"
#include "update/download/failure_text.h"
#include "update/record/install_record.h"
#include "update/record/mirror_memory.h"
#include "update_run_fixture.h"
#include "zip_archive_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kPath = "Data/a.res";
const std::string kRequest = "/patch/Data/a.res";

// A URL of 127.0.0.1 where nothing listens.
std::string refusedUrl() { return "https://127.0.0.1:" + std::to_string(unusedLocalPort()); }

std::string quoted(const std::vector<std::string>& urls) {
    std::string list = "[";
    for (const std::string& url : urls) list += (list.size() > 1 ? ", \"" : "\"") + url + "\"";
    return list + "]";
}

// A release of four files, one of its own version, whose manifest lists `mirrors`.
ReleaseBuilder releaseWithMirrors(const std::vector<std::string>& mirrors, std::int32_t version = 5) {
    ReleaseBuilder release = threeFiles();
    release.version(version).add("Data/version.res", "v" + std::to_string(version));
    release.member("mirrors", quoted(mirrors));
    return release;
}

// A base URL and two mirrors, all over TLS; the second mirror's files are
// below a path of its own ("/live"), as a CDN's may be.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
        if (!trust_.seenBySystem()) GTEST_SKIP() << kLateRoot;
    }

    TestInstallDir install_;
    TempDir certDir_;
    TestCertificate certificate_ = makeTestCertificate(certDir_.path());
    TestHttpServer base_{certificate_};
    TestHttpServer first_{certificate_};
    TestHttpServer second_{certificate_};
    ScopedSystemTrust trust_{certificate_};  // Windows: WinHTTP trusts the system store only
    RecordingChannel channel_;
    FakeClock clock_;
    UpdateOutcome outcome_ = UpdateOutcome::Failed;
    std::string releaseKey_;  // the publisher's key built in; empty: none

    std::string secondUrl() const { return second_.baseUrl() + "/live"; }

    // Every file of `release` on `server`, below `prefix`.
    static void serveRelease(TestHttpServer& server, const ReleaseBuilder& release, const std::string& prefix = {}) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(prefix + path, TestResponse::text(body));
    }

    std::vector<std::string> run(HttpSessionOptions http = {}, std::string baseUrl = {}) {
        http.caFile = certificate_.certificate;
        PatcherContext context = install_.context(baseUrl.empty() ? base_.baseUrl() : baseUrl);
        context.releaseKey = releaseKey_;
        outcome_ = runUpdate(channel_, context, {.clock = &clock_, .http = http});
        auto posts = describe(channel_.events());
        channel_.clear();
        return posts;
    }

    std::string mirrorLine(const std::string& url) const {
        return "status:Telechargement depuis le miroir " + url + ".";
    }
    bool logged(const std::string& line) const { return has(install_.debugLog(), line); }
    RecordedHashes recorded() const {
        std::int32_t version = 0;
        return readInstallRecord(install_.dir() / "patch_manifest.json", version);
    }
};

// How a server fails the file: what it is made to answer, and the session's
// options that make a slow answer fail within a second.
struct Failing {
    const char* name;
    std::function<void(TestHttpServer& server, const std::string& request)> fail;
    bool refused = false;  // the server's URL is one where nothing listens
};

const Failing kFailings[] = {
    {"connection refused", [](TestHttpServer&, const std::string&) {}, true},
    {"503", [](TestHttpServer& s, const std::string& r) { s.serve(r, TestResponse::text("busy", 503)); }},
    {"404", [](TestHttpServer& s, const std::string& r) { s.serve(r, TestResponse::text("none", 404)); }},
    {"wrong digest", [](TestHttpServer& s, const std::string& r) { s.serve(r, TestResponse::text("ALPHA")); }},
    {"too slow",
     [](TestHttpServer& s, const std::string& r) {
         TestResponse drip = TestResponse::text("alpha");
         drip.dripEvery = std::chrono::milliseconds(700);
         s.serve(r, drip);
     }},
    {"silent",
     [](TestHttpServer& s, const std::string& r) {
         TestResponse stall = TestResponse::text("alpha");
         stall.stallAfter = 2;
         s.serve(r, stall);
     }},
};

HttpSessionOptions quickToGiveUp() {
    HttpSessionOptions http;
    http.lowSpeedTime = std::chrono::seconds(1);
    http.receiveTimeout = std::chrono::seconds(1);
    return http;
}

// The base and the first mirror fail the file, each in the same way; the
// second mirror serves it, before any attempt is spent: no retry is said.
TEST_F(MirrorTest, AFileThatFailsOnAServerComesFromTheNext) {
    for (const Failing& failing : kFailings) {
        SCOPED_TRACE(failing.name);
        fs::remove_all(install_.dir() / "Data");
        fs::remove(install_.dir() / "patch_manifest.json");
        const std::string firstUrl = failing.refused ? refusedUrl() : first_.baseUrl();
        const ReleaseBuilder release = releaseWithMirrors({firstUrl, secondUrl()});
        serveRelease(base_, release);
        serveRelease(second_, release, "/live");
        if (failing.refused)
            base_.serve(kRequest, TestResponse::text("none", 404));
        else
            failing.fail(base_, kRequest);
        failing.fail(first_, kRequest);
        const std::size_t secondAsked = second_.requestsFor("/live" + kRequest).size();

        const std::vector<std::string> posts = run(quickToGiveUp());
        EXPECT_EQ(outcome_, UpdateOutcome::Updated);
        EXPECT_EQ(readFile(install_.dir() / kPath), "alpha");
        EXPECT_EQ(recorded().count(kPath), 1u);
        EXPECT_TRUE(has(posts, mirrorLine(secondUrl())));
        EXPECT_FALSE(has(posts, mirrorLine(firstUrl)));
        for (const std::string& post : posts) EXPECT_EQ(post.find("nouvelle tentative"), std::string::npos) << post;
        EXPECT_EQ(second_.requestsFor("/live" + kRequest).size(), secondAsked + 1);
        // The other files came from the base, and the log names every server.
        EXPECT_TRUE(logged("Served /live" + kRequest + " by " + secondUrl()));
        EXPECT_TRUE(logged("NextServer " + kRequest + " failed on " + base_.baseUrl()));
        EXPECT_TRUE(logged("NextServer " + kRequest + " failed on " + firstUrl));
        EXPECT_TRUE(logged("Served /patch/Korvale.exe by " + base_.baseUrl()));
        EXPECT_EQ(rememberedMirrors(install_.dir()), (std::vector<std::string>{firstUrl, secondUrl()}));
    }
}

// A bundle the base cannot serve comes from a mirror too, and its files with it.
TEST_F(MirrorTest, ABundleThatFailsOnTheBaseComesFromAMirror) {
    ReleaseBuilder release;
    release.version(5)
        .add("Korvale.exe", std::string(1000, 'k'))
        .add("Data/a.res", std::string(1000, 'a'))
        .add("Data/sub/b.res", std::string(1000, 'b'))
        .member("mirrors", quoted({first_.baseUrl()}));
    std::vector<ZipFixtureEntry> entries;
    for (const ReleaseFile& file : release.files()) {
        entries.push_back(zipEntry(file.path, file.content));
        entries.back().compress = true;
    }
    ReleaseBundle bundle;
    bundle.name = "all.zip";
    bundle.archive = buildZip(entries);
    bundle.files = {"Korvale.exe", "Data/a.res", "Data/sub/b.res"};
    release.bundle(bundle);
    serveRelease(base_, release);
    serveRelease(first_, release);
    base_.serve("/patch/all.zip", TestResponse::text("busy", 503));

    const std::vector<std::string> posts = run();
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);
    EXPECT_TRUE(has(posts, mirrorLine(first_.baseUrl())));
    for (const ReleaseFile& file : release.files()) EXPECT_EQ(readFile(install_.dir() / file.path), file.content);
    EXPECT_EQ(first_.requestsFor("/patch/all.zip").size(), 1u);
    EXPECT_TRUE(base_.requestsFor("/patch/Data/a.res").empty());
    EXPECT_TRUE(first_.requestsFor("/patch/Data/a.res").empty());
}

// Every server fails the file: its attempts are spent, the last server's
// failure is named, and nothing of it is placed or recorded.
TEST_F(MirrorTest, EveryServerDownFailsTheFileByName) {
    const std::string refused = refusedUrl();
    const ReleaseBuilder release = releaseWithMirrors({refused, first_.baseUrl()});
    serveRelease(base_, release);
    base_.serve(kRequest, TestResponse::text("busy", 503));
    first_.serve(kRequest, TestResponse::text("ALPHA"));
    writeFile(install_.dir() / "Korvale.exe", "client v4");

    const std::vector<std::string> posts = run();
    EXPECT_EQ(outcome_, UpdateOutcome::Failed);
    EXPECT_TRUE(has(posts, "status:nouvelle tentative 3/3: " + kPath));
    EXPECT_TRUE(has(posts, "status:Echec du telechargement: " + kPath + " (" + std::string(kWrongContent) + ")"));
    EXPECT_FALSE(fs::exists(install_.dir() / kPath));
    EXPECT_EQ(recorded().count(kPath), 0u);
    EXPECT_EQ(base_.requestsFor(kRequest).size(), 3u);
    EXPECT_EQ(first_.requestsFor(kRequest).size(), 3u);
    EXPECT_EQ(posts.back(), "ready:1");
}

// Mirrors are taken only over https, and only from a manifest that is signed
// or came over https: the others are never asked, each with its line.
TEST_F(MirrorTest, MirrorsThatAreNotHttpsOrComeUnsignedOverHttpAreIgnored) {
    TestHttpServer plain;
    const std::string plainMirror = "http://127.0.0.1:" + std::to_string(plain.port());
    ReleaseBuilder release = releaseWithMirrors({plainMirror, "ftp://x.example", first_.baseUrl()});
    serveRelease(base_, release);
    base_.serve(kRequest, TestResponse::text("none", 404));
    serveRelease(plain, release);
    serveRelease(first_, release);

    EXPECT_TRUE(has(run(), mirrorLine(first_.baseUrl())));
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);
    EXPECT_TRUE(logged("Mirror ignored (not https): " + plainMirror));
    EXPECT_TRUE(logged("Mirror ignored (not a URL): ftp://x.example"));
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(rememberedMirrors(install_.dir()), std::vector<std::string>{first_.baseUrl()});

    // The same mirror listed by an unsigned manifest over plain http: not asked,
    // and forgotten.
    fs::remove_all(install_.dir() / "Data");
    fs::remove(install_.dir() / "patch_manifest.json");
    plain.serve(kRequest, TestResponse::text("none", 404));
    const std::size_t firstAsked = first_.requests().size();
    const std::vector<std::string> posts = run({}, plain.baseUrl());
    EXPECT_EQ(outcome_, UpdateOutcome::Failed);
    EXPECT_TRUE(has(posts, "status:Echec du telechargement: " + kPath + " (absent du serveur (404))"));
    EXPECT_EQ(first_.requests().size(), firstAsked);
    EXPECT_TRUE(logged("Mirrors ignored: manifest neither signed nor received over https"));
    EXPECT_TRUE(rememberedMirrors(install_.dir()).empty());
    EXPECT_FALSE(fs::exists(install_.dir() / kMirrorMemoryName));
}

// The base URL cannot be reached for the manifest (nothing listens, or 5xx):
// the mirrors the last manifest listed give it, and the files with it. A base
// that answers 404 has no release: the mirrors are not asked.
TEST_F(MirrorTest, AnUnreachableBaseLeavesTheManifestToTheRememberedMirrors) {
    serveRelease(base_, releaseWithMirrors({first_.baseUrl(), secondUrl()}));
    run();
    ASSERT_EQ(outcome_, UpdateOutcome::Updated);
    ASSERT_EQ(rememberedMirrors(install_.dir()), (std::vector<std::string>{first_.baseUrl(), secondUrl()}));

    struct BaseDown {
        const char* name;
        std::function<std::string()> baseUrl;  // after making the base fail
        bool standsIn;
    };
    const BaseDown cases[] = {
        {"503",
         [&] {
             base_.serve("/patch/version.json", TestResponse::text("busy", 503));
             return base_.baseUrl();
         },
         true},
        {"404",
         [&] {
             base_.serve("/patch/version.json", TestResponse::text("none", 404));
             return base_.baseUrl();
         },
         false},
        {"nothing listens", [] { return refusedUrl(); }, true},
    };
    std::int32_t version = 6;
    for (const BaseDown& down : cases) {
        SCOPED_TRACE(down.name);
        // The first mirror is down too; the second has the next release.
        const ReleaseBuilder next = releaseWithMirrors({first_.baseUrl(), secondUrl()}, version);
        first_.serve("/patch/version.json", TestResponse::text("busy", 502));
        serveRelease(second_, next, "/live");
        const std::string baseUrl = down.baseUrl();
        const std::size_t mirrorsAsked = first_.requests().size() + second_.requests().size();
        const std::vector<std::string> posts = run({}, baseUrl);
        if (!down.standsIn) {
            EXPECT_EQ(outcome_, UpdateOutcome::Offline);
            EXPECT_EQ(first_.requests().size() + second_.requests().size(), mirrorsAsked);
            continue;
        }
        EXPECT_EQ(outcome_, UpdateOutcome::Updated);
        EXPECT_TRUE(has(posts, "status:Serveur de patch injoignable, manifest recu du miroir " + secondUrl() + "."));
        EXPECT_TRUE(has(posts, "versions:" + std::to_string(version) + "," + std::to_string(version)));
        EXPECT_TRUE(logged("Manifest served by mirror " + secondUrl()));
        EXPECT_EQ(readFile(install_.dir() / "Data/version.res"), "v" + std::to_string(version));
        ++version;
    }

    // A repair with the base gone: the remembered mirror gives the manifest
    // and the damaged file.
    writeFile(install_.dir() / "Data/a.res", "damaged");
    VerificationMemory memory;
    HttpSessionOptions http;
    http.caFile = certificate_.certificate;
    EXPECT_EQ(runCheck(channel_, install_.context(refusedUrl()), true, memory, {.clock = &clock_, .http = http}),
              CheckOutcome::Repaired);
    EXPECT_EQ(readFile(install_.dir() / "Data/a.res"), "alpha");
}

#ifndef _WIN32
// With the publisher's key, a signed manifest gives its mirrors even over
// plain http; a mirror's manifest counts only when its signature verifies.
TEST_F(MirrorTest, ASignedManifestGivesItsMirrorsAndAMirrorsManifestMustBeSigned) {
    releaseKey_ = readTestKey("release-test-key.pub.pem");
    const auto serveSigned = [](TestHttpServer& server, const ReleaseBuilder& release, const char* key) {
        serveRelease(server, release);
        server.serve("/patch/version.json.sig", TestResponse::text(signWith(key, release.manifestText())));
    };
    TestHttpServer plain;
    serveSigned(plain, releaseWithMirrors({first_.baseUrl()}), "release-test-key.pem");
    plain.serve(kRequest, TestResponse::text("none", 404));
    serveRelease(first_, releaseWithMirrors({first_.baseUrl()}));
    EXPECT_TRUE(has(run({}, plain.baseUrl()), mirrorLine(first_.baseUrl())));
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);
    EXPECT_EQ(readFile(install_.dir() / kPath), "alpha");

    // The base is gone; the remembered mirror has release 6, signed by
    // another key first.
    const std::string goneBase = "http://127.0.0.1:" + std::to_string(unusedLocalPort());
    serveSigned(first_, releaseWithMirrors({first_.baseUrl()}, 6), "other-test-key.pem");
    EXPECT_EQ(run({}, goneBase),
              (std::vector<std::string>{kConnecting, "status:Serveur de patch injoignable.", "server:0",
                                        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
    EXPECT_EQ(readFile(install_.dir() / "Data/version.res"), "v5");
    EXPECT_EQ(rememberedMirrors(install_.dir()), std::vector<std::string>{first_.baseUrl()});

    serveSigned(first_, releaseWithMirrors({first_.baseUrl()}, 6), "release-test-key.pem");
    EXPECT_TRUE(has(run({}, goneBase),
                    "status:Serveur de patch injoignable, manifest recu du miroir " + first_.baseUrl() + "."));
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);
    EXPECT_EQ(readFile(install_.dir() / "Data/version.res"), "v6");
}
#endif

}  // namespace
