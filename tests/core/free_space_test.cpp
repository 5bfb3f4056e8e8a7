// The platform's answer about the room on a disk.
#include "core/free_space.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FreeDiskSpace, AFolderHasAnAnswerAMissingOneNone) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const auto free = freeDiskSpace(dir);
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(freeDiskSpace(dir / "patcher-no-such-folder" / "deeper").has_value());
}

}  // namespace
