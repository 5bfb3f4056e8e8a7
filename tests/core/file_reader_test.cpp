// FileReader: whole pieces until the end, nothing from what cannot be read,
// and a reader used again starts afresh.
#include "core/file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder_test_base.h"

namespace fs = std::filesystem;

namespace {

class FileReaderTest : public ScratchFolderTest {
protected:
    FileReaderTest() : ScratchFolderTest("file_reader") {}
};

std::string bytesOfSize(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

// Every piece read from `reader` until it gives none.
std::vector<std::string> pieces(FileReader& reader, std::size_t size) {
    std::vector<std::string> out;
    std::string buffer(size, '\0');
    while (const std::size_t got = reader.read(buffer.data(), size)) out.push_back(buffer.substr(0, got));
    return out;
}

TEST_F(FileReaderTest, GivesFullPiecesAndAShortLastOne) {
    struct Case {
        std::size_t size;
        std::size_t piece;
        std::size_t pieces;
    };
    for (const Case& c : {Case{0, 16, 0}, Case{1, 16, 1}, Case{64, 16, 4}, Case{65, 16, 5}, Case{300000, 65536, 5}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
        const std::string bytes = bytesOfSize(c.size);
        FileReader reader;
        ASSERT_TRUE(reader.open(file("f", bytes)));
        const std::vector<std::string> got = pieces(reader, c.piece);
        ASSERT_EQ(got.size(), c.pieces);
        std::string joined;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i].size(), c.piece) << "piece " << i;
            }
            joined += got[i];
        }
        EXPECT_EQ(joined, bytes);
    }
}

TEST_F(FileReaderTest, WhatCannotBeReadGivesNothing) {
    FileReader reader;
    char buffer[16];
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);  // nothing open
    EXPECT_FALSE(reader.open(dir_ / "missing"));
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    reader.open(dir_);  // a folder opens on some platforms, never reads
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
}

// A reader that came to one file's end reads the next file whole.
TEST_F(FileReaderTest, OpeningAgainStartsTheNextFileFromItsStart) {
    const fs::path b = file("b", bytesOfSize(40));
    FileReader reader;
    ASSERT_TRUE(reader.open(file("a", "short")));
    EXPECT_EQ(pieces(reader, 16), std::vector<std::string>{"short"});
    ASSERT_TRUE(reader.open(b));
    const std::string bytes = bytesOfSize(40);
    EXPECT_EQ(pieces(reader, 16),
              (std::vector<std::string>{bytes.substr(0, 16), bytes.substr(16, 16), bytes.substr(32)}));
    reader.close();
    char buffer[16];
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
}

}  // namespace
