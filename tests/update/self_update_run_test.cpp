// The update run and a newer patcher on the server.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/skip_reasons.h"
#include "support/test_certificate.h"
#include "update/launch/launcher_health.h"
#include "update/launch/self_update_swap.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

// Self-update is only taken over TLS.
class SelfUpdateTest : public ::testing::Test {
protected:
    // GTEST_SKIP called in SetUp also keeps the test body from running, so the tests below need no
    // check of their own for a missing TLS server or an untrusted certificate.
    void SetUp() override {
        if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
        if (!trust_.seenBySystem()) GTEST_SKIP() << kLateRoot;
    }
    // Members are constructed in this order and it matters: certificate_ is made in certDir_, and
    // both server_ and trust_ take certificate_. Moving one above what it uses would hand it an
    // object that is not constructed yet.
    TestInstallDir install_;
    TempDir certDir_;
    TestCertificate certificate_ = makeTestCertificate(certDir_.path());
    TestHttpServer server_{certificate_};
    ScopedSystemTrust trust_{certificate_};  // Windows: WinHTTP trusts the system store only
    RecordingChannel channel_;
    FakeClock clock_;
    // Each run() overwrites this; starting from Failed, it cannot pass for a success in a test
    // that reads it too early.
    UpdateOutcome outcome_ = UpdateOutcome::Failed;

    // Serves the files of the release, runs one update and returns its events as text lines; the
    // tests serve the patcher executable themselves. install_ and server_ live on between calls,
    // so a second call in the same test finds the files and the recorded requests of the first.
    std::vector<std::string> run(const ReleaseBuilder& release, const LauncherInstall* launcher = nullptr) {
        for (const auto& [path, body] : release.servedFiles()) server_.serve(path, TestResponse::text(body));
        HttpSessionOptions http;
        http.caFile = certificate_.certificate;
        outcome_ = runUpdate(channel_, install_.context(server_.baseUrl()), {.clock = &clock_, .http = http},
                             {.launcherInstall = launcher});
        auto posts = describe(channel_.events());
        // Without this the next run's list would begin with the lines of this one, and the exact
        // comparisons would fail.
        channel_.clear();
        return posts;
    }
};

TEST_F(SelfUpdateTest, NewerPatcherWithItsDigestIsDownloadedAndApplied) {
    ReleaseBuilder release = threeFiles();
    // member() is given raw JSON text, which is why the quotes around the digest are part of the
    // string.
    release.patcher(27, "bin/Patcher27.exe").member("patcherSha256", "\"" + sha256Hex("new patcher") + "\"");
    server_.serve("/patch/bin/Patcher27.exe", TestResponse::text("new patcher"));
    // The whole list is compared: it ends at the patcher line, with no versions and no ready line,
    // because the run stops for the swap before it turns to the game files.
    EXPECT_EQ(run(release), (std::vector<std::string>{kConnecting, "server:1", "status:Mise a jour du patcher..."}));
    EXPECT_EQ(outcome_, UpdateOutcome::SelfUpdatePending);
    // The download lands under this fixed name in the install directory, whatever path the release
    // published it under.
    EXPECT_EQ(readFile(install_.dir() / "Patcher.new.exe"), "new patcher");
    EXPECT_FALSE(fs::exists(install_.dir() / "patch_manifest.json"));
}

