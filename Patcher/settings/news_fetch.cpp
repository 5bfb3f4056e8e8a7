#include "settings/news_fetch.h"

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "settings/settings_commands.h"

void NewsFetch(UiChannel& events, const std::string& baseUrl, HttpSessionOptions options) {
    std::string body;
    bool ok = false;
    {
        // The connection is gone before the page hears of the news: once it
        // has, the thread holds nothing more.
        HttpSession session(std::move(options));
        if (session.connect(baseUrl) == ConnectFailure::None) {
            ok = session.fetchText(kNewsPath, body, kNewsMaxBytes) == HttpSession::TextFetch::Received && !body.empty();
        }
        session.close();
    }
    PostNews(events, ok ? std::optional<std::string>(std::move(body)) : std::nullopt);
}

void startNewsFetch(UiChannel& events, const PatcherContext& context) {
    try {
        std::thread([&events, baseUrl = context.baseUrl, options = sessionOptionsFor(context)] {
            NewsFetch(events, baseUrl, options);
        }).detach();
    } catch (const std::exception&) {
        // No thread to fetch with: the page still gets its answer.
        PostNews(events, std::nullopt);
    }
}
