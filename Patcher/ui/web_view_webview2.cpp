#include "ui/web_view_webview2.h"

#include <shlwapi.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui/com_handler_win32.h"

namespace {

using EnvironmentCompleted =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ResourceRequested =
    ComHandler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived =
    ComHandler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
               ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    ComHandler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    ComHandler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = ComHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                                 ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NavigationCompleted =
    ComHandler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using AcceleratorKeyPressed =
    ComHandler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
               ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>;

// Works because wchar_t on Windows has 16 bits, like char16_t. The pointer lasts as long as the
// string it comes from, so a temporary may be used inside one call but not kept.
const wchar_t* wide(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Copies a string the platform handed over and frees the platform's copy.
WideString takePlatformString(LPWSTR text) {
    if (!text) return {};
    WideString copy(reinterpret_cast<const char16_t*>(text));
    CoTaskMemFree(text);
    return copy;
}

// Registers `handler` through an add_* method and gives up our reference to it.
template <class Handler, class Register>
void registerHandler(Handler* handler, Register&& add) {
    // The token would be needed only to remove a handler, and none is removed here: they stay for
    // the life of the view.
    EventRegistrationToken token{};
    add(handler, &token);
    handler->Release();
}

// The page's messages, run from the message loop once the platform's handler
// has returned: a command may run a modal loop (the window's move loop, a
// message box), which WebView2 does not allow inside its event handlers.
// One message at a time, in order, even when a command pumps messages.
class PageInbox final : public std::enable_shared_from_this<PageInbox> {
public:
    explicit PageInbox(WebView::MessageHandler handler) : handler_(std::move(handler)) {
        static const ATOM registered = [] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &PageInbox::procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kClass;
            return RegisterClassW(&windowClass);
        }();
        (void)registered;
        window_ =
            CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PageInbox() { close(); }
    PageInbox(const PageInbox&) = delete;
    PageInbox& operator=(const PageInbox&) = delete;

    void receive(WideString message) {
        if (!window_) return;
        waiting_.push_back(std::move(message));
        PostMessageW(window_, kDeliver, 0, 0);
    }

    // The view is gone: what is still waiting is dropped.
    void close() {
        if (!window_) return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
        waiting_.clear();
    }

private:
    static constexpr wchar_t kClass[] = L"KorvaleMMOPatcherPageInbox";
    static constexpr UINT kDeliver = WM_APP + 1;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* inbox = reinterpret_cast<PageInbox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != kDeliver || !inbox) return DefWindowProcW(window, message, wParam, lParam);
        inbox->shared_from_this()->deliver();
        return 0;
    }

    void deliver() {
        // A command that pumps messages finds the next one waiting here; it
        // runs once that command has returned.
        if (delivering_) return;
        delivering_ = true;
        while (!waiting_.empty()) {
            const WideString message = std::move(waiting_.front());
            waiting_.pop_front();
            if (handler_) handler_(message);
        }
        delivering_ = false;
    }

    WebView::MessageHandler handler_;
    HWND window_ = nullptr;
    std::deque<WideString> waiting_;
    bool delivering_ = false;
};

// The page and the one address it is served at, the asset host's root
// ("https://assets.korvale.invalid/"): the only address the view shows and the
// only source whose messages are taken. Empty until the host is known: the
// view shows nothing and takes no message until then.
struct PageSource {
    WideString address;
    std::string text;  // UTF-8
};

bool isPageAddress(const WideString& address, const PageSource& page) {
    return !page.address.empty() && address == page.address;
}

constexpr std::string_view kPageHeaders = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store";

class WebView2View final : public WebView {
public:
    WebView2View(ComRef<ICoreWebView2Environment> environment, ComRef<ICoreWebView2Controller> controller,
                 ComRef<ICoreWebView2> view, std::shared_ptr<PageSource> page)
        : environment_(std::move(environment)),
          controller_(std::move(controller)),
          view_(std::move(view)),
          page_(std::move(page)) {}

    ~WebView2View() override {
        if (inbox_) inbox_->close();
        if (controller_) controller_->Close();
    }