// patcher-cli update: the new patcher is installed for the desktop launcher on
// the way and the game files follow in the same run; the next run finds the
// launcher published and fetches it no more (it never reaches its own build).
TEST_F(SelfUpdateTest, AHostThatInstallsThePatcherItselfGoesOnWithTheGameFiles) {
    ReleaseBuilder release = threeFiles();
    release.patcher(27, "bin/Patcher27.exe").member("patcherSha256", "\"" + sha256Hex("new patcher") + "\"");
    server_.serve("/patch/bin/Patcher27.exe", TestResponse::text("new patcher"));
    const fs::path launcherPath = install_.dir() / "Patcher";
    writeFile(launcherPath, "old patcher");
    int installs = 0;
    // The callback captures this by reference, so the same launcher object fails in the first run
    // and succeeds in the second.
    bool swapSucceeds = false;
    const LauncherInstall launcher{launcherPath, [&] {
                                       ++installs;
                                       // The rename puts the new file over the old launcher, which
                                       // also uses up Patcher.new.exe. When the flag is false
                                       // nothing moves and the old launcher keeps its bytes.
                                       if (swapSucceeds) fs::rename(install_.dir() / "Patcher.new.exe", launcherPath);
                                       return swapSucceeds;
                                   }};

    const std::vector<std::string> failed = run(release, &launcher);
    // Only the opening lines are compared exactly; the lines for the game files come after them
    // and are checked by the last one, ready:1.
    EXPECT_EQ(std::vector<std::string>(failed.begin(), failed.begin() + 4),
              (std::vector<std::string>{kConnecting, "server:1", "status:Mise a jour du patcher...",
                                        "status:Echec de l installation du nouveau patcher, poursuite avec la "
                                        "version actuelle."}));
    EXPECT_EQ(failed.back(), "ready:1");
    // A launcher that could not be installed does not fail the run: the game files were still
    // brought up to date.
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);

    swapSucceeds = true;
    // The launcher file still holds the old bytes, so the patcher is fetched and installed again.
    // The game files are already there from the first run, hence UpToDate below and not Updated.
    const std::vector<std::string> installed = run(release, &launcher);
    EXPECT_EQ(std::vector<std::string>(installed.begin(), installed.begin() + 4),
              (std::vector<std::string>{kConnecting, "server:1", "status:Mise a jour du patcher...",
                                        "status:Nouveau patcher installe, poursuite de la mise a jour du jeu."}));
    EXPECT_EQ(readFile(launcherPath), "new patcher");
    EXPECT_EQ(outcome_, UpdateOutcome::UpToDate);

    // The launcher file now has the published bytes, so no patcher line appears. versions:5,5
    // gives the installed and the published version, where a fresh install shows 0,5.
    EXPECT_EQ(run(release, &launcher),
              (std::vector<std::string>{kConnecting, "server:1", "versions:5,5", "status:A jour.", "ready:1"}));
    // One failed and one successful install, each with its own download; the third run adds to
    // neither count.
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(server_.requestsFor("/patch/bin/Patcher27.exe").size(), 2u);
    EXPECT_EQ(outcome_, UpdateOutcome::UpToDate);  // never left for the host to swap
}

TEST_F(SelfUpdateTest, SameBuildOrNoUrlMeansNoSelfUpdate) {
    struct Case {
        std::int32_t version;
        const char* url;
    };
    // Build 26 and a negative build are not newer, and build 27 comes without a URL. The digest is
    // well formed and right in each case, so it cannot be the reason the patcher is passed over.
    for (const Case c : {Case{26, "Patcher.exe"}, Case{-5, "Patcher.exe"}, Case{27, ""}}) {
        ReleaseBuilder release = threeFiles();
        release.patcher(c.version, c.url).member("patcherSha256", "\"" + sha256Hex("new patcher") + "\"");
        server_.serve("/patch/Patcher.exe", TestResponse::text("new patcher"));
        const auto posts = run(release);
        ASSERT_GE(posts.size(), 3u);
        // The versions line directly follows server:1, so no patcher line was posted in between.
        EXPECT_EQ(posts[2], "versions:0,5") << c.version << c.url;
        // The kept manifest would make the next case start from version 5 and post versions:5,5,
        // so it is removed to start from 0 again.
        fs::remove(install_.dir() / "patch_manifest.json");
    }
    EXPECT_TRUE(server_.requestsFor("/patch/Patcher.exe").empty());
}

// Only the letters a to f change and the digits stay, so "9f" becomes "9F": the same digest value
// in the form the launcher refuses.
std::string upperHex(std::string digest) {
    for (char& c : digest)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return digest;
}

