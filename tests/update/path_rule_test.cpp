#include "update/path_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(PathRule, RefusesNamesThatLeaveTheInstallDirectory) {
    struct Case { const char* path; bool accepted; };
    const Case cases[] = {
        {"Korvale.exe", true},
        {"Data/model.res", true},
        {"Data\\model.res", true},
        {"a.b.c", true},
        {"", false},
        {"..", false},
        {"../outside.txt", false},
        {"Data/../../outside.txt", false},
        {"Data/..hidden", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"C:\\Windows\\x.dll", false},
        {"c:relative", false},
        {"x:", false},
        {"ab:c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.path;
}

TEST(PathRule, GameFilePathStaysInsideTheInstallDirectory) {
    const std::filesystem::path dir = "/games/korvale";
    EXPECT_EQ(gameFilePath(dir, "Data/a.res"), dir / "Data/a.res");
    EXPECT_FALSE(gameFilePath(dir, "/tmp/a.res").has_value());
    EXPECT_FALSE(gameFilePath(dir, "../a.res").has_value());
}

}  // namespace
