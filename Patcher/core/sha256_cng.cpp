/*
 * Runs SHA-256 on Windows CNG for the portable hasher. openAlgorithm reads the object and digest
 * lengths once, createContext uses them for each new hash, update feeds it bytes in order and
 * finish takes the digest. Failures of opening, creating, feeding or finishing throw, and the
 * unique_ptr deleters then release whatever was already acquired.
 */
#include "core/sha256_backend.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

// Windows CNG, algorithm "SHA256". The provider is opened once per hasher and
// reports the size of one hash object; each running hash owns a zero-filled
// buffer of that size for as long as it lives.

namespace Sha256Backend {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// The value stays 0 if the property cannot be read; for the digest length, finish then throws.
ULONG readProperty(BCRYPT_ALG_HANDLE algorithm, LPCWSTR name) {
    ULONG value = 0;
    ULONG written = 0;
    BCryptGetProperty(algorithm, name, reinterpret_cast<PUCHAR>(&value), sizeof value, &written, 0);
    return value;
}

}  // namespace

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ULONG objectLength = 0;
    ULONG digestLength = 0;
};

struct Context {
    BCRYPT_HASH_HANDLE handle = nullptr;
    // CNG keeps the hash state in this buffer, so it must not be resized or freed while handle is
    // open.
    std::vector<UCHAR> object;
    ULONG digestLength = 0;
};

void AlgorithmDeleter::operator()(Algorithm* algorithm) const noexcept {
    // The handle is null when openAlgorithm throws, and the deleter still runs then.
    if (algorithm->handle) BCryptCloseAlgorithmProvider(algorithm->handle, 0);
    delete algorithm;
}

void ContextDeleter::operator()(Context* context) const noexcept {
    // The hash goes first, because deleting the context frees the buffer it works in.
    if (context->handle) BCryptDestroyHash(context->handle);
    delete context;
}

AlgorithmPtr openAlgorithm() {
    AlgorithmPtr algorithm(new Algorithm);
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm->handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        algorithm->handle = nullptr;
        throw std::runtime_error("BCryptOpenAlgorithmProvider failed");
    }
    algorithm->objectLength = readProperty(algorithm->handle, BCRYPT_OBJECT_LENGTH);
    algorithm->digestLength = readProperty(algorithm->handle, BCRYPT_HASH_LENGTH);
    return algorithm;
}

ContextPtr createContext(Algorithm& algorithm) {
    ContextPtr context(new Context);
    context->object.assign(algorithm.objectLength, 0);
    context->digestLength = algorithm.digestLength;
    if (!succeeded(BCryptCreateHash(algorithm.handle, &context->handle, context->object.data(),
                                    static_cast<ULONG>(context->object.size()), nullptr, 0, 0))) {
        // Nulled so that the deleter, run by the throw, does not destroy a hash that was never
        // created.
        context->handle = nullptr;
        throw std::runtime_error("BCryptCreateHash failed");
    }
    return context;
}

void update(Context& context, const void* data, std::size_t size) {
    // BCryptHashData takes 32-bit lengths: larger inputs go in slices.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        // At most 1 GiB a call: 3 GiB and 5 bytes take three full slices and one of 5. A size of 0
        // makes no call.
        const ULONG slice = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!succeeded(BCryptHashData(context.handle, bytes, slice, 0))) {
            throw std::runtime_error("BCryptHashData failed");
        }
        bytes += slice;
        size -= slice;
    }
}

Digest finish(Context& context) {
    Digest digest{};
    // The length is compared before finishing, so CNG only ever writes a digest that exactly fills
    // the array.
    if (context.digestLength != kDigestSize ||
        !succeeded(BCryptFinishHash(context.handle, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("BCryptFinishHash failed");
    }
    return digest;
}

}  // namespace Sha256Backend
