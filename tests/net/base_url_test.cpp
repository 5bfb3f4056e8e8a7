#include <gtest/gtest.h>

#include <string>

#include "net/http_session.h"
#include "support/case_name.h"

namespace {

struct GoodUrl {
    const char* url;
    bool secure;
    const char* host;
    std::uint16_t port;
    const char* pathPrefix;
};

const GoodUrl kGoodUrls[] = {
    {"http://patch.example", false, "patch.example", 80, ""},
    {"https://patch.example", true, "patch.example", 443, ""},
    {"https://patch.example/", true, "patch.example", 443, ""},
    {"HTTPS://Patch.Example:8443/deep/path?x=1#frag", true, "Patch.Example", 8443, "/deep/path"},
    {"http://127.0.0.1:8080", false, "127.0.0.1", 8080, ""},
    {"http://user:secret@patch.example:81/p", false, "patch.example", 81, "/p"},
    {"http://patch.example?query", false, "patch.example", 80, ""},
    {"http://[::1]:8080/", false, "::1", 8080, ""},
    {"https://[2001:db8::5]", true, "2001:db8::5", 443, ""},
    {"http://patch.example:", false, "patch.example", 80, ""},
    {"https://cdn.example/korvale/live", true, "cdn.example", 443, "/korvale/live"},
    {"https://cdn.example/korvale/live/", true, "cdn.example", 443, "/korvale/live"},
    {"https://cdn.example//korvale//live//", true, "cdn.example", 443, "/korvale/live"},
    {"https://cdn.example/my%20game/", true, "cdn.example", 443, "/my game"},
    {"https://cdn.example/live#/elsewhere", true, "cdn.example", 443, "/live"},
};

class BaseUrlAccepted : public ::testing::TestWithParam<GoodUrl> {};

TEST_P(BaseUrlAccepted, GivesSchemeHostAndPort) {
    const GoodUrl& c = GetParam();
    HttpSession session;
    ASSERT_EQ(session.connect(c.url), ConnectFailure::None) << c.url;
    EXPECT_EQ(session.secure(), c.secure);
    EXPECT_EQ(session.host(), c.host);
    EXPECT_EQ(session.port(), c.port);
    EXPECT_EQ(session.pathPrefix(), c.pathPrefix);
}

INSTANTIATE_TEST_SUITE_P(HttpSessionConnect, BaseUrlAccepted, ::testing::ValuesIn(kGoodUrls),
                         [](const auto& p) { return caseName(p.index, p.param.url); });

class BaseUrlRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(BaseUrlRefused, SaysTheUrlIsInvalidAndStaysUnbound) {
    HttpSession session;
    EXPECT_EQ(session.connect(GetParam()), ConnectFailure::InvalidUrl);
    EXPECT_EQ(session.host(), "");
    TransferFailure failure;
    EXPECT_EQ(session.openGet("/patch/version.json", &failure), nullptr);
    EXPECT_EQ(failure.cause, TransferFailure::Cause::Interrupted);
}

INSTANTIATE_TEST_SUITE_P(HttpSessionConnect, BaseUrlRefused,
                         ::testing::Values("", "patch.example", "patch.example:443", "ftp://patch.example",
                                           "file:///etc/passwd", "http:/patch.example", "http://", "http://:80",
                                           "http://user@", "http://patch.example:abc", "http://patch.example:70000",
                                           "http://patch.example:0", "http://patch.example:-1", "http://pa tch.example",
                                           "http://patch.example\r\nHost: other", "http://[::1", "http://[::1]x",
                                           "https://" + std::string(256, 'a'), "http://patch.example/a%2",
                                           "http://patch.example/a%zz/", "http://patch.example/a%0D%0AHost:%20other",
                                           "http://patch.example/a\tb"),
                         [](const auto& p) { return caseName(p.index, p.param); });

TEST(HttpSessionConnect, HostOfMaximalLengthIsKept) {
    HttpSession session;
    const std::string host(255, 'a');
    ASSERT_EQ(session.connect("https://" + host), ConnectFailure::None);
    EXPECT_EQ(session.host(), host);
}

TEST(HttpSessionConnect, CloseForgetsTheHost) {
    HttpSession session;
    ASSERT_EQ(session.connect("http://patch.example/live"), ConnectFailure::None);
    session.close();
    EXPECT_EQ(session.host(), "");
    EXPECT_EQ(session.pathPrefix(), "");
    session.close();  // twice is harmless
}

}  // namespace
