/*
 * Makes a self-signed certificate with OpenSSL and writes it and its private key as two PEM files.
 * makeTestCertificate fills an X509 object field by field, adds the extensions, signs it with its
 * own key and then saves both. Key and certificate sit in owning pointers, so a failed step throws
 * std::runtime_error without leaking them.
 */
#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is its own issuer, so it stands on both sides of the context. The value
    // "hash" makes OpenSSL derive the key identifier from the certificate's public key, which
    // therefore has to be set before.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

void writePem(const std::filesystem::path& path, bool (*write)(std::FILE*, void*), void* object) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "open output");
    const bool ok = write(file, object);
    // Closed before the check, so the handle is released on the failing path too.
    std::fclose(file);
    require(ok, "write PEM");
}

}  // namespace

TestCertificate makeTestCertificate(const std::filesystem::path& dir, const std::string& name) {
    const bool local = name == "localhost";
    const std::string commonName = local ? "127.0.0.1" : name;
    // Clients match an address against IP entries and a name against DNS entries, so the local
    // server needs both.
    const std::string altNames = local ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + name;

    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");

    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), subject);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_alt_name, altNames.c_str());
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    // The signature covers the fields set above, so a later change would invalidate it.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate result{dir / "cert.pem", dir / "key.pem", {}};
    writePem(
        result.certificate, [](std::FILE* f, void* o) { return PEM_write_X509(f, static_cast<X509*>(o)) == 1; },
        cert.get());
    writePem(
        result.key,
        [](std::FILE* f, void* o) {
            return PEM_write_PrivateKey(f, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        },
        key.get());
    return result;
}

bool testTlsAvailable() { return true; }

ScopedSystemTrust::ScopedSystemTrust(const TestCertificate&) {}

ScopedSystemTrust::~ScopedSystemTrust() = default;
