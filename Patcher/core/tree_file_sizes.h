#pragma once
// The sizes of many regular files of one folder tree, looked up folder by
// folder: a scan in manifest order asks for the files of one folder in a row,
// and each name is then resolved inside that folder alone, not walked from
// the root again (the system's calls in a platform backend).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TreeFileSize {
    bool nameUsable = true;             // false: the name cannot be used on this system
    std::optional<std::uint64_t> size;  // nullopt: no regular file there (links followed)
};

// One per thread: it keeps the last folder asked for open.
class TreeFileSizes {
public:
    explicit TreeFileSizes(std::filesystem::path root);
    ~TreeFileSizes();
    TreeFileSizes(const TreeFileSizes&) = delete;
    TreeFileSizes& operator=(const TreeFileSizes&) = delete;

    // The size of the file at `relativePath` below the root, '/' between its
    // folders (a name the path rule let through: no "..", no empty part).
    TreeFileSize sizeOf(std::string_view relativePath);

    // The platform's open folder: a descriptor, or a path to build names on.
    class Folder;

private:
    std::filesystem::path root_;
    std::string folderName_;  // relative, of the open folder
    std::unique_ptr<Folder> folder_;
};
