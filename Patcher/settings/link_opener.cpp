#include "settings/link_opener.h"

#include <ostream>
#include <string>

#include "core/site_host.h"

namespace {

constexpr std::u16string_view kScheme = u"https://";
constexpr std::size_t kMaxAddressUnits = 2048;

char16_t lowerAscii(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// Browsers read a backslash as a slash and drop tabs and line breaks inside a
// host, so a host with anything else than these could name another site than
// the one compared here.
bool isPlainHostUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.' ||
           unit == u'_';
}

}  // namespace

bool isAcceptedLink(std::u16string_view address) {
    if (address == kWebView2RuntimePage) return true;
    if (address.size() < kScheme.size() || !address.starts_with(kScheme)) return false;
    if (address.size() > kMaxAddressUnits) return false;
    // A NUL would cut the address short on its way to the platform.
    if (address.find_first_of(std::u16string_view(u"\n\r\0", 3)) != std::u16string_view::npos) return false;

    std::u16string_view hostPart = address.substr(kScheme.size());
    hostPart = hostPart.substr(0, hostPart.find_first_of(u"/?#"));
    if (hostPart.find(u'@') != std::u16string_view::npos) return false;
    hostPart = hostPart.substr(0, hostPart.find(u':'));

    std::u16string host;
    host.reserve(hostPart.size());
    for (char16_t unit : hostPart) {
        const char16_t lowered = lowerAscii(unit);
        if (!isPlainHostUnit(lowered)) return false;
        host.push_back(lowered);
    }

    std::u16string site;
    for (const char* c = kSiteHost; *c; ++c) site.push_back(static_cast<char16_t>(*c));
    if (host == site) return true;
    return host.size() > site.size() + 1 && host.ends_with(u"." + site);
}

void openLink(std::u16string_view address, LinkOpener& opener) {
    if (isAcceptedLink(address)) opener.open(address);
}

void StreamLinkOpener::open(std::u16string_view address) { out_ << "open: " << wideToUtf8(address) << std::endl; }

void openFolder(const std::filesystem::path& folder, LinkOpener& opener) {
    if (!folder.empty()) opener.open(pathToWide(folder));
}
