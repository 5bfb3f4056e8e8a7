#include "settings/news_fetch.h"

#include <exception>
#include <thread>

#include "settings/settings_commands.h"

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
    std::string body;
    bool ok = false;
    if (session.connect(baseUrl) == ConnectFailure::None) {
        ok = session.fetchText(kNewsPath, body, kNewsMaxBytes) == HttpSession::TextFetch::Received && !body.empty();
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
