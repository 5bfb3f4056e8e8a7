#pragma once
// SHA-256 of files and byte streams, as 64 lower-case hexadecimal characters.
// A hasher belongs to one thread; several hashes may run on it at once and
// finish in any order.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

// The 64 lower-case hexadecimal characters of a digest.
std::string sha256DigestText(const std::array<unsigned char, 32>& digest);

class Sha256Hasher {
public:
    // Opens the platform's provider; throws std::runtime_error
    // ("BCryptOpenAlgorithmProvider failed") when it cannot.
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    struct RunningHash;  // backend state of one hash
    using HashHandle = RunningHash*;

    // Starts a hash; feed it with hashData and end it with finishHex.
    HashHandle beginHash();
    // Adds bytes in stream order; an empty chunk is skipped.
    void hashData(HashHandle hash, const void* data, std::size_t size);
    // Ends the hash and returns its digest text; the handle is gone afterwards.
    std::string finishHex(HashHandle hash);

    // Digest text of a file's bytes, read in 1 MiB blocks. A file that cannot be
    // opened hashes as empty input.
    std::string hashFile(const std::filesystem::path& path);

private:
    struct Provider;
    std::unique_ptr<Provider> provider_;
};
