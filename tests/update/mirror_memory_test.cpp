// The mirrors remembered from the last accepted manifest.
#include "update/record/mirror_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What a run finds in the file: only https URLs that can be bound, and
// nothing from a file that is not the launcher's.
TEST(MirrorMemory, OnlyUsableMirrorsOfAWellFormedFileAreRemembered) {
    struct Stored {
        const char* name;
        std::string text;
        std::vector<std::string> mirrors;
    };
    const Stored cases[] = {
        {"two mirrors",
         R"({"mirrors": ["https://a.example/k", "https://b.example"]})",
         {"https://a.example/k", "https://b.example"}},
        {"plain http and other kinds left out",
         R"({"mirrors": ["http://a.example", 3, "https://b.example", "x"]})",
         {"https://b.example"}},
        {"not JSON", R"({"mirrors": ["https://a.example")", {}},
        {"no list", R"({"mirrors": "https://a.example"})", {}},
        {"not an object", R"(["https://a.example"])", {}},
        {"too long", R"({"mirrors": ["https://a.example"], "pad": ")" + std::string(70'000, 'x') + "\"}", {}},
    };
    for (const Stored& c : cases) {
        TempDir dir;
        writeFile(dir / std::string(kMirrorMemoryName), c.text);
        EXPECT_EQ(rememberedMirrors(dir.path()), c.mirrors) << c.name;
    }
}

// Written whole and read back as given; none removes the file.
TEST(MirrorMemory, RememberingReplacesTheListAndNoneRemovesIt) {
    TempDir dir;
    const fs::path file = dir / std::string(kMirrorMemoryName);
    const fs::path log = dir / "patcher_debug.txt";
    EXPECT_TRUE(rememberedMirrors(dir.path()).empty());
    const std::vector<std::string> two = {"https://a.example/live", "https://b.example:8443"};
    ASSERT_TRUE(rememberMirrors(dir.path(), two, log));
    EXPECT_EQ(rememberedMirrors(dir.path()), two);
    ASSERT_TRUE(rememberMirrors(dir.path(), {"https://c.example"}, log));
    EXPECT_EQ(rememberedMirrors(dir.path()), std::vector<std::string>{"https://c.example"});
    EXPECT_FALSE(fs::exists(dir / (std::string(kMirrorMemoryName) + ".tmp")));
    ASSERT_TRUE(rememberMirrors(dir.path(), {}, log));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(rememberMirrors(dir.path(), {}, log));
}

}  // namespace
