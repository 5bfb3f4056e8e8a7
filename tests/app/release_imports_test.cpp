// Every library that a program of the release folder imports is a name that
// no manifest entry may take: Windows looks for it beside the program first.
// (What the programs load at run time by name is not in their import tables;
// the table of update/launcher_files.cpp says where those names come from.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/paths/launcher_files.h"

namespace fs = std::filesystem;

namespace {

// The names in the import table of a PE file, read from the file itself;
// nothing when it is not one.
class PeImports {
public:
    static std::optional<std::vector<std::string>> of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        PeImports pe{std::vector<char>(std::istreambuf_iterator<char>(in), {})};
        if (pe.u16(0) != 0x5a4d) return std::nullopt;  // "MZ"
        const std::uint32_t nt = pe.u32(0x3c);
        if (pe.u32(nt) != 0x4550) return std::nullopt;  // "PE\0\0"
        const std::uint32_t optional = nt + 24;
        const bool wide = pe.u16(optional) == 0x20b;  // PE32+
        pe.sections_ = optional + pe.u16(nt + 20);
        pe.sectionCount_ = pe.u16(nt + 6);
        const std::uint32_t directories = optional + (wide ? 112 : 96);

        std::vector<std::string> names;
        // Import descriptors, 20 bytes each, the name's address at 12.
        for (std::uint32_t at = pe.offsetOf(pe.u32(directories + 8)); at != 0 && pe.u32(at + 12) != 0; at += 20)
            names.push_back(pe.text(pe.offsetOf(pe.u32(at + 12))));
        return names;
    }

private:
    explicit PeImports(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t read(std::uint64_t at, int size) const {
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | (at + i < bytes_.size() ? static_cast<unsigned char>(bytes_[at + i]) : 0u);
        return value;
    }
    std::uint32_t u16(std::uint64_t at) const { return static_cast<std::uint32_t>(read(at, 2)); }
    std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(read(at, 4)); }

    // The file offset of an address relative to the image, 0 when no section holds it.
    std::uint32_t offsetOf(std::uint64_t rva) const {
        if (rva == 0) return 0;
        for (std::uint32_t i = 0; i < sectionCount_; ++i) {
            const std::uint32_t section = sections_ + i * 40;
            const std::uint32_t start = u32(section + 12), size = std::max(u32(section + 8), u32(section + 16));
            if (rva >= start && rva < start + size) return static_cast<std::uint32_t>(rva - start + u32(section + 20));
        }
        return 0;
    }

    std::string text(std::uint32_t at) const {
        std::string out;
        while (at != 0 && at < bytes_.size() && bytes_[at] != '\0') out += bytes_[at++];
        return out;
    }

    std::vector<char> bytes_;
    std::uint32_t sections_ = 0;
    std::uint32_t sectionCount_ = 0;
};

TEST(ReleaseImports, EveryImportedLibraryIsALauncherFile) {
    int programs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(PATCHER_BIN_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".exe" && extension != ".dll")) continue;
        const std::optional<std::vector<std::string>> imports = PeImports::of(entry.path());
        if (!imports) continue;
        ++programs;
        EXPECT_FALSE(imports->empty()) << entry.path();  // kernel32 at least: the reader works
        for (const std::string& library : *imports)
            EXPECT_TRUE(isLauncherPath(library)) << entry.path().filename() << " imports " << library;
    }
    if (programs == 0) GTEST_SKIP() << "no Windows program in this build's release folder";
}

}  // namespace
