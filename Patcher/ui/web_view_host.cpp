#include "ui/web_view_host.h"

#include <utility>

WideString windowStateMessage(bool maximized) {
    return WideString(u"{\"type\":\"window\",\"maximized\":") + (maximized ? u"true" : u"false") + u"}";
}

WebViewHost::WebViewHost(WebViewHostParts parts) : parts_(std::move(parts)) {}

void WebViewHost::attach(std::unique_ptr<WebView> view, const WindowGeometry::Rect& client,
                         bool maximized) {
    view_ = std::move(view);
    if (!view_) return;
    AssetBytesLookup bytes = parts_.assetBytes;
    view_->addResourceFilter(parts_.assetHost, [bytes](std::string_view url) {
        return answerAssetRequest(url, bytes);
    });
    layout(client, maximized);
    view_->setMessageHandler([this](const WideString& text) {
        if (!text.empty() && parts_.dispatch) parts_.dispatch(text);
    });
    view_->setNavigationHandler([this] { navigationCompleted(); });
    view_->navigateToString(parts_.pageText);
}

void WebViewHost::layout(const WindowGeometry::Rect& client, bool maximized) {
    if (view_) view_->setBounds(client, WindowGeometry::webViewBounds(client, maximized));
}

void WebViewHost::SendToPage(const WideString& json) {
    if (view_) view_->postMessageAsString(json);
}

void WebViewHost::navigationCompleted() {
    if (parts_.optionsMessage) SendToPage(parts_.optionsMessage());
    // A reload while the update run or a check run is in progress starts
    // nothing. A reload after the run has ended does start a new run: the
    // reloaded page starts with the play button disabled and only a ready
    // message enables it.
    if (parts_.gate && parts_.updateRun) parts_.gate->tryStart(parts_.updateRun);
}
