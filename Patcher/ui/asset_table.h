#pragma once
// The nine images of the launcher page, served under the asset host from bytes
// held in the program. The web view backend hands each intercepted request's
// address here and sends back whatever answer comes out.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct AssetRow {
    std::string_view name;
    int resourceId;
    std::string_view contentType;
};

struct Assets {
    static constexpr AssetRow kTable[] = {
        {"background.jpg", 200, "image/jpeg"}, {"logo.png", 201, "image/png"},
        {"panel.png", 202, "image/png"},       {"pill-play.png", 203, "image/png"},
        {"separator.png", 204, "image/png"},   {"nav-icon-sprite.png", 205, "image/png"},
        {"led-green.png", 206, "image/png"},   {"led-red.png", 207, "image/png"},
        {"led-amber.png", 208, "image/png"},
    };
    // One year: the web view may keep the images in its cache.
    static constexpr std::string_view kCacheControl = "max-age=31536000";
    static constexpr int kStatus = 200;
    static constexpr std::string_view kReason = "OK";
};

// The asset name of a request address: the address cut at the first "?" or
// "#", then the text after its last "/" (all of it when there is none). Only
// the last segment counts, so /img/logo.png names logo.png.
std::string_view assetNameFromUrl(std::string_view url);

// The row whose name is exactly `name` (case-sensitive); null when none.
const AssetRow* findAsset(std::string_view name);

// "Content-Type: <type>\r\nCache-Control: max-age=31536000", no trailing line break.
std::string assetHeaderText(const AssetRow& row);

struct AssetResponse {
    int status = Assets::kStatus;
    std::string_view reason = Assets::kReason;
    std::string_view contentType;
    std::string_view cacheControl = Assets::kCacheControl;
    std::string headerText;
    std::span<const unsigned char> body;  // points into the program's own bytes
};

// The bytes held in the program for one row; empty when there are none.
using AssetBytesLookup = std::function<std::span<const unsigned char>(const AssetRow& row)>;

// The answer for one request to the asset host, or nullopt when the host does
// not answer: an empty address, a name outside the table, or no bytes held.
std::optional<AssetResponse> answerAssetRequest(std::string_view url, const AssetBytesLookup& bytes);

// Web views that refuse handlers for https reach the asset host through a
// scheme of their own: "https://" + host + "/rest" becomes scheme + "://" +
// host + "/rest". Any other address (another host, another scheme, a host that
// merely starts with `host`) gives nullopt and is left alone.
std::optional<std::string> assetSchemeAddress(std::string_view url, std::string_view host, std::string_view scheme);
