/*
 * Answers asset requests from a fixed table: the URL is cut to a bare name, the name finds a row,
 * and the caller's lookup supplies that row's bytes. A miss at any step gives no response.
 * Separately, an https address on a given host can be rewritten to another scheme.
 */
#include "ui/asset_table.h"

std::string_view assetNameFromUrl(std::string_view url) {
    // Cut before looking for the last slash, as a query may hold one: "a/app.js?x=b/c" must give
    // "app.js", not "c".
    const std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

const AssetRow* findAsset(std::string_view name) {
    for (const AssetRow& row : Assets::kTable) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

std::string assetHeaderText(const AssetRow& row) {
    std::string text = "Content-Type: ";
    text += row.contentType;
    text += "\r\nCache-Control: ";
    text += Assets::kCacheControl;
    return text;
}

std::optional<AssetResponse> answerAssetRequest(std::string_view url, const AssetBytesLookup& bytes) {
    if (url.empty() || !bytes) return std::nullopt;
    const AssetRow* row = findAsset(assetNameFromUrl(url));
    if (!row) return std::nullopt;
    const std::span<const unsigned char> body = bytes(*row);
    if (body.empty()) return std::nullopt;
    AssetResponse response;
    response.contentType = row->contentType;
    response.headerText = assetHeaderText(*row);
    response.body = body;
    return response;
}

std::optional<std::string> assetSchemeAddress(std::string_view url, std::string_view host, std::string_view scheme) {
    constexpr std::string_view kHttps = "https://";
    if (host.empty() || !url.starts_with(kHttps)) return std::nullopt;
    const std::string_view rest = url.substr(kHttps.size());
    // The slash check keeps a longer host from matching by prefix: with host "ui", "ui2/a.js" is
    // refused.
    if (!rest.starts_with(host) || rest.size() == host.size() || rest[host.size()] != '/') {
        return std::nullopt;
    }
    std::string address(scheme);
    address += "://";
    address += rest;
    return address;
}
