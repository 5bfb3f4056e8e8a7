/*
 * Shows one page loaded from text in a WebKitGTK view and connects it to the host. Requests under
 * the custom asset scheme are answered from the resource handler, strings posted by the page reach
 * the message handler, and host messages are passed to a script function injected before the
 * page's own scripts. The callbacks that need data share one heap-allocated state, which also
 * keeps the page text so that a reload or a crashed web process can be followed by a fresh load.
 * Navigation away from the page and browser-style input are refused.
 */
#include "ui/web_view_webkitgtk.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Must match both the messageHandlers.patcher lookup in the bridge script and the detail of the
// script-message-received signal; if one differs, page messages no longer arrive.
constexpr const char* kMessageHandlerName = "patcher";

// window.chrome.webview for the page: postMessage goes to the host's script
// message handler; the host delivers its messages by calling the deliver
// function with the text as a real argument, and the page receives them as
// "message" events whose data is that string.
constexpr const char* kBridgeScript = R"js(
(function () {
  if (window.chrome && window.chrome.webview) return;
  var target = new EventTarget();
  var handler = window.webkit.messageHandlers.patcher;
  var webview = {
    postMessage: function (message) { handler.postMessage(message); },
    addEventListener: function (type, listener, options) {
      target.addEventListener(type, listener, options);
    },
    removeEventListener: function (type, listener, options) {
      target.removeEventListener(type, listener, options);
    }
  };
  Object.defineProperty(webview, "__patcherDeliver", {
    value: function (text) { target.dispatchEvent(new MessageEvent("message", { data: text })); }
  });
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, "webview", { value: Object.freeze(webview) });
})();
)js";

// Where a page loaded from text lives: it has no origin of its own.
constexpr std::string_view kOwnPageAddress = "about:blank";

// The page's background, --navy-0 (#0d1426), the window's colour too.
struct PageColour {
    double red, green, blue;
};
// GDK wants channels from 0 to 1, so each hex byte is divided by 255: 0x0d is 13, which gives
// about 0.051.
constexpr PageColour kPageBackground{13 / 255.0, 20 / 255.0, 38 / 255.0};

// Runs as a function body in which "message" is a named argument, supplied by postMessageAsString
// under the same key. The text is never pasted into script source, so quotes and line breaks need
// no escaping.
constexpr const char* kDeliverCall = "window.chrome.webview.__patcherDeliver(message);";

// Opening the node read-write tests the user's permission as well as the node's existence. The
// descriptor is closed at once; nothing is rendered with it.
bool gpuRenderNodeUsable() {
    // Linux numbers render nodes from 128; this tries renderD128 to renderD135 and stops at the
    // first that opens.
    for (int minor = 128; minor < 136; ++minor) {
        const std::string node = "/dev/dri/renderD" + std::to_string(minor);
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

void forceSoftwareRendering() {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

}  // namespace

bool chooseRenderingPath() {
    const char* chosen = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    // A non-empty value set by the user wins, and neither variable is touched: "0" returns false,
    // anything else true. An empty value counts as unset and goes on to the probe.
    if (chosen && *chosen) return std::string(chosen) != "0";
    if (gpuRenderNodeUsable()) return false;
    forceSoftwareRendering();
    return true;
}

// Passed as a raw pointer to the signal and scheme callbacks, so it must stay at one address.
// Moving the unique_ptr that owns it keeps that address. The three GObject pointers each hold a
// reference that the destructor releases.
struct WebKitGtkWebView::State {
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
    std::string filteredHost;
    ResourceHandler resourceHandler;
    MessageHandler messageHandler;
    NavigationHandler navigationHandler;
    std::string lastPage;
    // Set on the first crash retry and never cleared, so a page that crashes in software too does
    // not reload forever.
    bool softwareRetried = false;
};

namespace {

using State = WebKitGtkWebView::State;

// Ends the request with an error, so that the page sees a failed load instead of one that stays
// pending. WebKit copies the error, hence the free here.
void finishUnanswered(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<State*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !*uri || !state->resourceHandler) return finishUnanswered(request);
    // The page asked for https://<host>/...; answer for that address.
    std::string address = uri;
    const std::string prefix = std::string(kAssetScheme) + "://";
    if (address.starts_with(prefix)) address = "https://" + address.substr(prefix.size());
    const std::optional<AssetResponse> answer = state->resourceHandler(address);
    if (!answer) return finishUnanswered(request);

    // The stream neither copies nor frees the bytes, as no destroy function is given. They have to
    // stay valid until WebKit has read them, which may be after this callback returns.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(answer->body.data(), static_cast<gssize>(answer->body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status),
                                          std::string(answer->reason).c_str());
    const std::string contentType(answer->contentType);
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", contentType.c_str());
    soup_message_headers_append(headers, "Cache-Control", std::string(answer->cacheControl).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds its own references by now; these drop the ones created above.
    g_object_unref(response);
    g_object_unref(stream);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* state = static_cast<State*>(data);
    // The value belongs to the result and is not released here, unlike the string made from it
    // below, which is ours to free.
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value) || !state->messageHandler) return;
    char* text = jsc_value_to_string(value);
    const WideString wide = utf8ToWide(text ? text : "");
    g_free(text);
    state->messageHandler(wide);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<State*>(data);
    // WebKit also emits the finished event after a failed load, so the handler runs in both cases,
    // as the interface promises.
    if (event == WEBKIT_LOAD_FINISHED && state->navigationHandler) state->navigationHandler();
}

