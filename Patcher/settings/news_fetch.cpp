#include "settings/news_fetch.h"

#include <exception>
#include <thread>

#include "settings/settings_commands.h"

namespace {

// The body, up to one byte past the limit so that an oversized document is
// known as such without holding all of it. A body that breaks off keeps what
// arrived.
bool fetchBody(const HttpSession& session, std::string& body) {
    std::unique_ptr<HttpResponse> response = session.openGet(kNewsPath);
    if (!response) return false;
    response->readBody(
        [&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        },
        kNewsMaxBytes + 1);
    return true;
}

}  // namespace

WideString buildNewsMessage(bool ok, std::string_view body) {
    WideString message = ok ? u"{\"type\":\"news\",\"ok\":true" : u"{\"type\":\"news\",\"ok\":false";
    if (ok) {
        message += u",\"body\":\"";
        message += jsonEscapeFull(body);
        message += u'"';
    }
    message += u'}';
    return message;
}

void NewsFetch(UiChannel& events, const std::string& baseUrl, HttpSessionOptions options) {
    HttpSession session(std::move(options));
    std::string error;
    std::string body;
    bool ok = false;
    if (session.connect(baseUrl, error)) {
        ok = fetchBody(session, body) && !body.empty() && body.size() <= kNewsMaxBytes;
    }
    PostPageMessageWide(events, buildNewsMessage(ok, ok ? std::string_view(body) : std::string_view()));
    session.close();
}

void startNewsFetch(UiChannel& events, const PatcherContext& context) {
    try {
        std::thread([&events, baseUrl = context.baseUrl, options = sessionOptionsFor(context)] {
            NewsFetch(events, baseUrl, options);
        }).detach();
    } catch (const std::exception&) {
        // No thread to fetch with: the page still gets its answer.
        PostPageMessageWide(events, buildNewsMessage(false, {}));
    }
}