    void setBounds(const WindowGeometry::Rect& /*client*/, const WindowGeometry::Rect& bounds) override {
        // put_Bounds counts from the parent window's client area, so the rectangle goes in
        // unchanged and client is not needed.
        controller_->put_Bounds(RECT{bounds.left, bounds.top, bounds.right, bounds.bottom});
    }

    void addResourceFilter(std::string_view host, ResourceHandler handler) override {
        const std::string prefix = "https://" + std::string(host) + "/";
        page_->address = utf8ToWide(prefix);
        const WideString filter = utf8ToWide(prefix + "*");
        view_->AddWebResourceRequestedFilter(wide(filter), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        ComRef<ICoreWebView2Environment> environment = environment_;
        auto* requested =
            ResourceRequested::make([environment, prefix, page = page_, handler = std::move(handler)](
                                        ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                answerRequest(environment.get(), prefix, *page, handler, args);
                return S_OK;  // the platform is never told of our own failures
            });
        registerHandler(requested, [this](auto* h, auto* token) { view_->add_WebResourceRequested(h, token); });
    }

    void setMessageHandler(MessageHandler handler) override {
        if (inbox_) inbox_->close();
        inbox_ = std::make_shared<PageInbox>(std::move(handler));
        auto* received = MessageReceived::make(
            [inbox = inbox_, page = page_](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (!args) return S_OK;
                // Only the launcher's page gives commands, whatever else got into the view.
                LPWSTR source = nullptr;
                if (FAILED(args->get_Source(&source)) || !source || !isPageAddress(takePlatformString(source), *page))
                    return S_OK;
                LPWSTR text = nullptr;
                // Messages that are not strings fail here and are ignored.
                if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
                inbox->receive(takePlatformString(text));
                return S_OK;
            });
        registerHandler(received, [this](auto* h, auto* token) { view_->add_WebMessageReceived(h, token); });
    }

    void setNavigationHandler(NavigationHandler handler) override {
        auto* completed = NavigationCompleted::make(
            [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                // Called after a failed load too, since the event's arguments are not read.
                if (handler) handler();
                return S_OK;
            });
        registerHandler(completed, [this](auto* h, auto* token) { view_->add_NavigationCompleted(h, token); });
    }

    // Served from the asset host's root, so that the page has an address of its
    // own to check navigations and messages against.
    void navigateToString(std::string_view pageText) override {
        page_->text = std::string(pageText);
        if (!page_->address.empty()) view_->Navigate(wide(page_->address));
    }

    void postMessageAsString(const WideString& text) override { view_->PostWebMessageAsString(wide(text)); }

    void setVisible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }

    void parentMoved() override { controller_->NotifyParentWindowPositionChanged(); }

    void takeFocus() override { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

private:
    static void answerRequest(ICoreWebView2Environment* environment, const std::string& prefix, const PageSource& page,
                              const ResourceHandler& handler, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (!args || !environment || !handler) return;
        ComRef<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.out())) || !request) return;
        LPWSTR uri = nullptr;
        if (FAILED(request->get_Uri(&uri)) || !uri) return;
        const std::string address = wideToUtf8(takePlatformString(uri));
        // Only the filtered host is ever answered, whatever else reaches here.
        if (!address.starts_with(prefix)) return;
        const std::optional<AssetResponse> answer = address == prefix ? pageAnswer(page) : handler(address);
        if (!answer) return;
        ComRef<IStream> stream =
            ComRef<IStream>::adopt(SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size())));
        if (!stream) return;
        const WideString reason = utf8ToWide(answer->reason);
        const WideString headers = utf8ToWide(answer->headerText);
        ComRef<ICoreWebView2WebResourceResponse> response;
        if (FAILED(environment->CreateWebResourceResponse(stream.get(), answer->status, wide(reason), wide(headers),
                                                          response.out())) ||
            !response) {
            return;
        }
        args->put_Response(response.get());
    }

    // The page itself, never kept in the view's cache: a new launcher brings its own.
    static std::optional<AssetResponse> pageAnswer(const PageSource& page) {
        if (page.text.empty()) return std::nullopt;
        AssetResponse answer;
        answer.headerText = std::string(kPageHeaders);
        answer.body = {reinterpret_cast<const unsigned char*>(page.text.data()), page.text.size()};
        return answer;
    }

    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    std::shared_ptr<PageSource> page_;
    std::shared_ptr<PageInbox> inbox_;
};

