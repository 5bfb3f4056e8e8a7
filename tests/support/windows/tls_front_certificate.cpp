// The Windows build's test certificates: made by the TLS front, which keeps
// the key. Without a front (a program run by hand) no certificate is made and
// the TLS tests skip themselves.

#include <fstream>
#include <stdexcept>

#include "support/test_certificate.h"
#include "support/windows/tls_front.h"

TestCertificate makeTestCertificate(const std::filesystem::path& dir, const std::string& name) {
    TestCertificate result{dir / "cert.pem", {}, {}};
    if (!TlsFront::available()) return result;
    std::string pem;
    result.frontId = TlsFront::makeCertificate(name, pem);
    std::ofstream out(result.certificate, std::ios::binary);
    out << pem;
    if (!out.flush()) throw std::runtime_error("test certificate: cannot write " + result.certificate.string());
    return result;
}

bool testTlsAvailable() { return TlsFront::available(); }
