#pragma once
// A self-signed certificate for 127.0.0.1 and localhost, made when a test runs,
// so that a TLS test server can be trusted by that test alone (through the
// session's CA file) and stays untrusted by the system's store.

#include <filesystem>

struct TestCertificate {
    std::filesystem::path certificate;  // PEM; also the CA file that trusts it
    std::filesystem::path key;          // PEM, unencrypted
};

// Writes cert.pem and key.pem into `dir`. Throws std::runtime_error on failure.
TestCertificate makeTestCertificate(const std::filesystem::path& dir);

// False where the test server cannot speak TLS (the Windows build has no
// OpenSSL); tests that need TLS skip themselves then.
bool testTlsAvailable();
