/*
 * Stands in for the browser side of the backend, one step at a time. Environment holds the
 * creation handler until the test invokes it with a Controller, the Controller hands out the View,
 * and the View hands out its settings and keeps the event handlers. A test then invokes a kept
 * handler with one of the argument objects and reads back from that object what the handler set.
 * Environment, Controller and View append to a log they hold by reference, so the order of calls
 * across them can be compared, and that log must outlive them. Sub-objects handed out are plain
 * members, valid as long as their owner lives.
 */
#pragma once
// In-process fakes of the WebView2 objects for the backend's tests: an
// environment, a controller and a web view that record what is called on them
// in one shared log and keep the handlers, so a test raises the events and
// completes the creations itself. Their bases come from the SDK's header
// (webview2_unimplemented.h), so the calls go through the real vtables.

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text.h"
#include "webview2_unimplemented.h"

namespace WebView2Fakes {

// A null pointer turns into the text "(null)", so the log tells a missing string from an empty
// one. The cast relies on wchar_t being a 16-bit UTF-16 unit, which holds on Windows.
inline std::string narrow(LPCWSTR text) {
    return text ? wideToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text))) : std::string("(null)");
}

// A copy the caller frees with CoTaskMemFree, as the platform hands out.
inline LPWSTR platformString(const std::string& text) {
    const WideString wide = utf8ToWide(text);
    // One unit more than the text leaves room for the terminator: "ab" takes 3 units, 6 bytes.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    for (size_t i = 0; i < wide.size(); ++i) copy[i] = static_cast<wchar_t>(wide[i]);
    copy[wide.size()] = L'\0';
    return copy;
}

// Keeps a handler the way the platform does: with a reference of its own.
template <class T>
class Held {
public:
    Held() = default;
    // A copied holder would release the same reference a second time, so copying is ruled out.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    // The new reference is taken before the old one is dropped. If the same object is kept again
    // and this holder has its last reference, the other order would destroy it in between. Passing
    // null just empties the holder.
    void keep(T* object) {
        if (object) object->AddRef();
        reset();
        object_ = object;
    }
    // Clearing the pointer after the release makes a second reset, or the destructor after a
    // reset, do nothing.
    void reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }
    // Borrowed: no reference is added, so the pointer is good until the next keep or reset unless
    // the caller takes its own.
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Settings that record the four switches every runtime has, over `Base`: the
// first settings interface or a later one.
template <class Base>
class RecordedSettings : public Base {
public:
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        contextMenus = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        devTools = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        statusBar = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        zoom = value;
        return S_OK;
    }
    // The switches start at TRUE, so a FALSE shows that the backend turned one off. A call that
    // passes TRUE leaves no trace, as these setters write nothing to the log.
    BOOL contextMenus = TRUE;
    BOOL devTools = TRUE;
    BOOL statusBar = TRUE;
    BOOL zoom = TRUE;
};

// A current runtime's settings.
class Settings final : public RecordedSettings<UnimplementedICoreWebView2Settings5> {
public:
    // This setter and the pinch zoom one come from later settings interfaces, so they sit here and
    // not in the shared base, which must also fit the first interface.
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        acceleratorKeys = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override {
        pinchZoom = value;
        return S_OK;
    }
    BOOL acceleratorKeys = TRUE;
    BOOL pinchZoom = TRUE;
};

// The settings of a runtime that has only the first interface.
class FirstSettings final : public RecordedSettings<UnimplementedICoreWebView2Settings> {};