// The launcher is an application, not a browser: no context menus, no
// developer tools, no status bar, no browser keys (reload, find, print,
// developer tools), no zoom, and the page's own background behind it from the
// first frame. Runtimes without ICoreWebView2Settings3 cannot turn the keys
// off: they are swallowed as they are pressed; those without
// ICoreWebView2Settings5 have pinch zoom under the zoom control's setting.
void settleView(ICoreWebView2Controller* controller, ICoreWebView2* view, COLORREF background) {
    ComRef<ICoreWebView2Controller> held = ComRef<ICoreWebView2Controller>::share(controller);
    ComRef<ICoreWebView2Settings> settings;
    bool keysOff = false;
    if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
            keysOff = SUCCEEDED(keys->put_AreBrowserAcceleratorKeysEnabled(FALSE));
        }
        if (auto pinch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
            pinch->put_IsPinchZoomEnabled(FALSE);
        }
    }
    if (!keysOff) {
        auto* pressed = AcceleratorKeyPressed::make(
            [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                COREWEBVIEW2_KEY_EVENT_KIND kind{};
                UINT key = 0;
                if (!args || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
                if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                    return S_OK;
                const auto down = [](int modifier) { return (GetKeyState(modifier) & 0x8000) != 0; };
                if (isBrowserAcceleratorKey(key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU)))
                    args->put_Handled(TRUE);
                return S_OK;
            });
        registerHandler(pressed, [&held](auto* h, auto* token) { held->add_AcceleratorKeyPressed(h, token); });
    }
    if (auto colours = held.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        colours->put_DefaultBackgroundColor(
            COREWEBVIEW2_COLOR{255, GetRValue(background), GetGValue(background), GetBValue(background)});
    }
}

// The view shows the launcher's page at its own address and nothing else: a
// link, a file or address dropped onto the view, or a page sent to about:blank
// or a data: address would put foreign content in front of the message bridge
// and its commands. Such navigations are cancelled and no new window opens;
// the page opens its links through its own command.
void keepToOwnPage(ICoreWebView2* view, std::shared_ptr<const PageSource> page) {
    auto* starting = NavigationStarting::make([page](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (!args) return S_OK;
        LPWSTR uri = nullptr;
        const bool known = SUCCEEDED(args->get_Uri(&uri)) && uri;
        if (!known || !isPageAddress(takePlatformString(uri), *page)) args->put_Cancel(TRUE);
        return S_OK;
    });
    registerHandler(starting, [view](auto* h, auto* token) { view->add_NavigationStarting(h, token); });
    auto* newWindow = NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (args) args->put_Handled(TRUE);
        return S_OK;
    });
    registerHandler(newWindow, [view](auto* h, auto* token) { view->add_NewWindowRequested(h, token); });
}

// The chain's state, shared by its completion handlers; one outcome only.
struct Chain {
    WebView2Creation creation;
    ComRef<ICoreWebView2Environment> environment;
    // Set before a callback is called, so a callback that leads back here cannot produce a second
    // outcome. It also absorbs a start call that returns an error after its handler has already
    // reported one.
    bool finished = false;

    void fail(WebView2Failure::Step step, HRESULT code) {
        if (finished) return;
        finished = true;
        if (creation.failed) creation.failed(WebView2Failure{step, code});
    }
    void succeed(std::unique_ptr<WebView> view) {
        // A view arriving too late is destroyed on return, and its destructor closes the
        // controller.
        if (finished) return;
        finished = true;
        if (creation.ready) creation.ready(std::move(view));
    }
};

