/*
 * Computes SHA-256 through OpenSSL's EVP interface behind small owning handles. An Algorithm from
 * openAlgorithm starts any number of contexts; each then takes update calls in stream order and
 * one finish. Every failure surfaces as an exception, so callers have no status to check.
 */
#include "core/sha256_backend.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

// OpenSSL's libcrypto: EVP picks the processor's SHA instructions where present.
// The digest method is fetched once per hasher; each running hash gets its own
// context.

namespace Sha256Backend {

struct Algorithm {
    EVP_MD* md = nullptr;
};

struct Context {
    EVP_MD_CTX* ctx = nullptr;
};

void AlgorithmDeleter::operator()(Algorithm* algorithm) const noexcept {
    EVP_MD_free(algorithm->md);
    delete algorithm;
}

// Also runs when createContext throws after the handle exists; EVP_MD_CTX_free accepts the null
// left by a failed allocation.
void ContextDeleter::operator()(Context* context) const noexcept {
    EVP_MD_CTX_free(context->ctx);
    delete context;
}

AlgorithmPtr openAlgorithm() {
    AlgorithmPtr algorithm(new Algorithm);
    algorithm->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (algorithm->md == nullptr) throw std::runtime_error("BCryptOpenAlgorithmProvider failed");
    return algorithm;
}

ContextPtr createContext(Algorithm& algorithm) {
    ContextPtr context(new Context);
    context->ctx = EVP_MD_CTX_new();
    if (context->ctx == nullptr) throw std::bad_alloc();
    // The context is initialised here, so it is ready for update as soon as it is returned.
    if (EVP_DigestInit_ex2(context->ctx, algorithm.md, nullptr) != 1) {
        throw std::runtime_error("EVP_DigestInit_ex2 failed");
    }
    return context;
}

void update(Context& context, const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context.ctx, data, size) != 1) throw std::runtime_error("EVP_DigestUpdate failed");
}

Digest finish(Context& context) {
    Digest digest{};
    unsigned int length = 0;
    // Finalising ends the hash: the context takes no more data unless it is initialised again.
    if (EVP_DigestFinal_ex(context.ctx, digest.data(), &length) != 1 || length != kDigestSize) {
        throw std::runtime_error("EVP_DigestFinal_ex failed");
    }
    return digest;
}

}  // namespace Sha256Backend
