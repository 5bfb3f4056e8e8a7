// The path rule against the table of names it shares with the publisher's
// copy of it (tools/publisher/path_rule.py reads the same table), so that the
// publisher never publishes a file the launcher skips.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/mini_json.h"
#include "support/temp_dir.h"
#include "update/paths/path_rule.h"

namespace {

TEST(PathRuleSharedCases, RefusesAndAcceptsWhatThePublisherDoes) {
    const std::string text =
        readFile(std::filesystem::path(PATCHER_SOURCE_DIR) / "tests/publisher/path_rule_cases.json");
    std::size_t position = 0;
    const MiniJson::Value cases = MiniJson::parseValue(text, position);
    const MiniJson::Value* refused = cases.find("refused");
    const MiniJson::Value* accepted = cases.find("accepted");
    ASSERT_TRUE(refused && accepted);
    ASSERT_FALSE(refused->elements().empty());
    for (const MiniJson::Value& name : refused->elements())
        EXPECT_FALSE(passesPathRule(name.stringOr("?"))) << "refused by the publisher: " << name.stringOr("?");
    for (const MiniJson::Value& name : accepted->elements())
        EXPECT_TRUE(passesPathRule(name.stringOr(""))) << "accepted by the publisher: " << name.stringOr("");
}

}  // namespace
