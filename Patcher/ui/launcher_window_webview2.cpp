#include "ui/launcher_window_webview2.h"

#include <memory>
#include <optional>
#include <string>

#include "settings/link_opener.h"
#include "ui/embedded_page_parts.h"
#include "ui/launcher_actions.h"
#include "ui/main_window_win32.h"
#include "ui/message_box_win32.h"
#include "ui/page_commands.h"
#include "ui/run_service.h"
#include "ui/web_view_host.h"
#include "ui/web_view_webview2.h"
#include "ui/window_channel_win32.h"
#include "ui/window_controls_win32.h"
#include "ui/window_title.h"

namespace {

// Posted to the window when the web view could not be made; the message box
// is shown from the message loop, never from inside window creation.
constexpr UINT kWebViewFailedMessage = kMainWindowContentMessage;

class Launcher final : public MainWindowContent {
public:
    Launcher(HINSTANCE instance, const PatcherContext& context)
        : context_(context),
          host_(hostParts()),
          window_(instance, host_, context_, this) {}

    void open(int showCommand) { window_.create(showCommand); }

    void created(HWND window) override {
        channel_ = std::make_shared<WindowChannel>(window);
        runs_ = std::make_unique<RunService>(channel_, RunService::productEngine(context_));
        actions_ = std::make_unique<LauncherActions>(context_, *runs_, channel_, desktopLinkOpener(), messageBox_);
        controls_ = std::make_unique<Win32WindowControls>(window);
        dispatcher_ = std::make_unique<PageCommandDispatcher>(*actions_, *controls_, host_, window_.messages());

        WebView2Creation creation;
        creation.window = window;
        creation.userDataFolder = context_.installDir / "WebView2Data";
        creation.background = kMainWindowBackground;
        creation.ready = [this, window](std::unique_ptr<WebView> view) {
            RECT client{};
            GetClientRect(window, &client);
            host_.attach(std::move(view), {client.left, client.top, client.right, client.bottom},
                         IsZoomed(window) != FALSE, window_.dpi());
        };
        creation.failed = [this, window](const WebView2Failure& failure) {
            failure_ = failure;
            PostMessageW(window, kWebViewFailedMessage, 0, 0);
        };
        WebView2Failure loaderFailure{};
        const auto loader =
            loadWebView2Loader(context_.executablePath.parent_path() / L"WebView2Loader.dll", loaderFailure);
        if (!loader) return creation.failed(loaderFailure);
        creation.createEnvironment = *loader;
        createWebView2(std::move(creation));
    }

    void resized(const WindowGeometry::Rect& client, bool maximized) override {
        host_.layout(client, maximized, window_.dpi());
    }
    void visibilityChanged(bool visible) override {
        if (WebView* view = host_.view()) view->setVisible(visible);
    }
    void moved() override {
        if (WebView* view = host_.view()) view->parentMoved();
    }
    void activated() override {
        if (WebView* view = host_.view()) view->takeFocus();
    }

    void contentMessage(UINT message, WPARAM, LPARAM) override {
        if (message != kWebViewFailedMessage || !failure_) return;
        const WebView2Failure failure = *failure_;
        failure_.reset();
        // The window stays, showing its background, and can be closed as usual.
        const WideString text = webView2FailureText(failure);
        const WideString title = windowTitle();
        MessageBoxW(window_.handle(), reinterpret_cast<const wchar_t*>(text.c_str()),
                    reinterpret_cast<const wchar_t*>(title.c_str()), MB_ICONERROR | MB_OK);
    }

private:
    WebViewHostParts hostParts() {
        WebViewHostParts parts = embeddedPageParts();
        parts.dispatch = [this](const WideString& command) {
            if (dispatcher_) dispatcher_->Dispatch(command);
        };
        // The actions exist once the window does, before any load completes.
        parts.optionsMessage = [this] { return actions_->options(); };
        parts.aboutMessage = [this] { return actions_->about(); };
        parts.startUpdate = [this] { return actions_ && actions_->startUpdate(); };
        return parts;
    }

    const PatcherContext context_;
    WebViewHost host_;
    Win32MainWindow window_;
    std::shared_ptr<WindowChannel> channel_;  // shared with the runs
    std::unique_ptr<RunService> runs_;
    Win32ErrorMessageBox messageBox_;
    std::unique_ptr<LauncherActions> actions_;
    std::unique_ptr<Win32WindowControls> controls_;
    std::unique_ptr<PageCommandDispatcher> dispatcher_;
    std::optional<WebView2Failure> failure_;
};

}  // namespace

int runMainWindow(HINSTANCE instance, int showCommand, const PatcherContext& context) {
    // Lives until the process ends: worker threads may still post to its
    // channel while the process goes down.
    auto* launcher = new Launcher(instance, context);
    launcher->open(showCommand);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
