#include "ui/launcher_window_webview2.h"

#include <memory>
#include <optional>
#include <string>

#include "net/debug_log.h"
#include "settings/link_opener.h"
#include "ui/embedded_page_parts.h"
#include "ui/fallback_view_model.h"
#include "ui/fallback_view_win32.h"
#include "ui/launcher_actions.h"
#include "ui/main_window_win32.h"
#include "ui/message_box_win32.h"
#include "ui/page_commands.h"
#include "ui/page_state_memory.h"
#include "ui/run_service.h"
#include "ui/web_view_host.h"
#include "ui/web_view_webview2.h"
#include "ui/window_channel_win32.h"
#include "ui/window_controls_win32.h"

namespace {

// Posted to the window when the web view could not be made or was lost: the
// fallback view takes over from the message loop, never from inside window
// creation or a web view event.
constexpr UINT kWebViewLostMessage = kMainWindowContentMessage;

WebViewLoss lossOf(const WebView2Failure& failure) {
    WebViewLoss loss;
    switch (failure.step) {
    case WebView2Failure::Step::Loader: loss.step = WebViewLoss::Step::Loader; break;
    case WebView2Failure::Step::Environment: loss.step = WebViewLoss::Step::Environment; break;
    case WebView2Failure::Step::Controller: loss.step = WebViewLoss::Step::Controller; break;
    }
    loss.code = static_cast<std::uint32_t>(failure.code);
    return loss;
}

// The page's command for each button of the fallback view: both views go
// through the same dispatcher, its rules and the same actions.
const char16_t* commandOf(FallbackControl button) {
    switch (button) {
    case kFallbackPlay: return u"{\"action\":\"play\"}";
    case kFallbackRetry: return u"{\"action\":\"retry\"}";
    case kFallbackVerify: return u"{\"action\":\"verify\"}";
    case kFallbackRepair: return u"{\"action\":\"repair\"}";
    case kFallbackQuit: return u"{\"action\":\"windowClose\"}";
    default: return nullptr;
    }
}

// The launcher's page messages go to the web view's host and, once it has
// taken over, to the fallback view; the state the page last showed is kept
// for the fallback view to start from.
class Launcher final : public MainWindowContent, public PageSink {
public:
    Launcher(HINSTANCE instance, const PatcherContext& context)
        : context_(context),
          host_(hostParts()),
          window_(instance, *this, context_, this) {}

    void open(int showCommand) { window_.create(showCommand); }

    // Tab, Enter and Space move between and press the fallback view's buttons.
    bool keyboardMessage(MSG& message) { return fallback_ && IsDialogMessageW(fallback_->panel(), &message) != FALSE; }

    void created(HWND window) override {
        channel_ = std::make_shared<WindowChannel>(window);
        runs_ = std::make_unique<RunService>(channel_, RunService::productEngine(context_));
        actions_ = std::make_unique<LauncherActions>(context_, *runs_, channel_, desktopLinkOpener(), messageBox_);
        controls_ = std::make_unique<Win32WindowControls>(window);
        dispatcher_ = std::make_unique<PageCommandDispatcher>(*actions_, *controls_, *this, window_.messages());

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
        creation.failed = [this](const WebView2Failure& failure) { lose(lossOf(failure)); };
        creation.processFailed = [this] { lose(WebViewLoss{WebViewLoss::Step::Process, 0}); };
        WebView2Failure loaderFailure{};
        const auto loader =
            loadWebView2Loader(context_.executablePath.parent_path() / L"WebView2Loader.dll", loaderFailure);
        if (!loader) return creation.failed(loaderFailure);
        creation.createEnvironment = *loader;
        createWebView2(std::move(creation));
    }

    void resized(const WindowGeometry::Rect& client, bool maximized) override {
        host_.layout(client, maximized, window_.dpi());
        if (fallback_) fallback_->layout(client);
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
        if (message == kWebViewLostMessage && loss_ && !fallback_) fallBack(*loss_);
    }

    void SendToPage(const PageMessage& message) override {
        shown_.remember(message);
        host_.SendToPage(message);
        if (!fallback_) return;
        model_.show(message);
        fallback_->render(model_);
    }

    void runStarted() override {
        shown_.forgetReady();
        host_.runStarted();
        if (!fallback_) return;
        model_.runStarted();
        fallback_->render(model_);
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
        parts.startUpdate = [this] { return updateStarted_ = actions_ && actions_->startUpdate(); };
        return parts;
    }

    void lose(const WebViewLoss& loss) {
        if (loss_) return;
        loss_ = loss;
        PostMessageW(window_.handle(), kWebViewLostMessage, 0, 0);
    }

    // The web view goes (if it ever came) and the fallback view shows what
    // the page last showed; the first update run starts if the page never did.
    void fallBack(const WebViewLoss& loss) {
        appendDebugLog(context_.debugLogPath(), webViewLossLogLine(loss));
        const HWND window = window_.handle();
        RECT client{};
        GetClientRect(window, &client);
        const WindowGeometry::Rect rect{client.left, client.top, client.right, client.bottom};
        host_.attach(nullptr, rect, IsZoomed(window) != FALSE);
        fallback_ = std::make_unique<FallbackViewWin32>(window, webViewLossLine(loss),
                                                        [this](FallbackControl button) { clicked(button); });
        for (const PageMessage& message : shown_.messages()) model_.show(message);
        if (!updateStarted_) {
            updateStarted_ = actions_->startUpdate();
            if (!updateStarted_) model_.show(ReadyFlag{false});
        }
        fallback_->render(model_);
    }

    void clicked(FallbackControl button) {
        if (button == kFallbackRuntimePage) return actions_->openLink(kWebView2RuntimePage);
        if (const char16_t* command = commandOf(button)) dispatcher_->Dispatch(command);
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
    bool updateStarted_ = false;
    PageStateMemory shown_;
    std::optional<WebViewLoss> loss_;
    FallbackViewModel model_;
    std::unique_ptr<FallbackViewWin32> fallback_;
};

}  // namespace

int runMainWindow(HINSTANCE instance, int showCommand, const PatcherContext& context) {
    // Lives until the process ends: worker threads may still post to its
    // channel while the process goes down.
    auto* launcher = new Launcher(instance, context);
    launcher->open(showCommand);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (launcher->keyboardMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
