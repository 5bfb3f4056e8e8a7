// A launcher built with the publisher's key against a release signed, or
// not, with it.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/release_signing.h"
#include "update/record/install_record.h"
#include "update/record/trust_state.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// A launcher built with the publisher's key takes only a manifest signed with
// it, and never one older than what is installed; anything else leaves the
// installed game to be played offline.
class SignedReleaseTest : public UpdateRunTest {
protected:
    std::vector<std::string> runWithKey() {
        PatcherContext context = install_.context(server.baseUrl());
        context.releaseKey = readTestKey("release-test-key.pub.pem");
        runUpdate(channel, context, {.clock = &clock, .http = {}, .manifestMaxBytes = kManifestMaxBytes});
        const std::vector<std::string> lines = describe(channel.events());
        channel.clear();
        return lines;
    }

    void publishSigned(const ReleaseBuilder& release) {
        publish(release);
        server.serve("/patch/version.json.sig",
                     TestResponse::text(signWith("release-test-key.pem", release.manifestText())));
    }

    // Everything in the install folder goes, as for another player's folder.
    void emptyInstallDir() {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
    }

    static std::string keyDigest(const std::string& publicKeyFile) { return sha256Hex(readTestKey(publicKeyFile)); }

    std::int32_t remembered() const { return highestAcceptedVersion(dir(), readTestKey("release-test-key.pub.pem")); }

