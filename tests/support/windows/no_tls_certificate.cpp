// The Windows build's stand-in for the test certificate: there is no OpenSSL
// for Windows here, so no certificate is made and TLS tests skip themselves.

#include "support/test_certificate.h"

TestCertificate makeTestCertificate(const std::filesystem::path& dir) { return {dir / "cert.pem", dir / "key.pem"}; }

bool testTlsAvailable() { return false; }