// Emitted when a web process is about to start, so the host name must already be stored by then;
// that is why addResourceFilter comes before the first navigation. The extension receives the pair
// in this order: host, then scheme. The floating variant is taken over by the call.
void onInitializeExtensions(WebKitWebContext* context, gpointer data) {
    auto* state = static_cast<State*>(data);
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(ss)", state->filteredHost.c_str(), std::string(kAssetScheme).c_str()));
}

gboolean loadPageAgain(gpointer data) {
    auto* state = static_cast<State*>(data);
    webkit_web_view_load_html(state->view, state->lastPage.c_str(), nullptr);
    // Removes the idle source, so one reload request loads the page once.
    return G_SOURCE_REMOVE;
}

// The view shows only the page loaded from text (about:blank). Anything else,
// a link or address dropped onto the view for instance, would put foreign
// content in front of the message bridge and its commands; it is refused. A
// reload of a page loaded from text would bring back an empty about:blank: the
// page text is loaded again instead, once the decision is over.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* state = static_cast<State*>(data);
    // Links that would open a new window are dropped, as no other view exists to take them.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // FALSE leaves the decision to WebKit's default; TRUE says that it was settled here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Tested before the address, because a reload of the page carries its own about:blank address
    // and would pass the check below.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
        webkit_policy_decision_ignore(decision);
        if (!state->lastPage.empty()) g_idle_add(loadPageAgain, state);
        return TRUE;
    }
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // load_html without a base address navigates to about:blank, so the host's own loads pass
    // here.
    if (uri && std::string_view(uri) == kOwnPageAddress) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The view is the launcher, not a browser: no context menu (Back, Forward,
// Reload...).
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// Nor a browser's keys and buttons: reload (F5, Ctrl+R), zoom (Ctrl with +, -,
// 0 or the wheel), history (Alt+Left/Right, the back and forward keys and mouse
// buttons), whatever WebKit or the toolkit would make of them.
bool isBrowserKey(guint key, GdkModifierType modifiers) {
    const bool control = (modifiers & GDK_CONTROL_MASK) != 0;
    const bool alt = (modifiers & GDK_MOD1_MASK) != 0;
    switch (key) {
    case GDK_KEY_F5:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut: return true;
    // Both cases are listed because Shift or Caps Lock changes the key value that GDK reports.
    case GDK_KEY_r:
    case GDK_KEY_R:
    case GDK_KEY_plus:
    case GDK_KEY_minus:
    // On many layouts plus is the shifted equals key, so Ctrl with that key arrives as equal when
    // Shift is not held.
    case GDK_KEY_equal:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    // Without Ctrl these are ordinary characters and must reach the page's input fields.
    case GDK_KEY_KP_0: return control;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Home:
    case GDK_KEY_KP_Left:
    // Without Alt these keys move the text cursor, so they pass through.
    case GDK_KEY_KP_Right: return alt;
    default: return false;
    }
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    // The handler runs before the widget's own one, and TRUE stops the event there, so neither
    // WebKit nor the page sees the key.
    return isBrowserKey(event->keyval, static_cast<GdkModifierType>(event->state)) ? TRUE : FALSE;
}

// Buttons 8 and 9 are the mouse's back and forward buttons.
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
    return event->button == 8 || event->button == 9 ? TRUE : FALSE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    // Only scrolling with Ctrl held is swallowed; plain scrolling goes on to the page.
    return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

// A web process that crashed on the GPU path gets one more try in software.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* state = static_cast<State*>(data);
    // Other reasons, such as exceeding the memory limit, are not retried, and without a stored
    // page there is nothing to load.
    if (reason != WEBKIT_WEB_PROCESS_CRASHED || state->softwareRetried || state->lastPage.empty()) return;
    state->softwareRetried = true;
    // Must come before the load, which starts a new web process: that process inherits the
    // environment as it is then. The finished load calls the navigation handler again, and the
    // host treats it like a reload and restores the page's state.
    forceSoftwareRendering();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_html(view, state->lastPage.c_str(), nullptr);
}

}  // namespace

