// Web-process extension of the launcher's web view. WebKitGTK refuses handlers
// for https, so every request for https://<asset host>/... is rewritten here,
// before it leaves the web process, to the host's own scheme, which the
// launcher answers from the bytes held in the program. The host and the scheme
// come from the launcher as the extension's initialisation data.

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "ui/asset_table.h"

namespace {

struct Rewrite {
    std::string host;
    std::string scheme;
};

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer data) {
    const auto* rewrite = static_cast<const Rewrite*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) return FALSE;
    if (const auto address = assetSchemeAddress(uri, rewrite->host, rewrite->scheme)) {
        webkit_uri_request_set_uri(request, address->c_str());
    }
    return FALSE;  // let the request go on
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), data);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    if (!data || !g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(ss)"))) return;
    const gchar* host = nullptr;
    const gchar* scheme = nullptr;
    g_variant_get(const_cast<GVariant*>(data), "(&s&s)", &host, &scheme);
    if (!host || !*host || !scheme || !*scheme) return;
    // Lives as long as the web process.
    auto* rewrite = new Rewrite{host, scheme};
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), rewrite);
}
