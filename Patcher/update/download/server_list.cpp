#include "update/download/server_list.h"

#include <algorithm>
#include <utility>

#include "core/ui_channel.h"
#include "net/base_url.h"
#include "net/debug_log.h"

std::vector<std::string> usableMirrors(const std::vector<std::string>& listed, bool trusted,
                                       const std::filesystem::path& debugLog) {
    std::vector<std::string> usable;
    if (listed.empty()) return usable;
    if (!trusted) {
        appendDebugLog(debugLog, "Mirrors ignored: manifest neither signed nor received over https");
        return usable;
    }
    for (const std::string& url : listed) {
        BaseUrlParts parts;
        const char* why = nullptr;
        if (!splitBaseUrl(url, parts))
            why = "not a URL";
        else if (!parts.secure)
            why = "not https";
        else if (std::find(usable.begin(), usable.end(), url) != usable.end())
            why = "listed twice";
        else if (usable.size() >= kMaxMirrors)
            why = "too many mirrors";
        if (why) {
            appendDebugLog(debugLog, "Mirror ignored (" + std::string(why) + "): " + url);
            continue;
        }
        usable.push_back(url);
    }
    return usable;
}

ServerList::ServerList(const HttpSession& base, std::string baseUrl) {
    auto server = std::make_unique<Server>();
    server->session = &base;
    server->url = std::move(baseUrl);
    servers_.push_back(std::move(server));
}

ServerList::~ServerList() = default;

bool ServerList::addMirror(const std::string& url, HttpSessionOptions options) {
    options.maxBytesPerSecond = 0;  // the base's cap, or none as for the base
    for (const auto& server : servers_)
        if (!server->mirror) options.sharedRateLimit = server->session->rateLimit();
    auto session = std::make_unique<HttpSession>(std::move(options));
    if (session->connect(url) != ConnectFailure::None) return false;
    auto server = std::make_unique<Server>();
    server->session = session.get();
    server->owned = std::move(session);
    server->url = url;
    server->mirror = true;
    servers_.push_back(std::move(server));
    return true;
}

void ServerList::putBaseLast() {
    std::stable_partition(servers_.begin(), servers_.end(), [](const auto& server) { return server->mirror; });
}

void ServerList::served(std::size_t index, std::string_view requestPath) const {
    if (servers_.size() < 2) return;
    const Server& server = *servers_.at(index);
    appendDebugLog(server.session->debugLogPath(),
                   "Served " + server.session->pathPrefix() + std::string(requestPath) + " by " + server.url);
    if (server.mirror && events_ && !server.told.exchange(true))
        PostStatus(*events_, "Telechargement depuis le miroir " + server.url + ".");
}

void ServerList::passedOn(std::size_t index, std::string_view requestPath) const {
    const Server& server = *servers_.at(index);
    appendDebugLog(server.session->debugLogPath(), "NextServer " + server.session->pathPrefix() +
                                                       std::string(requestPath) + " failed on " + server.url);
}
