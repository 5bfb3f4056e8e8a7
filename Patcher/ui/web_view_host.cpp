#include "ui/web_view_host.h"

#include <utility>

WebViewHost::WebViewHost(WebViewHostParts parts) : parts_(std::move(parts)) {}

void WebViewHost::attach(std::unique_ptr<WebView> view, const WindowGeometry::Rect& client, bool maximized,
                         unsigned dpi) {
    view_ = std::move(view);
    if (!view_) return;
    AssetBytesLookup bytes = parts_.assetBytes;
    view_->addResourceFilter(parts_.assetHost,
                             [bytes](std::string_view url) { return answerAssetRequest(url, bytes); });
    layout(client, maximized, dpi);
    view_->setMessageHandler([this](const WideString& text) {
        if (!text.empty() && parts_.dispatch) parts_.dispatch(text);
    });
    view_->setNavigationHandler([this] { navigationCompleted(); });
    view_->navigateToString(parts_.pageText);
}

void WebViewHost::layout(const WindowGeometry::Rect& client, bool maximized, unsigned dpi) {
    if (view_) view_->setBounds(client, WindowGeometry::webViewBounds(client, maximized, dpi));
}

void WebViewHost::SendToPage(const PageMessage& message) {
    pageState_.remember(message);
    if (view_) view_->postMessageAsString(pageJson(message));
}

void WebViewHost::navigationCompleted() {
    if (parts_.optionsMessage) SendToPage(parts_.optionsMessage());
    if (parts_.aboutMessage) SendToPage(parts_.aboutMessage());
    // A reload once the update run has started runs nothing more: the page is
    // given back what it showed (status, progress, versions, play button), and
    // a run still going on carries on from there. A load while a check run
    // holds the gate starts nothing.
    if (updateRunStarted_) {
        for (const PageMessage& message : pageState_.messages())
            if (view_) view_->postMessageAsString(pageJson(message));
        return;
    }
    if (parts_.startUpdate) updateRunStarted_ = parts_.startUpdate();
}
