#pragma once
// The WebKitGTK web view behind the WebView interface.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "ui/web_view.h"

// The custom scheme under which the host serves the asset host's requests,
// which the web-process extension rewrites from https.
inline constexpr std::string_view kAssetScheme = "korvale-asset";

struct WebKitWebViewOptions {
    std::filesystem::path userDataFolder;   // profile and cache of the view
    std::filesystem::path extensionFolder;  // where the web-process extension lives
};

// Chooses software rendering where the GPU path cannot work: when
// WEBKIT_SKIA_ENABLE_CPU_RENDERING is not set by the user and no GPU render
// node (/dev/dri/renderD*) can be opened, sets it and
// WEBKIT_DISABLE_DMABUF_RENDERER to 1. Call before any thread exists, before
// GTK is initialised. Returns true when software rendering is in force.
bool chooseRenderingPath();

class WebKitGtkWebView;

// The view, not yet placed in a container; widget() is what to add.
std::unique_ptr<WebKitGtkWebView> createWebKitWebView(const WebKitWebViewOptions& options);

class WebKitGtkWebView final : public WebView {
public:
    ~WebKitGtkWebView() override;
    GtkWidget* widget() const;

    void setBounds(const WindowGeometry::Rect& client, const WindowGeometry::Rect& bounds) override;
    void addResourceFilter(std::string_view host, ResourceHandler handler) override;
    void setMessageHandler(MessageHandler handler) override;
    void setNavigationHandler(NavigationHandler handler) override;
    void navigateToString(std::string_view pageText) override;
    void postMessageAsString(const WideString& text) override;

    struct State;

private:
    explicit WebKitGtkWebView(std::unique_ptr<State> state);
    friend std::unique_ptr<WebKitGtkWebView> createWebKitWebView(const WebKitWebViewOptions&);
    std::unique_ptr<State> state_;
};
