#pragma once
// The WebView2 web view behind the WebView interface, and the chain that makes
// it: the loader's environment, then the controller in the main window, then
// its web view. Every call and every callback runs on the UI thread, a
// single-threaded COM apartment.

#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/text.h"
#include "ui/web_view.h"

// CreateCoreWebView2EnvironmentWithOptions, as WebView2Loader.dll exports it.
using CreateWebView2Environment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Where the chain stopped, and the platform's code.
struct WebView2Failure {
    enum class Step { Loader, Environment, Controller };
    Step step;
    HRESULT code;
};

// Loads the loader library at `path` (kept loaded for the process) and finds
// its entry point; on failure, says why in `failure`.
std::optional<CreateWebView2Environment> loadWebView2Loader(const std::filesystem::path& path,
                                                            WebView2Failure& failure);

struct WebView2Creation {
    HWND window = nullptr;                 // the parent of the controller
    std::filesystem::path userDataFolder;  // profile and cache of the view
    CreateWebView2Environment createEnvironment = nullptr;
    COLORREF background = RGB(0, 0, 0);  // shown until the page paints
    // Exactly one of the two runs, on the UI thread, possibly before
    // createWebView2 returns.
    std::function<void(std::unique_ptr<WebView>)> ready;
    std::function<void(const WebView2Failure&)> failed;
    // After ready: the view's browser or page process has ended, and the view
    // with it. Runs inside the platform's event: do the work after it returns.
    std::function<void()> processFailed;
};

// Whether a key pressed with these modifiers is one of the browser's own
// commands (reload, find, print, page source, developer tools), which the
// launcher's page does not offer. `key` is a virtual-key code.
bool isBrowserAcceleratorKey(unsigned key, bool control, bool shift, bool alt);

// Starts the chain. The view comes with its context menus, developer tools,
// status bar, browser keys and zoom turned off, its default background set, and
// kept to the page, which it serves at the filtered host's root address
// ("https://" + host + "/"): other navigations (about:, data:, other hosts,
// other addresses of that host) are cancelled, no new window opens, and only
// messages whose source is exactly that address are taken. The page's
// messages reach the message handler from the message loop, after WebView2's
// own handler has returned.
void createWebView2(WebView2Creation creation);
