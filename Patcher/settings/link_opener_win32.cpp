// Opens an accepted address with the user's default handler for it.

#include "settings/link_opener.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

class ShellLinkOpener final : public LinkOpener {
public:
    void open(std::u16string_view address) override {
        const std::wstring text(address.begin(), address.end());
        ShellExecuteW(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

}  // namespace

LinkOpener& desktopLinkOpener() {
    static ShellLinkOpener opener;
    return opener;
}
