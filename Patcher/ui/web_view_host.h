#pragma once
// The host side of the page: it owns the web view once the platform has made
// one, serves the embedded images, hands page commands to the dispatcher,
// loads the page, and on each completed load sends the game settings; the
// first completed load starts the update run, a later one (a reload) gives the
// page back the state it showed. Everything here runs on the UI thread.

#include <functional>
#include <memory>
#include <string_view>

#include "core/text.h"
#include "ui/asset_table.h"
#include "ui/page_messages.h"
#include "ui/page_state_memory.h"
#include "ui/web_view.h"
#include "ui/window_geometry.h"

struct WebViewHostParts {
    std::string_view pageText;                        // the page, asset host already in it
    std::string_view assetHost;                       // the virtual host of the images
    AssetBytesLookup assetBytes;                      // the program's bytes for a row
    std::function<void(const WideString&)> dispatch;  // the page command dispatcher
    std::function<OptionsPage()> optionsMessage;      // the "options" page message
    std::function<LauncherAbout()> aboutMessage;      // the "about" page message
    // Starts the update run of the first completed load; false when it could
    // not start (a check run holds the gate).
    std::function<bool()> startUpdate;
};

class WebViewHost final : public PageSink {
public:
    explicit WebViewHost(WebViewHostParts parts);

    // The platform's web view is ready: filter, handlers, bounds, then the page.
    // `dpi` is the window's (the default: a host laid out in device-independent
    // pixels).
    void attach(std::unique_ptr<WebView> view, const WindowGeometry::Rect& client, bool maximized,
                unsigned dpi = WindowGeometry::kBaseDpi);

    // The window was resized, maximised or restored, or its DPI changed.
    void layout(const WindowGeometry::Rect& client, bool maximized, unsigned dpi = WindowGeometry::kBaseDpi);

    // Null until attach.
    WebView* view() const { return view_.get(); }

    // Drops the message while there is no web view yet.
    void SendToPage(const PageMessage& message) override;
    void runStarted() override { pageState_.forgetReady(); }

    // The page has (re)loaded.
    void navigationCompleted();

private:
    WebViewHostParts parts_;
    std::unique_ptr<WebView> view_;
    PageStateMemory pageState_;
    bool updateRunStarted_ = false;
};
