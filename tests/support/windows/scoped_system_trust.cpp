// A test certificate trusted through the current user's "Root" store, the
// store WinHTTP's certificate checks end in. Under Wine the certificate goes in
// silently; on Windows adding a root shows a confirmation dialog that waits
// for the user, so these tests want Wine or an interactive session.

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/test_certificate.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("root store: " + what + " (error " + std::to_string(GetLastError()) + ")");
}

std::string derOf(const std::filesystem::path& pemFile) {
    std::ifstream in(pemFile, std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr))
        fail("no certificate in " + pemFile.string());
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
        fail("bad PEM in " + pemFile.string());
    der.resize(size);
    return der;
}

// The trusts of all test programs take turns, each holding the store from its
// addition to its removal: Wine writes a registry store back whole, so two
// programs changing the root store at once could each write back a
// certificate that the other has just removed, and under load a trusted
// certificate was seen refused while other programs changed the store.
HANDLE takeStoreTurn() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\PatcherTestRootStore");
    if (mutex) WaitForSingleObject(mutex, INFINITE);  // an abandoned turn is ours too
    return mutex;
}

void giveBackStoreTurn(HANDLE mutex) {
    if (!mutex) return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

HCERTSTORE openUserRoot() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

// Wine writes a registry store back on commit or when its last reference
// goes, which a context taken from it can delay; Windows writes through.
void commitAndClose(HCERTSTORE store) {
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
}

}  // namespace

ScopedSystemTrust::ScopedSystemTrust(const TestCertificate& certificate) {
    // No front, no certificate: nothing to trust, and the TLS tests skip.
    if (certificate.frontId.empty()) return;
    der_ = derOf(certificate.certificate);
    turn_ = takeStoreTurn();
    try {
        trust(certificate);
    } catch (...) {
        giveBackStoreTurn(turn_);
        throw;
    }
}

void ScopedSystemTrust::trust(const TestCertificate& certificate) {
    HCERTSTORE store = openUserRoot();
    if (!store) fail("cannot open");
    // Every test certificate is new, so it is never in the store already: the
    // removal cannot take away a trust that someone else relies on.
    const BOOL added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                         static_cast<DWORD>(der_.size()), CERT_STORE_ADD_NEW, nullptr);
    commitAndClose(store);
    if (!added) fail("cannot add " + certificate.certificate.string());

    // The check WinHTTP makes, with the same (default) chain engine.
    PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                          static_cast<DWORD>(der_.size()));
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    seen_ = context && CertGetCertificateChain(nullptr, context, nullptr, nullptr, &parameters, 0, nullptr, &chain) &&
            (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT) == 0;
    if (chain) CertFreeCertificateChain(chain);
    if (context) CertFreeCertificateContext(context);
}

ScopedSystemTrust::~ScopedSystemTrust() {
    if (der_.empty()) return;
    untrust();
    giveBackStoreTurn(turn_);
}

void ScopedSystemTrust::untrust() {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                         static_cast<DWORD>(der_.size()));
    if (!wanted) return;
    HCERTSTORE store = openUserRoot();
    if (store) {  // no throwing here: a destructor
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        if (found) CertDeleteCertificateFromStore(found);  // frees `found` too
        commitAndClose(store);
    }
    CertFreeCertificateContext(wanted);
}
