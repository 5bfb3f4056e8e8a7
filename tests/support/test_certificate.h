#pragma once
// A self-signed certificate made when a test runs, so that a TLS test server
// can be trusted by that test alone and stays untrusted by everyone else.
// Linux makes it here with OpenSSL and a session trusts it through its CA
// file; the Windows build has the TLS front (tools/ci/windows/tls_front.py)
// make it, and a test trusts it through the user's root store
// (ScopedSystemTrust), since WinHTTP knows no CA file.

#include <filesystem>
#include <string>

struct TestCertificate {
    std::filesystem::path certificate;  // PEM; also the CA file that trusts it
    std::filesystem::path key;          // PEM, unencrypted; empty on Windows (the front keeps it)
    std::string frontId;                // Windows: the front's name for it; empty without a front
};

// Writes cert.pem (and on Linux key.pem) into `dir`: a certificate for `name`;
// "localhost" also names 127.0.0.1. Throws std::runtime_error on failure.
TestCertificate makeTestCertificate(const std::filesystem::path& dir, const std::string& name = "localhost");

// False where the test server cannot speak TLS (a Windows test program run
// without the TLS front); tests that need TLS skip themselves then.
bool testTlsAvailable();

// The certificate trusted by the system while this object lives. On Windows
// it is added to the current user's "Root" store and removed again (nothing
// happens without the TLS front, when the TLS tests skip); on Linux it does
// nothing (the session's caFile carries the trust). Safe as a fixture member.
class ScopedSystemTrust {
public:
    explicit ScopedSystemTrust(const TestCertificate& certificate);
    ~ScopedSystemTrust();

    // False when the system's certificate checks in this process still do not
    // trust it: Wine's crypt32 reads the root store once per process, at its
    // first check, and never sees a root added after that. ctest runs every
    // test in a process of its own; a hand run of several TLS tests in one
    // process skips the later ones.
    bool seenBySystem() const { return seen_; }
    ScopedSystemTrust(const ScopedSystemTrust&) = delete;
    ScopedSystemTrust& operator=(const ScopedSystemTrust&) = delete;

private:
    void trust(const TestCertificate& certificate);  // Windows
    void untrust();                                  // Windows

    std::string der_;       // Windows: the certificate, while it is in the store
    void* turn_ = nullptr;  // Windows: the store's turn, held while the certificate is in it
    bool seen_ = true;
};