    inline static const std::vector<std::string> kRefused = {
        kConnecting, "server:1", "status:" + std::string(kOlderManifest),
        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"};

    static std::vector<std::string> offline(const std::string& why) {
        return {kConnecting, "status:" + why, "server:0",
                "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"};
    }
};

struct SignatureServed {
    const char* name;
    std::function<std::optional<std::string>(const std::string& manifest)> signature;  // nullopt: none served
    bool taken;
};

TEST_F(SignedReleaseTest, OnlyAManifestSignedWithThePublishersKeyIsTaken) {
    const SignatureServed cases[] = {
        {"signed", [](const std::string& m) { return signWith("release-test-key.pem", m); }, true},
        {"no signature", [](const std::string&) { return std::nullopt; }, false},
        {"an empty signature", [](const std::string&) { return std::string(); }, false},
        {"signed by another key", [](const std::string& m) { return signWith("other-test-key.pem", m); }, false},
        {"the signature of other bytes",
         [](const std::string& m) { return signWith("release-test-key.pem", m + "\n"); }, false},
        {"not a signature", [](const std::string&) { return std::string("<html>404</html>"); }, false},
    };
    for (const SignatureServed& c : cases) {
        fs::remove_all(dir() / "Data");
        fs::remove(record());
        const ReleaseBuilder release = threeFiles();
        publish(release);
        writeFile(dir() / "Korvale.exe", "client v5");
        const auto signature = c.signature(release.manifestText());
        server.serve("/patch/version.json.sig",
                     signature ? TestResponse::text(*signature) : TestResponse::text("not found", 404));
        const std::vector<std::string> lines = runWithKey();
        if (c.taken) {
            EXPECT_EQ(lines.back(), "ready:1") << c.name;
            EXPECT_EQ(lines.at(lines.size() - 2), "status:Pret a jouer.") << c.name;
            EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha") << c.name;
        } else {
            EXPECT_EQ(lines, offline("Signature du manifest de patch absente ou invalide.")) << c.name;
            EXPECT_FALSE(fs::exists(dir() / "Data")) << c.name;
        }
    }
}

TEST_F(SignedReleaseTest, ASignedManifestOlderThanTheInstalledVersionIsRefused) {
    ReleaseBuilder release = threeFiles();
    publish(release);
    server.serve("/patch/version.json.sig",
                 TestResponse::text(signWith("release-test-key.pem", release.manifestText())));
    writeFile(dir() / "Korvale.exe", "client v6");
    writeInstallRecord(record(), {{"Korvale.exe", sha256Hex("client v6")}}, 6);
    EXPECT_EQ(runWithKey(),
              (std::vector<std::string>{kConnecting, "server:1",
                                        "status:Manifest de patch plus ancien que la version installee.",
                                        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v6");

    writeInstallRecord(record(), {}, 5);  // the same version is no rollback
    EXPECT_EQ(runWithKey().back(), "ready:1");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v5");
}

ReleaseBuilder releaseOf(std::int32_t version) {
    ReleaseBuilder release;
    const std::string v = std::to_string(version);
    release.version(version).add("Korvale.exe", "client v" + v).add("Data/a.res", "alpha v" + v);
    return release;
}

// However release 2 came to be in place, once a signed run finds it complete
// no signed release 1 gets back in, with or without the record.
TEST_F(SignedReleaseTest, AReleaseFoundCompleteBarsEveryOlderOne) {
    struct InPlace {
        const char* name;
        std::function<void(const ReleaseBuilder& v2)> make;
    };
    const InPlace cases[] = {
        {"copied by hand, no record", [](const ReleaseBuilder&) {}},
        // A run killed at the record's last rename leaves the files of 2 in a record of 1.
        {"in a record of version 1",
         [this](const ReleaseBuilder& v2) {
             RecordedHashes hashes;
             for (const ReleaseFile& f : v2.files()) hashes[f.path] = sha256Hex(f.content);
             writeInstallRecord(record(), hashes, 1);
         }},
    };
    for (const InPlace& c : cases) {
        SCOPED_TRACE(c.name);
        emptyInstallDir();
        const ReleaseBuilder v2 = releaseOf(2);
        v2.installTo(dir());
        c.make(v2);
        publishSigned(v2);
        const std::vector<std::string> upToDate = runWithKey();
        EXPECT_EQ(std::vector<std::string>(upToDate.end() - 2, upToDate.end()),
                  (std::vector<std::string>{"status:A jour.", "ready:1"}));

        publishSigned(releaseOf(1));
        EXPECT_EQ(runWithKey(), kRefused);
        fs::remove(record());
        EXPECT_EQ(runWithKey(), kRefused);
        EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2");
        EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha v2");
    }
}

// The version is kept once every file is verified, before the record is
// replaced: a run whose record cannot be written (a full disk, a kill) has
// already barred the older release.
TEST_F(SignedReleaseTest, TheVersionIsKeptBeforeTheRecordIsReplaced) {
    publishSigned(releaseOf(1));
    EXPECT_EQ(runWithKey().back(), "ready:1");
    fs::remove(record());
    fs::create_directories(record() / "in-the-way");  // no record can be written at its name

    publishSigned(releaseOf(2));
    const std::vector<std::string> updated = runWithKey();
    EXPECT_EQ(updated.at(updated.size() - 2),
              "status:Fichiers a jour, mais l'etat de l'installation n'a pas pu etre enregistre (voir "
              "patcher_debug.txt).");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2");

    publishSigned(releaseOf(1));
    EXPECT_EQ(runWithKey(), kRefused);
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2");
}

// A version is signed once: another signed manifest numbered as the installed
// release is refused, whatever the record says, while the same bytes served
// again are up to date. A state kept before the manifest's digest was does
// not know the manifest: the next one found complete becomes the known one.
TEST_F(SignedReleaseTest, AnotherSigningOfTheInstalledVersionIsRefused) {
    ReleaseBuilder again;
    again.version(2).add("Korvale.exe", "client v2, signed again").add("Data/a.res", "alpha v2");
    const std::vector<std::string> resigned = {kConnecting, "server:1", "status:" + std::string(kResignedManifest),
                                               "status:Hors ligne : utilisation des fichiers deja installes.",
                                               "ready:1"};
    const std::string key = readTestKey("release-test-key.pub.pem");

    publishSigned(releaseOf(2));
    EXPECT_EQ(runWithKey().back(), "ready:1");
    EXPECT_EQ(acceptedManifestDigest(dir(), key), manifestDigestOf(releaseOf(2).manifestText()));

    publishSigned(again);
    EXPECT_EQ(runWithKey(), resigned);
    fs::remove(record());
    EXPECT_EQ(runWithKey(), resigned);
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2");

    publishSigned(releaseOf(2));
    const std::vector<std::string> same = runWithKey();
    EXPECT_EQ(std::vector<std::string>(same.end() - 2, same.end()),
              (std::vector<std::string>{"status:A jour.", "ready:1"}));

    // A state of the earlier form: version and key only.
    writeFile(dir() / kTrustStateName, "{\"version\": 2, \"key\": \"" + keyDigest("release-test-key.pub.pem") + "\"}");
    publishSigned(again);
    const std::vector<std::string> taken = runWithKey();
    EXPECT_EQ(taken.at(taken.size() - 2), "status:Pret a jouer.");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2, signed again");
    EXPECT_EQ(acceptedManifestDigest(dir(), key), manifestDigestOf(again.manifestText()));
    publishSigned(releaseOf(2));
    EXPECT_EQ(runWithKey(), resigned);

    publishSigned(releaseOf(3));  // a new number is the way to fix a release
    EXPECT_EQ(runWithKey().back(), "ready:1");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v3");
}

// A state file that cannot be the launcher's own for this key is no memory:
// the release installs (and the state is written anew). One of this key with
// a version above the served one refuses it, and one of the served version
// with another manifest's digest too, the game staying playable; a digest
// that is none is not known.
TEST_F(SignedReleaseTest, AStateFileCountsOnlyWhenItIsThisKeysAndInRange) {
    const std::string key = keyDigest("release-test-key.pub.pem");
    auto state = [&](const std::string& version, const std::string& digest, const std::string& more = "") {
        return "{\"version\": " + version + ", \"key\": \"" + digest + "\"" + more + "}";
    };
    const std::string otherManifest = ", \"manifest\": \"" + sha256Hex("another manifest") + "\"";
    struct StateCase {
        const char* name;
        std::optional<std::string> text;  // nullopt: a folder at the name
        std::optional<std::string_view> refusal;
    };
    const StateCase cases[] = {
        {"this key's, above", state("9", key), kOlderManifest},
        {"this key's, with another manifest of the version", state("5", key, otherManifest), kResignedManifest},
        {"this key's, with a manifest digest that is none", state("5", key, ", \"manifest\": \"x\""), std::nullopt},
        {"this key's, with a manifest digest of another type", state("5", key, ", \"manifest\": 5"), std::nullopt},
        {"not JSON", "{\"version\": 9", std::nullopt},
        {"no key", "{\"version\": 9}", std::nullopt},
        {"another key's", state("9", keyDigest("other-test-key.pub.pem")), std::nullopt},
        {"negative", state("-1", key), std::nullopt},
        {"a fraction", state("9.5", key), std::nullopt},
        {"beyond 32 bits", state("4294967305", key), std::nullopt},  // 2^32 + 9
        {"beyond any integer", state("1e300", key), std::nullopt},
        {"a folder", std::nullopt, std::nullopt},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        emptyInstallDir();
        writeFile(dir() / "Korvale.exe", "client v4");
        if (c.text)
            writeFile(dir() / kTrustStateName, *c.text);
        else
            fs::create_directories(dir() / kTrustStateName / "x");
        const ReleaseBuilder v5 = threeFiles();
        publishSigned(v5);
        const std::vector<std::string> lines = runWithKey();
        if (c.refusal) {
            EXPECT_EQ(lines, (std::vector<std::string>{kConnecting, "server:1", "status:" + std::string(*c.refusal),
                                                       "status:Hors ligne : utilisation des fichiers deja installes.",
                                                       "ready:1"}));
            EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v4");
            continue;
        }
        EXPECT_EQ(lines.at(lines.size() - 2), "status:Pret a jouer.");
        EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v5");
        if (c.text) {
            EXPECT_EQ(remembered(), 5);
            EXPECT_EQ(acceptedManifestDigest(dir(), readTestKey("release-test-key.pub.pem")),
                      manifestDigestOf(v5.manifestText()));
        }
    }
}

// A release published between the launcher's two requests gives it the old
// manifest and the new signature: the pair is asked for once more, and the
// new release is taken whole.
TEST_F(SignedReleaseTest, AReleaseSwitchedBetweenTheManifestAndItsSignatureIsFetchedAgain) {
    publishSigned(releaseOf(5));
    std::atomic<bool> switched{false};
    server.beforeAnswer([&](const RecordedRequest& request) {
        if (request.path == "/patch/version.json.sig" && !switched.exchange(true)) publishSigned(releaseOf(6));
    });
    const std::vector<std::string> lines = runWithKey();
    EXPECT_EQ(lines.at(lines.size() - 2), "status:Pret a jouer.");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v6");
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha v6");
    EXPECT_EQ(requestsFor("/patch/version.json"), 2u);
    EXPECT_EQ(requestsFor("/patch/version.json.sig"), 2u);
    EXPECT_EQ(remembered(), 6);
}

// Without a key built in, the state is neither kept nor read.
TEST_F(SignedReleaseTest, AnUnsignedLauncherKeepsNoState) {
    publish(threeFiles());
    EXPECT_EQ(run().back(), "ready:1");
    EXPECT_FALSE(fs::exists(dir() / kTrustStateName));

    emptyInstallDir();
    writeFile(dir() / kTrustStateName, "{\"version\": 9, \"key\": \"" + keyDigest("release-test-key.pub.pem") + "\"}");
    const std::vector<std::string> lines = run();
    EXPECT_EQ(lines.at(lines.size() - 2), "status:Pret a jouer.");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v5");
}
#endif

}  // namespace
