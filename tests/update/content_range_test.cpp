#include "update/download/content_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The rest of a 300000-byte file from byte 100000 on.
constexpr std::uint64_t kOffset = 100'000;
constexpr std::uint64_t kSize = 300'000;

TEST(ContentRange, OnlyTheExactRestOfTheFileContinuesIt) {
    struct Case {
        std::string value;
        bool continues;
    };
    const std::vector<Case> cases = {
        {"bytes 100000-299999/300000", true},
        {"", false},
        {"bytes 0-299999/300000", false},       // the whole file again
        {"bytes 100001-299999/300000", false},  // another start
        {"bytes 100000-299998/300000", false},  // short of the end
        {"bytes 100000-399999/400000", false},  // another file
        {"bytes 100000-299999/*", false},       // size not told
        {"items 100000-299999/300000", false},
        {"Bytes 100000-299999/300000", false},
        {"bytes  100000-299999/300000", false},
        {"bytes +100000-299999/300000", false},
        {"bytes -100000-299999/300000", false},
        {"bytes 100000-299999/300000 ", false},  // trailing bytes
        {"bytes 100000-299999/300000x", false},
        {"bytes 100000-299999", false},
        {"bytes 100000-/300000", false},
        {"bytes 100000 299999/300000", false},
        {"bytes 100000-18446744073709551616/300000", false},  // past 64 bits
        {std::string("bytes 100000-299999/300000\0", 27), false},
    };
    for (const Case& c : cases) EXPECT_EQ(contentRangeContinues(c.value, kOffset, kSize), c.continues) << c.value;
}

TEST(ContentRange, AnEmptyFileHasNoRest) {
    EXPECT_FALSE(contentRangeContinues("bytes 0-18446744073709551615/0", 0, 0));
}

}  // namespace
