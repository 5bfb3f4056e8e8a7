/*
 * Checks how an image address turns into an answer: the name is cut from the URL, matched to a row
 * of the asset table, and that row's bytes come back with a type, status and cache header. The
 * fixture fills a map from Assets::kTable and hands it to answerAssetRequest through a lookup
 * callback, so a test can take bytes away before it asks. Name cutting, header text and the
 * rewriting of an address to another scheme are called directly, without the fixture.
 */
#include "ui/asset_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

// No slash at the end: each path given to answer() brings its own, and an empty path asks for the
// bare host.
constexpr std::string_view kHost = "https://assets.korvale.invalid";

// Stands in for the program's embedded bytes: each resource id maps to a few
// bytes that name it, so an answer tells which resource it carries.
class AssetRequest : public testing::Test {
protected:
    // Row id 201 is held as the three bytes "201". Every row starts with bytes, so a refused
    // request in a test comes from its name or from a change that test made to `held`.
    AssetRequest() {
        for (const AssetRow& row : Assets::kTable) {
            const std::string tag = std::to_string(row.resourceId);
            held[row.resourceId] = std::vector<unsigned char>(tag.begin(), tag.end());
        }
    }

    std::optional<AssetResponse> answer(std::string_view path) {
        return answerAssetRequest(std::string(kHost) + std::string(path), lookup());
    }

    // The span points into `held` and the lambda keeps `this`: an answer's bytes must be used
    // before the entry changes and before the fixture goes. An id without an entry gives the same
    // empty span as an entry without bytes.
    AssetBytesLookup lookup() {
        return [this](const AssetRow& row) -> std::span<const unsigned char> {
            const auto found = held.find(row.resourceId);
            if (found == held.end()) return {};
            return found->second;
        };
    }

    static std::string bodyOf(const AssetResponse& response) {
        return std::string(response.body.begin(), response.body.end());
    }

    std::map<int, std::vector<unsigned char>> held;
};

struct AnsweredCase {
    const char* path;
    int resourceId;
    const char* contentType;
};

class AnsweredRequest : public AssetRequest, public testing::WithParamInterface<AnsweredCase> {};

// Many rows share a content type, so the body is what proves that the right row was chosen.
TEST_P(AnsweredRequest, CarriesTheRowsResourceAndType) {
    const auto response = answer(GetParam().path);
    ASSERT_TRUE(response.has_value()) << GetParam().path;
    EXPECT_EQ(bodyOf(*response), std::to_string(GetParam().resourceId));
    EXPECT_EQ(response->contentType, GetParam().contentType);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reason, "OK");
    EXPECT_EQ(response->cacheControl, "max-age=31536000");
}

// Folders before the name do not count, so /img/logo.png gives 201 too. In
// "/logo.png#frag?not-a-query" the question mark belongs to the fragment, and a lone "?" at the
// end is an empty query.
INSTANTIATE_TEST_SUITE_P(Paths, AnsweredRequest,
                         testing::Values(AnsweredCase{"/logo.png?v=2#x", 201, "image/png"},
                                         AnsweredCase{"/img/logo.png", 201, "image/png"},
                                         AnsweredCase{"/logo.png#frag?not-a-query", 201, "image/png"},
                                         AnsweredCase{"/background.jpg", 200, "image/jpeg"},
                                         AnsweredCase{"/nav-icon-sprite.png", 205, "image/png"},
                                         AnsweredCase{"/led-amber.png?", 208, "image/png"}),
                         [](const auto& p) { return caseName(p.index, p.param.path); });

// Names match whole and by case. "/logo.png/" ends in an empty segment, and "/?logo.png" has
// nothing left before its query.
TEST_F(AssetRequest, UnansweredRequests) {
    for (const char* path : {"/Logo.png", "/", "", "/logo.png/", "/logo.PNG", "/logo.png.bak", "/?logo.png",
                             "/#/logo.png", "/missing.png"}) {
        EXPECT_FALSE(answer(path).has_value()) << path;
    }
    EXPECT_FALSE(answerAssetRequest("", lookup()).has_value());
}

// One id loses its entry and another keeps an empty one; both must count as no bytes rather than
// give a 200 with an empty body. The separator shows that other rows still answer.
TEST_F(AssetRequest, NoBytesHeldMeansNoAnswer) {
    held.erase(202);
    held[203].clear();
    EXPECT_FALSE(answer("/panel.png").has_value());
    EXPECT_FALSE(answer("/pill-play.png").has_value());
    EXPECT_TRUE(answer("/separator.png").has_value());
    // This name is in the table, so only the empty lookup can be the reason for the refusal.
    EXPECT_FALSE(answerAssetRequest("https://assets.korvale.invalid/logo.png", {}).has_value());
}

TEST(AssetHeaderText, IsExactlyTheTwoHeadersWithoutTrailingBreak) {
    const AssetRow* background = findAsset("background.jpg");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(assetHeaderText(*background), "Content-Type: image/jpeg\r\nCache-Control: max-age=31536000");
}

// The query must go before the last slash is sought: in "c.png?x=/d.png" the other order would
// give "d.png".
TEST(AssetNameFromUrl, TakesTheLastSegmentBeforeQueryAndFragment) {
    EXPECT_EQ(assetNameFromUrl("logo.png"), "logo.png");
    EXPECT_EQ(assetNameFromUrl("https://h/a/b/c.png?x=/d.png"), "c.png");
    EXPECT_EQ(assetNameFromUrl("https://h/a/b/"), "");
}

}  // namespace

namespace {

struct RewriteCase {
    const char* url;
    const char* expected;  // null: left alone
};

// Only the scheme changes; path, query and fragment stay as they were. The match needs scheme,
// host and the slash after it, at the start of the address: without that slash a longer host name
// or a port would pass too.
TEST(AssetSchemeAddress, RewritesOnlyTheAssetHost) {
    const RewriteCase cases[] = {
        {"https://assets.korvale.invalid/logo.png", "korvale-asset://assets.korvale.invalid/logo.png"},
        {"https://assets.korvale.invalid/img/a.png?v=2#x", "korvale-asset://assets.korvale.invalid/img/a.png?v=2#x"},
        {"https://assets.korvale.invalid/", "korvale-asset://assets.korvale.invalid/"},
        {"https://assets.korvale.invalid", nullptr},
        {"https://assets.korvale.invalid.evil.example/logo.png", nullptr},
        {"https://assets.korvale.invalid:8443/logo.png", nullptr},
        {"http://assets.korvale.invalid/logo.png", nullptr},
        {"https://korvale.invalid/logo.png", nullptr},
        {"https://x.example/https://assets.korvale.invalid/logo.png", nullptr},
        {"", nullptr},
    };
    for (const RewriteCase& c : cases) {
        const auto address = assetSchemeAddress(c.url, "assets.korvale.invalid", "korvale-asset");
        if (c.expected) {
            ASSERT_TRUE(address.has_value()) << c.url;
            EXPECT_EQ(*address, c.expected);
        } else {
            EXPECT_FALSE(address.has_value()) << c.url;
        }
    }
    EXPECT_FALSE(assetSchemeAddress("https:///logo.png", "", "korvale-asset").has_value());
}

}  // namespace
