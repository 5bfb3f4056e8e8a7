#include "settings/link_opener.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct LinkCase {
    const char* name;
    std::u16string address;
    bool accepted;
};

// The prefix is 24 units long, so 2048 appends 2024 letters. The argument must be at least 24:
// below that the unsigned subtraction wraps round to a huge count.
std::u16string longAddress(std::size_t units) {
    std::u16string address = u"https://korvale.example/";
    address.append(units - address.size(), u'a');
    return address;
}

const LinkCase kLinkCases[] = {
    {"site host with a path", u"https://korvale.example/news/42", true},
    {"site host alone", u"https://korvale.example", true},
    {"port after the host", u"https://korvale.example:8443/a", true},
    {"subdomain", u"https://www.korvale.example/a", true},
    {"deeper subdomain", u"https://a.b.korvale.example", true},
    {"query right after the host", u"https://korvale.example?x=1", true},
    {"fragment right after the host", u"https://korvale.example#top", true},
    {"host in upper case", u"https://KORVALE.Example/A", true},
    {"2048 units", longAddress(2048), true},
    {"at sign in the path only", u"https://korvale.example/a@b", true},
    {"backslash in the path only", u"https://korvale.example/a\\b", true},
    {"the runtime's download page", std::u16string(kWebView2RuntimePage), true},

    {"scheme in upper case", u"HTTPS://korvale.example/", false},
    {"plain http", u"http://korvale.example/", false},
    {"scheme only", u"https://", false},
    {"too short", u"https:/", false},
    {"empty", u"", false},
    {"further domain after the site host", u"https://korvale.example.evil.com/", false},
    {"user information", u"https://user@korvale.example/", false},
    {"user information hiding another host", u"https://korvale.example@evil.com/", false},
    {"letters of the host without a dot", u"https://evilkorvale.example/", false},
    {"a dot and the site host only", u"https://.korvale.example/", false},
    {"other site", u"https://example.org/", false},
    {"the runtime's site, another page", u"https://developer.microsoft.com/", false},
    {"the runtime's page with a query", u"https://developer.microsoft.com/microsoft-edge/webview2/?x=1", false},
    {"the runtime's page over plain http", u"http://developer.microsoft.com/microsoft-edge/webview2/", false},
    {"2049 units", longAddress(2049), false},
    {"line feed after the host", u"https://korvale.example/\nx", false},
    {"carriage return", u"https://korvale.example\r/", false},
    {"backslash ends the host for a browser", u"https://evil.com\\.korvale.example/", false},
    {"tab inside the host", u"https://evil.com\t.korvale.example/", false},
    {"NUL inside the host", std::u16string(u"https://evil.com\0.korvale.example/", 34), false},
    {"non-ASCII host", u"https://\u00e9vil.korvale.example/", false},
    {"percent inside the host", u"https://evil.com%2f.korvale.example/", false},
};

class LinkTests : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTests, AcceptsOnlyHttpsOnTheSiteHost) { EXPECT_EQ(isAcceptedLink(GetParam().address), GetParam().accepted); }

INSTANTIATE_TEST_SUITE_P(Addresses, LinkTests, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& param) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and needs them unique, so two cases must differ in more than
                             // punctuation. The cast matters because isalnum is undefined for a
                             // negative char.
                             for (const char* c = param.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Stores its own copy of each address, as the view is only sure to be valid during the call.
class RecordingOpener : public LinkOpener {
public:
    void open(std::u16string_view address) override { opened.emplace_back(address); }
    std::vector<std::u16string> opened;
};

// The host is compared without regard to case, yet the opener gets the original spelling, port,
// query and fragment.
TEST(OpenLink, HandsAnAcceptedAddressOverUnchangedAndDropsTheOthers) {
    RecordingOpener opener;
    openLink(u"https://WWW.Korvale.example:443/Path?q=1#x", opener);
    openLink(u"https://evil.com/", opener);
    openLink(u"", opener);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], u"https://WWW.Korvale.example:443/Path?q=1#x");
}

TEST(StreamLinkOpener, WritesOneLinePerAddress) {
    std::ostringstream out;
    StreamLinkOpener opener(out);
    openLink(u"https://korvale.example/\u00e9t\u00e9", opener);
    openLink(u"https://evil.com/", opener);
    EXPECT_EQ(out.str(), "open: https://korvale.example/\xc3\xa9t\xc3\xa9\n");
}

}  // namespace
