#pragma once
// The host's only door to the outside world: an address from the page is handed
// to the platform only when it is an https address on the site host or one of
// its subdomains, or exactly the download page of the web view's runtime.

#include <filesystem>
#include <iosfwd>
#include <string_view>

#include "core/text.h"

// Hands an accepted address to whatever opens it. Called on the UI thread.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(std::u16string_view address) = 0;
};

// The desktop's default handler for the address (a platform backend).
LinkOpener& desktopLinkOpener();

// Opens nothing: writes "open: " + address (UTF-8) as one line, for the headless host.
class StreamLinkOpener : public LinkOpener {
public:
    explicit StreamLinkOpener(std::ostream& out) : out_(out) {}
    void open(std::u16string_view address) override;

private:
    std::ostream& out_;
};

// Where the launcher without a web view sends the player for the runtime; the
// one address off the site that is accepted, and only as written here.
inline constexpr std::u16string_view kWebView2RuntimePage = u"https://developer.microsoft.com/microsoft-edge/webview2/";

// Whether the link tests accept `address` (UTF-16, as the page sent it).
bool isAcceptedLink(std::u16string_view address);

// The "openUrl" command: passes `address` to `opener` when accepted; a refused
// address is dropped silently.
void openLink(std::u16string_view address, LinkOpener& opener);

// The "openInstallFolder" command: the install folder the host holds, never a
// path from the page, handed to `opener` (the desktop opens a folder in its
// file manager as it opens an address in the browser).
void openFolder(const std::filesystem::path& folder, LinkOpener& opener);
