#pragma once
// A file's bytes from its start, read straight into the caller's buffer: no
// stream buffer, locale or process-wide stream list per file, which is most of
// the cost of opening a small file for hashing. One reader belongs to one
// thread; it may open one file after the other.

#include <cstddef>
#include <cstdint>
#include <filesystem>

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens `path` for reading, closing the file open before; false when it
    // cannot be opened.
    bool open(const std::filesystem::path& path);
    // Fills `buffer` with the next `size` bytes, fewer only at the end of the
    // file or at a read error (after which it gives no more); 0 when no file
    // is open.
    std::size_t read(void* buffer, std::size_t size);
    void close();

private:
    std::intptr_t handle_ = -1;  // the platform's descriptor or handle
    bool ended_ = false;
};
