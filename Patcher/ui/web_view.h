#pragma once
// The web view that fills the main window, as the host uses it: bounds, one
// filtered virtual host answered from the program's own bytes, the message
// bridge in both directions, the end of a navigation and loading a page from
// text. A backend (WebKitGTK on Linux) implements it; the host logic in
// web_view_host.h only ever talks to this interface.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "ui/asset_table.h"
#include "ui/window_geometry.h"

class WebView {
public:
    // Runs on the UI thread for each request to a filtered host, before the
    // network is asked. nullopt: the host does not answer, the request fails.
    using ResourceHandler = std::function<std::optional<AssetResponse>(std::string_view url)>;
    // Runs on the UI thread for each message the page posts as a string;
    // messages that are not strings never reach it.
    using MessageHandler = std::function<void(const WideString& text)>;
    // Runs on the UI thread each time a load of the page ends, whether it
    // succeeded or not.
    using NavigationHandler = std::function<void()>;

    virtual ~WebView() = default;

    // The part of the window's client area `client` that the view covers.
    virtual void setBounds(const WindowGeometry::Rect& client, const WindowGeometry::Rect& bounds) = 0;

    // Every request for "https://" + host + "/*" goes to `handler`. Must be
    // called before the first navigation.
    virtual void addResourceFilter(std::string_view host, ResourceHandler handler) = 0;

    // The page posts with window.chrome.webview.postMessage(text).
    virtual void setMessageHandler(MessageHandler handler) = 0;
    virtual void setNavigationHandler(NavigationHandler handler) = 0;

    // Loads a page document (UTF-8). A backend may serve it at the filtered
    // host's root address (WebView2 does), so that the page has an address of
    // its own to check navigations and message sources against.
    virtual void navigateToString(std::string_view pageText) = 0;

    // Delivers `text` to the page as the data of a "message" event on
    // window.chrome.webview, as a string.
    virtual void postMessageAsString(const WideString& text) = 0;

    // The window was minimised (false) or shown again (true): a hidden view
    // stops painting.
    virtual void setVisible(bool /*visible*/) {}
    // The window moved on the screen (for views drawn in a process of their own).
    virtual void parentMoved() {}
    // The window was activated: the keyboard goes to the page.
    virtual void takeFocus() {}
};