// Each event has one slot, and calls that matter for order go to the log. Nothing here invokes a
// handler by itself: navigating, for instance, raises no event until the test does so.
class View final : public UnimplementedICoreWebView2 {
public:
    explicit View(std::vector<std::string>& log) : log_(log) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        // Read on each call, so a test sets firstRuntime before the backend asks for the settings.
        // Either branch adds a reference because the caller releases the pointer it receives.
        if (firstRuntime) {
            firstSettings.AddRef();
            *out = &firstSettings;
            return S_OK;
        }
        settings.AddRef();
        *out = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The context is part of the line, so a filter narrower than ALL shows up in a comparison:
        // "x*" with ALL logs "filter x* ALL", with anything else "filter x* other context".
        log_.push_back("filter " + narrow(uri) +
                       (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " ALL" : " other context"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return registered("resource handler", resourceRequested, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return registered("message handler", messageReceived, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return registered("navigation handler", navigationCompleted, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return registered("navigation starting handler", navigationStarting, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return registered("new window handler", newWindowRequested, handler, token);
    }
    // Kept without a log line: the chain's order is the same with it or not.
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        // The token still comes from the shared counter, so it differs from those of the other
        // events on this view.
        processFailed.keep(handler);
        token->value = ++tokens_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        log_.push_back("navigate to a string");
        // The log line leaves the markup out and page holds the latest one. Null is stored as
        // empty, since a std::wstring must not be built from a null pointer.
        page = html ? std::wstring(html) : std::wstring();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log_.push_back("navigate " + narrow(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        log_.push_back("post " + narrow(text));
        return S_OK;
    }

    Settings settings;
    FirstSettings firstSettings;
    bool firstRuntime = false;  // get_Settings answers firstSettings
    // A second registration for an event replaces the first, where the platform would keep both.
    // An empty slot means that the backend has not subscribed.
    Held<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
    Held<ICoreWebView2WebMessageReceivedEventHandler> messageReceived;
    Held<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Held<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
    Held<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
    Held<ICoreWebView2ProcessFailedEventHandler> processFailed;
    std::wstring page;

private:
    // An add_* call: logged, the handler kept, a token of its own handed back.
    template <class Handler>
    HRESULT registered(const char* what, Held<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
        // The log line is written at registration, so the log shows whether a handler was in place
        // before a navigation began. The counter is raised before use: the first token is 1, and 0
        // is not handed out.
        log_.push_back(what);
        slot.keep(handler);
        token->value = ++tokens_;
        return S_OK;
    }

    std::vector<std::string>& log_;
    __int64 tokens_ = 0;
};

// Records what the host does to the window side and gives access to a View that the test owns.
class Controller final : public UnimplementedICoreWebView2Controller2 {
public:
    Controller(std::vector<std::string>& log, View& view) : log_(log), view_(view) {}

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        // On failure the out pointer is left untouched and nothing is logged. Otherwise the caller
        // gets a reference of its own to the view.
        if (FAILED(viewResult)) return viewResult;
        view_.AddRef();
        *out = &view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        char text[64];
        // The longest line fits the buffer: 7 characters for the word and space, four numbers of
        // up to 11 and three commas make 54, plus the terminator. A rectangle of 0, 0, 800, 600
        // logs "bounds 0,0,800,600".
        std::snprintf(text, sizeof text, "bounds %ld,%ld,%ld,%ld", bounds.left, bounds.top, bounds.right,
                      bounds.bottom);
        log_.push_back(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        // The colour goes into the field and the log gets the bare word, so a test checks order
        // and value separately.
        background = value;
        log_.push_back("background");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Closing is just logged. The key handler and the view stay as they were, so a test can
        // still raise events afterwards.
        log_.push_back("close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log_.push_back(visible ? "visible" : "invisible");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        log_.push_back("parent moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        log_.push_back(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "focus" : "focus other reason");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
        log_.push_back("accelerator key handler");
        acceleratorKeyPressed.keep(handler);
        // A constant is enough for the one event registered here. It may equal a token from the
        // view, which counts on its own.
        token->value = 1;
        return S_OK;
    }

    // Set to a failing code before the controller is handed over to make get_CoreWebView2 fail
    // with it.
    HRESULT viewResult = S_OK;
    COREWEBVIEW2_COLOR background{0, 0, 0, 0};
    Held<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed;

private:
    std::vector<std::string>& log_;
    // Held without a reference count, so the view must outlive the controller.
    View& view_;
};

// What the host answered one request with.
struct Answer {
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

// Carries no content of its own: that goes into an Answer. The host needs an object to pass on to
// put_Response, and this is it.
class Response final : public UnimplementedICoreWebView2WebResourceResponse {};

// Starts the chain by taking the request for a controller, and later turns the host's replies into
// Answer records.
class Environment final : public UnimplementedICoreWebView2Environment {
public:
    explicit Environment(std::vector<std::string>& log) : log_(log) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Logged, and the parent noted, before the failure check, so a refused request is visible
        // too. In that case the handler is not kept.
        log_.push_back("controller requested");
        parentWindow = parent;
        if (FAILED(controllerResult)) return controllerResult;
        // Kept but not invoked, so creation stays pending. The test can act in between, then
        // complete it with a result and controller of its choice.
        controllerCompleted.keep(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        Answer made;
        made.status = statusCode;
        made.reason = narrow(reasonPhrase);
        made.headers = narrow(headers);
        char chunk[4096];
        ULONG read = 0;
        // A short read at the end of a stream still counts as success, so the byte count ends the
        // loop. A body of 5000 bytes arrives as 4096, then 904, then 0. Reading starts at the
        // stream's current position, and a null stream gives an empty body.
        while (content && SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) {
            made.body.append(chunk, read);
        }
        // One entry per call, in order, whether or not the host goes on to attach the response to
        // a request.
        answers.push_back(made);
        // The same object serves every call, so its pointer shows that a response was attached but
        // not which entry of answers it belongs to.
        responseObject.AddRef();
        *response = &responseObject;
        return S_OK;
    }

    HRESULT controllerResult = S_OK;
    HWND parentWindow = nullptr;
    Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerCompleted;
    std::vector<Answer> answers;
    Response responseObject;

private:
    std::vector<std::string>& log_;
};

class Request final : public UnimplementedICoreWebView2WebResourceRequest {
public:
    explicit Request(std::string address) : address_(std::move(address)) {}
    // Every call allocates a new copy, which the caller must free.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = platformString(address_);
        return S_OK;
    }

private:
    std::string address_;
};

class ResourceRequestedArgs final : public UnimplementedICoreWebView2WebResourceRequestedEventArgs {
public:
    explicit ResourceRequestedArgs(std::string address) : request_(std::move(address)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        request_.AddRef();
        *out = &request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // Stored without a reference, for comparing with the environment's responseObject. It
        // stays null as long as the host has not answered.
        response = value;
        return S_OK;
    }
    ICoreWebView2WebResourceResponse* response = nullptr;

private:
    Request request_;
};

// A page message: a string, or (text empty and isString false) a JSON value
// that is not one, posted by the document at `source`.
class MessageArgs final : public UnimplementedICoreWebView2WebMessageReceivedEventArgs {
public:
    MessageArgs(std::string text, bool isString, std::string source)
        : text_(std::move(text)),
          isString_(isString),
          source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
        *message = nullptr;
        // The out pointer has already been cleared, so a caller sees null along with the error. An
        // empty string message takes the other path and yields an allocated empty string.
        if (!isString_) return E_INVALIDARG;
        *message = platformString(text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = platformString(source_);
        return S_OK;
    }

private:
    std::string text_;
    bool isString_;
    std::string source_;
};

// Feeds one key event to the handler kept by the Controller and notes whether the handler claimed
// the key.
class KeyArgs final : public UnimplementedICoreWebView2AcceleratorKeyPressedEventArgs {
public:
    KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    // Stays FALSE unless the handler claims the key, so a key that was left alone and one
    // explicitly declined look the same.
    BOOL handled = FALSE;

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
};

// Overrides nothing, so whatever a handler asks of it is answered by the base.
class NavigationArgs final : public UnimplementedICoreWebView2NavigationCompletedEventArgs {};

class ProcessFailedArgs final : public UnimplementedICoreWebView2ProcessFailedEventArgs {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class NavigationStartingArgs final : public UnimplementedICoreWebView2NavigationStartingEventArgs {
public:
    explicit NavigationStartingArgs(std::string address) : address_(std::move(address)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = platformString(address_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value;
        return S_OK;
    }
    // FALSE after the handler has run means that the navigation may go ahead. The test reads it
    // here, as the fake view does not act on it.
    BOOL cancelled = FALSE;

private:
    std::string address_;
};

class NewWindowArgs final : public UnimplementedICoreWebView2NewWindowRequestedEventArgs {
public:
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    // TRUE after the handler has run means that the host took over the request, which keeps the
    // platform from opening a window of its own.
    BOOL handled = FALSE;
};

}  // namespace WebView2Fakes