HRESULT controllerReady(const std::shared_ptr<Chain>& chain, HRESULT code, ICoreWebView2Controller* created) {
    if (FAILED(code) || !created) {
        chain->fail(WebView2Failure::Step::Controller, FAILED(code) ? code : E_POINTER);
        return S_OK;
    }
    ComRef<ICoreWebView2Controller> controller = ComRef<ICoreWebView2Controller>::share(created);
    ComRef<ICoreWebView2> view;
    const HRESULT viewCode = controller->get_CoreWebView2(view.out());
    if (FAILED(viewCode) || !view) {
        chain->fail(WebView2Failure::Step::Controller, FAILED(viewCode) ? viewCode : E_POINTER);
        return S_OK;
    }
    settleView(controller.get(), view.get(), chain->creation.background);
    auto page = std::make_shared<PageSource>();
    keepToOwnPage(view.get(), page);
    if (chain->creation.processFailed) {
        auto* failed = ProcessFailed::make(
            [lost = chain->creation.processFailed](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                if (args) args->get_ProcessFailedKind(&kind);
                // A page that is only slow, or a frame's process, leaves the view usable.
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                    lost();
                return S_OK;
            });
        registerHandler(failed, [&view](auto* h, auto* token) { view->add_ProcessFailed(h, token); });
    }
    chain->succeed(
        std::make_unique<WebView2View>(chain->environment, std::move(controller), std::move(view), std::move(page)));
    return S_OK;
}

HRESULT environmentReady(const std::shared_ptr<Chain>& chain, HRESULT code, ICoreWebView2Environment* created) {
    if (FAILED(code) || !created) {
        chain->fail(WebView2Failure::Step::Environment, FAILED(code) ? code : E_POINTER);
        return S_OK;
    }
    chain->environment = ComRef<ICoreWebView2Environment>::share(created);
    auto* completed = ControllerCompleted::make([chain](HRESULT result, ICoreWebView2Controller* controller) {
        return controllerReady(chain, result, controller);
    });
    const HRESULT started = created->CreateCoreWebView2Controller(chain->creation.window, completed);
    completed->Release();
    if (FAILED(started)) chain->fail(WebView2Failure::Step::Controller, started);
    return S_OK;
}

}  // namespace

bool isBrowserAcceleratorKey(unsigned key, bool control, bool shift, bool alt) {
    switch (key) {
    case VK_F5:   // reload, with or without Ctrl or Shift
    case VK_F3:   // find next or previous
    case VK_F12:  // developer tools
    case VK_BROWSER_REFRESH:
    case VK_BROWSER_SEARCH: return true;
    default: break;
    }
    // Ctrl+Alt is AltGr on many keyboards, which types characters.
    if (!control || alt) return false;
    switch (key) {
    case 'R':                // reload
    case 'F':                // find
    case 'G':                // find next (Shift: previous)
    case 'P':                // print (Shift: the system's dialog)
    case 'U': return true;   // page source
    case 'I':                // developer tools
    case 'J':                // their console
    case 'C': return shift;  // their element picker; Ctrl+C alone copies
    default: return false;
    }
}

std::optional<CreateWebView2Environment> loadWebView2Loader(const std::filesystem::path& path,
                                                            WebView2Failure& failure) {
    HMODULE loader = LoadLibraryW(path.wstring().c_str());
    if (!loader) {
        failure = {WebView2Failure::Step::Loader, HRESULT_FROM_WIN32(GetLastError())};
        return std::nullopt;
    }
    FARPROC entry = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (!entry) {
        // The error is read before FreeLibrary, which could overwrite it.
        failure = {WebView2Failure::Step::Loader, HRESULT_FROM_WIN32(GetLastError())};
        FreeLibrary(loader);
        return std::nullopt;
    }
    // The module is left loaded on success, because the returned pointer leads into its code.
    return reinterpret_cast<CreateWebView2Environment>(reinterpret_cast<void (*)()>(entry));
}

void createWebView2(WebView2Creation creation) {
    auto chain = std::make_shared<Chain>();
    chain->creation = std::move(creation);
    if (!chain->creation.createEnvironment) {
        chain->fail(WebView2Failure::Step::Loader, E_POINTER);
        return;
    }
    auto* completed = EnvironmentCompleted::make([chain](HRESULT result, ICoreWebView2Environment* environment) {
        return environmentReady(chain, result, environment);
    });
    const std::wstring folder = chain->creation.userDataFolder.wstring();
    const HRESULT started = chain->creation.createEnvironment(nullptr, folder.c_str(), nullptr, completed);
    completed->Release();
    if (FAILED(started)) chain->fail(WebView2Failure::Step::Environment, started);
}