TEST_F(SelfUpdateTest, UncheckableOrFailedPatcherIsNotKept) {
    struct Case {
        const char* name;
        // Raw JSON for the member's value, so a case can also supply something that is not a
        // string.
        std::string digestMember;
        int status;
    };
    // The capitals case serves the right bytes and differs in letter case alone; the wrong digest
    // is well formed but belongs to other bytes; the last case has the right digest and fails by
    // its HTTP status.
    const Case cases[] = {
        {"digest not a string", "123", 200},
        {"digest in capitals", "\"" + upperHex(sha256Hex("new patcher")) + "\"", 200},
        {"wrong digest", "\"" + sha256Hex("something else") + "\"", 200},
        {"download fails", "\"" + sha256Hex("new patcher") + "\"", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseBuilder release = threeFiles();
        release.patcher(30, "Patcher30.exe");
        release.member("patcherSha256", c.digestMember);
        server_.serve("/patch/Patcher30.exe", TestResponse::text("new patcher", c.status));
        const auto posts = run(release);
        // Guards the indexing up to posts[4]; a shorter list ends the test here instead of reading
        // past its end.
        ASSERT_GE(posts.size(), 5u);
        EXPECT_EQ(posts[2], "status:Mise a jour du patcher...");
        EXPECT_EQ(posts[3], "status:Echec de la mise a jour du patcher, poursuite avec la version actuelle.");
        EXPECT_EQ(posts[4], "versions:0,5");
        EXPECT_EQ(posts.back(), "ready:1");
        // A rejected download must not stay behind, since this is the name a swap moves into
        // place.
        EXPECT_FALSE(fs::exists(install_.dir() / "Patcher.new.exe"));
        fs::remove(install_.dir() / "patch_manifest.json");
    }
}

// A launcher that failed its start check here is not fetched again (the old
// one goes on with the game files); a newer build, with other bytes, is.
TEST_F(SelfUpdateTest, ALauncherThatFailedItsStartCheckIsNotFetchedAgainUntilANewerOne) {
    // The refusal is recorded by digest, not by build number, so it holds for these exact bytes.
    // The rest of the test depends on it, hence ASSERT.
    ASSERT_TRUE(refuseLauncher(install_.dir(), sha256Hex("bad patcher")));
    ReleaseBuilder release = threeFiles();
    release.patcher(27, "bin/Patcher27.exe").member("patcherSha256", "\"" + sha256Hex("bad patcher") + "\"");
    server_.serve("/patch/bin/Patcher27.exe", TestResponse::text("bad patcher"));
    const auto posts = run(release);
    ASSERT_GE(posts.size(), 3u);
    // The skipped patcher gets no status line; the reason goes to the debug log, checked below.
    EXPECT_EQ(posts[2], "versions:0,5");
    EXPECT_EQ(posts.back(), "ready:1");
    EXPECT_EQ(outcome_, UpdateOutcome::Updated);
    EXPECT_TRUE(server_.requestsFor("/patch/bin/Patcher27.exe").empty());
    EXPECT_NE(readFile(install_.context().debugLogPath())
                  .find("SelfUpdate bin/Patcher27.exe (build 27) not used: it failed its start check here"),
              std::string::npos);

    // Other bytes give another digest, which the recorded refusal does not match, so this build is
    // fetched in the usual way and the run stops for the swap.
    ReleaseBuilder newer = threeFiles();
    newer.patcher(28, "bin/Patcher28.exe").member("patcherSha256", "\"" + sha256Hex("fixed patcher") + "\"");
    server_.serve("/patch/bin/Patcher28.exe", TestResponse::text("fixed patcher"));
    EXPECT_EQ(run(newer), (std::vector<std::string>{kConnecting, "server:1", "status:Mise a jour du patcher..."}));
    EXPECT_EQ(outcome_, UpdateOutcome::SelfUpdatePending);
    EXPECT_EQ(readFile(install_.dir() / "Patcher.new.exe"), "fixed patcher");
}

}  // namespace
