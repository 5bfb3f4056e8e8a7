#pragma once
// A file's bytes as memory: an existing file mapped to be read, or a new file
// of a size fixed in advance mapped to be written. Its pages belong to the
// file, not to the process's anonymous memory, so a file of any size costs
// no more than its mapping. The mapping ends with the object (or close()):
// on Windows a mapped file cannot be replaced or renamed over.

#include <cstdint>
#include <filesystem>

class MappedFile {
public:
    enum class Failure { None, Missing, DiskFull, Other };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The plain file at `path`, read-only; other programs may go on reading it.
    bool openToRead(const std::filesystem::path& path);
    // A new file at `path` (whatever lay at the name removed first, a link
    // replaced, never followed) of exactly `size` bytes, its blocks taken on
    // the disk before it is mapped: a full disk fails here (DiskFull), never
    // at a write through the mapping.
    bool createToWrite(const std::filesystem::path& path, std::uint64_t size);

    // Null for an empty file (nothing is mapped then).
    const unsigned char* data() const { return data_; }
    unsigned char* writableData() const { return writable_ ? data_ : nullptr; }
    std::uint64_t size() const { return size_; }
    // Why the last open or create failed.
    Failure failure() const { return failure_; }

    void close();

private:
    unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
    bool writable_ = false;
    Failure failure_ = Failure::None;
    std::intptr_t file_ = -1;     // the platform's descriptor or handle
    std::intptr_t mapping_ = -1;  // Windows: the section's handle
};