// Builds the view in dependency order: the context with its storage, extension and scheme, then
// the content manager with the bridge, then the view that is given both at construction. Nothing
// is loaded yet; the caller sets the filter and handlers first and then navigates.
std::unique_ptr<WebKitGtkWebView> createWebKitWebView(const WebKitWebViewOptions& options) {
    auto state = std::make_unique<State>();
    const std::string dataDir = options.userDataFolder.string();
    const std::string cacheDir = (options.userDataFolder / "cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                                     "base-cache-directory", cacheDir.c_str(), nullptr);
    state->context = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager.
    g_object_unref(data);
    webkit_web_context_set_web_extensions_directory(state->context, options.extensionFolder.string().c_str());
    g_signal_connect(state->context, "initialize-web-extensions", G_CALLBACK(onInitializeExtensions), state.get());
    // The null destroy function means that the context does not own the state; the view object
    // does.
    webkit_web_context_register_uri_scheme(state->context, std::string(kAssetScheme).c_str(), onAssetRequest,
                                           state.get(), nullptr);

    state->content = webkit_user_content_manager_new();
    // Injected at document start, so window.chrome.webview exists before any script of the page
    // runs, and in the top frame only, so embedded frames get no bridge.
    WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(state->content, bridge);
    webkit_user_script_unref(bridge);
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(state->content, "script-message-received::patcher", G_CALLBACK(onScriptMessage), state.get());
    webkit_user_content_manager_register_script_message_handler(state->content, kMessageHandlerName);

    state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context,
                                               "user-content-manager", state->content, nullptr));
    // A new widget has a floating reference, which the first container would claim. Sinking it
    // here gives the state a reference of its own, so the view outlives removal from its
    // container.
    g_object_ref_sink(state->view);
    g_signal_connect(state->view, "load-changed", G_CALLBACK(onLoadChanged), state.get());
    g_signal_connect(state->view, "decide-policy", G_CALLBACK(onDecidePolicy), state.get());
    // These four handlers use no state and get null data, so the destructor's disconnect by data
    // leaves them connected.
    g_signal_connect(state->view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(state->view, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
    g_signal_connect(state->view, "button-press-event", G_CALLBACK(onButtonPress), nullptr);
    g_signal_connect(state->view, "scroll-event", G_CALLBACK(onScroll), nullptr);
    // Until the page paints, the view shows the page's own background, never a
    // white flash.
    const GdkRGBA pageBackground{kPageBackground.red, kPageBackground.green, kPageBackground.blue, 1.0};
    webkit_web_view_set_background_color(state->view, &pageBackground);
    WebKitSettings* settings = webkit_web_view_get_settings(state->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), state.get());
    // The constructor is private and only this function is a friend, so make_unique could not call
    // it.
    return std::unique_ptr<WebKitGtkWebView>(new WebKitGtkWebView(std::move(state)));
}

WebKitGtkWebView::WebKitGtkWebView(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Disconnects before releasing: a container may still hold the widget after this, and a later
// signal would otherwise reach the freed state.
WebKitGtkWebView::~WebKitGtkWebView() {
    g_signal_handlers_disconnect_by_data(state_->view, state_.get());
    g_signal_handlers_disconnect_by_data(state_->content, state_.get());
    g_signal_handlers_disconnect_by_data(state_->context, state_.get());
    g_object_unref(state_->view);
    g_object_unref(state_->content);
    g_object_unref(state_->context);
}

GtkWidget* WebKitGtkWebView::widget() const { return GTK_WIDGET(state_->view); }

// Turns the bounds into margins inside the client area. With client 0,0,800,600 and bounds
// 8,40,792,592 (left, top, right, bottom) the margins are start 8, top 40, end 8 and bottom 8.
void WebKitGtkWebView::setBounds(const WindowGeometry::Rect& client, const WindowGeometry::Rect& bounds) {
    GtkWidget* w = widget();
    gtk_widget_set_margin_start(w, bounds.left - client.left);
    gtk_widget_set_margin_top(w, bounds.top - client.top);
    gtk_widget_set_margin_end(w, client.right - bounds.right);
    gtk_widget_set_margin_bottom(w, client.bottom - bounds.bottom);
}

// Keeps a single host and handler: a second call replaces the first.
void WebKitGtkWebView::addResourceFilter(std::string_view host, ResourceHandler handler) {
    state_->filteredHost = std::string(host);
    state_->resourceHandler = std::move(handler);
}

void WebKitGtkWebView::setMessageHandler(MessageHandler handler) { state_->messageHandler = std::move(handler); }

void WebKitGtkWebView::setNavigationHandler(NavigationHandler handler) {
    state_->navigationHandler = std::move(handler);
}

void WebKitGtkWebView::navigateToString(std::string_view pageText) {
    // The copy supplies the terminating null that load_html needs and a string_view does not
    // promise. It is also what a reload or a crash retry loads.
    state_->lastPage = std::string(pageText);
    webkit_web_view_load_html(state_->view, state_->lastPage.c_str(), nullptr);
}

void WebKitGtkWebView::postMessageAsString(const WideString& text) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    // The variant copies the UTF-8 text, so the temporary string may end with this statement.
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(wideToUtf8(text).c_str()));
    // The -1 marks a null-terminated script. The null world name selects the page's own script
    // world, where the bridge was injected. With no callback the call is not waited for, and its
    // result, errors included, is dropped.
    webkit_web_view_call_async_javascript_function(state_->view, kDeliverCall, -1, g_variant_builder_end(&arguments),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}
