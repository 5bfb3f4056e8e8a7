#pragma once
// Read access to a zip archive on disk, as the bundle extraction needs it:
// the entry list, entry names, and one entry written to a file with its size
// and CRC-32 checked. Only stored and deflated entries without encryption are
// read. One object is used by one thread at a time; open one per thread to
// read an archive in parallel.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class ZipArchive {
public:
    // Stored names longer than this are cut here; a NUL byte ends a name earlier.
    static constexpr std::size_t kMaxNameBytes = 1023;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False when the file cannot be read as a zip archive (the object stays closed).
    bool open(const std::filesystem::path& archive);
    void close();
    bool isOpen() const;

    std::uint64_t entryCount() const;
    // A name ending in "/" or the DOS directory attribute.
    bool isDirectory(std::uint64_t index) const;
    // The entry's name as UTF-8, as the zip format says: the stored bytes when
    // the entry has the UTF-8 flag (general purpose bit 11) or an Info-ZIP
    // Unicode Path field for this name, else the stored bytes read as code
    // page 437. At most kMaxNameBytes stored bytes, up to the first NUL.
    std::string entryName(std::uint64_t index) const;

    enum class Write { Written, TooLarge, Failed };
    static constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

    // Creates `destination` as a new file (a link at that name is replaced,
    // never followed) and writes the entry's content into it; the written
    // length must equal the entry's uncompressed size and the content its
    // CRC-32. The file then gets the entry's modification time, and `sha256`
    // (when given) the digest text of the content, computed as it is written.
    // TooLarge, before a byte is inflated, when the entry says it is larger
    // than `sizeLimit`; Failed on any other failure (read, write, size, CRC,
    // encryption, a method other than stored or deflated). What was written
    // stays in the file.
    Write extractToFile(std::uint64_t index, const std::filesystem::path& destination,
                        std::uint64_t sizeLimit = kNoSizeLimit, std::string* sha256 = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
