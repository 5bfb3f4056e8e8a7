// The manifest a run receives, or the cause of its absence, against a real
// HTTP server on 127.0.0.1.
#include "update/manifest_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "support/release_builder.h"
#include "support/skip_reasons.h"
#include "support/test_certificate.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace {

using Cause = ManifestFailure::Cause;

// Passing this key makes receiveManifest require a signature that verifies; an empty string in its
// place lets an unsigned manifest through, as the rows without a key rely on.
std::string releaseKey() {
    return readFile(std::filesystem::path(PATCHER_SOURCE_DIR) / "tests/support/keys/release-test-key.pub.pem");
}

// One way for the manifest to fail. An empty serve leaves the server without routes, which is how
// the notFound row gets its 404. The status is the one the failure keeps, not always the one
// answered: the 403 row expects 0.
struct FailureCase {
    const char* name;
    std::function<void(TestHttpServer&)> serve;
    std::function<std::string(const TestHttpServer&)> baseUrl;  // empty: the server's
    bool withKey;
    Cause cause;
    int status;
    std::string line;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

// Shared by the rows and by the tests below, which compare against this exact text, version 3 and
// single file.
const std::string kManifest = ReleaseBuilder().version(3).add("Data/a.res", "alpha").manifestText();

// Serves the manifest alone, never its signature: a test that needs one must add the signature
// route itself.
void serveManifest(TestHttpServer& server, const std::string& body, int status = 200) {
    server.serve(std::string(kManifestRequest), TestResponse::text(body, status));
}

class ManifestSourceFailure : public testing::TestWithParam<FailureCase> {};

// Each cause is told apart, with its own status line, and no text is kept.
TEST_P(ManifestSourceFailure, NamesTheCause) {
    const FailureCase& row = GetParam();
    TestHttpServer server;
    // Calling an empty std::function throws std::bad_function_call, hence the check here and the
    // one on baseUrl below.
    if (row.serve) row.serve(server);
    HttpSession session;
    // The limit of 4,096 bytes is what the tooLarge row exceeds with its 5,000 generated bytes;
    // kManifest has to stay below it, or the signature rows would fail as too large instead.
    const ManifestReceipt receipt = receiveManifest(session, row.baseUrl ? row.baseUrl(server) : server.baseUrl(),
                                                    row.withKey ? releaseKey() : std::string(), 4'096);
    session.close();
    // get_if gives null when a manifest was received after all, so the ASSERT must come before the
    // failure is read.
    const auto* failure = std::get_if<ManifestFailure>(&receipt);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->cause, row.cause);
    EXPECT_EQ(failure->status, row.status);
    EXPECT_EQ(manifestFailureText(*failure), row.line);
}

// The rows separate neighbouring answers: 404 is Unreachable but keeps its status for the text,
// 403 is Unreachable with status 0, and 503 is ServerError with 503. The lambda at the end turns
// each row's name into the test's suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, ManifestSourceFailure,
    testing::Values(
        FailureCase{"malformedAddress",
                    {},
                    [](const TestHttpServer&) { return std::string("not a url"); },
                    false,
                    Cause::NoConnection,
                    0,
                    "URL de patch invalide: not a url"},
        FailureCase{"nobodyListening",
                    {},
                    [](const TestHttpServer&) { return "http://127.0.0.1:" + std::to_string(unusedLocalPort()); },
                    false,
                    Cause::Unreachable,
                    0,
                    "Serveur de patch injoignable."},
        FailureCase{"notFound",
                    {},
                    {},
                    false,
                    Cause::Unreachable,
                    404,
                    "Serveur de patch en erreur (manifeste absent du serveur (404))."},
        FailureCase{"clientErrorIsNoServerError",
                    [](TestHttpServer& s) { serveManifest(s, "no", 403); },
                    {},
                    false,
                    Cause::Unreachable,
                    0,
                    "Serveur de patch injoignable."},
        FailureCase{"serverError",
                    [](TestHttpServer& s) { serveManifest(s, "busy", 503); },
                    {},
                    false,
                    Cause::ServerError,
                    503,
                    "Serveur de patch en erreur (503)."},
        FailureCase{"tooLarge",
                    [](TestHttpServer& s) { s.serve(std::string(kManifestRequest), TestResponse::generated(5'000)); },
                    {},
                    false,
                    Cause::TooLarge,
                    0,
                    "Manifest de patch trop volumineux."},
        FailureCase{"signatureMissing",
                    [](TestHttpServer& s) { serveManifest(s, kManifest); },
                    {},
                    true,
                    Cause::Unsigned,
                    0,
                    "Signature du manifest de patch absente ou invalide."},
        FailureCase{"signatureOfNothing",
                    [](TestHttpServer& s) {
                        serveManifest(s, kManifest);
                        // Here the signature request is answered, unlike in the row before, yet a
                        // signature that does not verify gives the same cause and line as none at
                        // all.
                        s.serve(std::string(kManifestSignatureRequest), TestResponse::text("not a signature"));
                    },
                    {},
                    true,
                    Cause::Unsigned,
                    0,
                    "Signature du manifest de patch absente ou invalide."},
        FailureCase{"notAManifest",
                    [](TestHttpServer& s) { serveManifest(s, "{\"version\": 3, \"files\": ["); },
                    {},
                    false,
                    Cause::Unparsable,
                    0,
                    "Manifest de patch invalide."}),
    [](const testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

// A server whose certificate the launcher does not trust (a session without
// the test's CA trusts nothing) is unreachable, and the line says why.
TEST(ManifestSource, ARefusedCertificateIsNamed) {
    if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
    TempDir certDir;
    TestHttpServer server(makeTestCertificate(certDir.path()));
    serveManifest(server, kManifest);
    HttpSession session;
    // With no key and the normal size limit, neither a missing signature nor the length can be
    // what fails: only the certificate is left.
    const ManifestReceipt receipt = receiveManifest(session, server.baseUrl(), {}, kManifestMaxBytes);
    session.close();
    const auto* failure = std::get_if<ManifestFailure>(&receipt);
    ASSERT_NE(failure, nullptr);
    // The same cause as when nobody listens; the text in brackets is what tells the two apart.
    EXPECT_EQ(failure->cause, Cause::Unreachable);
    EXPECT_EQ(manifestFailureText(*failure), "Serveur de patch injoignable (certificat du serveur refuse).");
    // The connection is dropped during the TLS handshake, before any HTTP request is sent, so the
    // server has none to record.
    EXPECT_TRUE(server.requests().empty());
}

// The text is the bytes served, unchanged: the install record becomes them.
TEST(ManifestSource, AReceivedManifestKeepsItsTextAsServed) {
    TestHttpServer server;
    serveManifest(server, kManifest);
    HttpSession session;
    ManifestReceipt receipt = receiveManifest(session, server.baseUrl(), {}, kManifestMaxBytes);
    session.close();
    const auto* received = std::get_if<ReceivedManifest>(&receipt);
    ASSERT_NE(received, nullptr);
    // Compared as a whole string, so parsing the manifest and writing it out again would fail here
    // even if the JSON meant the same.
    EXPECT_EQ(received->text, kManifest);
    EXPECT_EQ(received->manifest.version, 3);
    // An ASSERT, because the next line indexes the first file and an empty list would be read out
    // of bounds.
    ASSERT_EQ(received->manifest.files.size(), 1u);
    EXPECT_EQ(received->manifest.files[0].path, "Data/a.res");
}

}  // namespace
