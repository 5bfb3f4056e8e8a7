#pragma once
// The web view host's parts that come from the page and the images built into
// the desktop program; the caller adds the dispatcher, the options message and
// the update run.

#include "ui/embedded_asset_host.h"
#include "ui/embedded_assets.h"
#include "ui/web_view_host.h"

inline WebViewHostParts embeddedPageParts() {
    WebViewHostParts parts;
    parts.pageText = EmbeddedAssets::pageText();
    parts.assetHost = kEmbeddedAssetHost;
    parts.assetBytes = [](const AssetRow& row) { return EmbeddedAssets::image(row.name); };
    return parts;
}
