// A launcher built with the publisher's key against a release signed, or
// not, with it.
#include "update/update_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/record/install_record.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
std::string readKeyFile(const std::string& name) {
    return readFile(fs::path(PATCHER_SOURCE_DIR) / "tests/support/keys" / name);
}

// The detached signature the publisher writes (openssl dgst -sha256 -sign).
std::string signWith(const std::string& privateKeyFile, const std::string& message) {
    const std::string pem = readKeyFile(privateKeyFile);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    std::string signature(length, '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    signature.resize(length);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

// A launcher built with the publisher's key takes only a manifest signed with
// it, and never one older than what is installed; anything else leaves the
// installed game to be played offline.
class SignedReleaseTest : public UpdateRunTest {
protected:
    std::vector<std::string> runWithKey() {
        PatcherContext context = install_.context(server.baseUrl());
        context.releaseKey = readKeyFile("release-test-key.pub.pem");
        runUpdate(channel, context, {.clock = &clock, .http = {}, .manifestMaxBytes = kManifestMaxBytes});
        const std::vector<std::string> lines = describe(channel.events());
        channel.clear();
        return lines;
    }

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
#endif

}  // namespace
