#pragma once
// The servers a run's files may come from: the base URL's session first, then
// the mirrors the accepted manifest lists, each bound to a session of its own
// made with the run's options and keeping to the run's one rate cap. Every
// server has the same layout below its own URL (its path prefix included).
// A file that fails on one server is asked of the next (fetchVerified).

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_session.h"

class UiChannel;

// At most this many mirrors are used; the manifest's others are ignored.
inline constexpr std::size_t kMaxMirrors = 8;

// The mirrors of a manifest a run may use: each https URL that can be bound,
// once, in the manifest's order, and only from a manifest that is `trusted`
// (its signature verified, or it came over https). Every entry left out gets
// a debug-log line in `debugLog`.
std::vector<std::string> usableMirrors(const std::vector<std::string>& listed, bool trusted,
                                       const std::filesystem::path& debugLog);

class ServerList {
public:
    // The base alone; `baseUrl` names it in the debug log.
    explicit ServerList(const HttpSession& base, std::string baseUrl = {});
    ~ServerList();
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;

    // Appends a mirror through a session made from `options` (the base's rate
    // cap replacing any of its own). False, with nothing appended, when the
    // URL cannot be bound.
    bool addMirror(const std::string& url, HttpSessionOptions options);
    // The base goes behind the mirrors (it could not be reached for the
    // manifest, so each file would wait on it first).
    void putBaseLast();
    // Where the first file a mirror serves is told: "Telechargement depuis le
    // miroir <url>.".
    void tellMirrorsTo(UiChannel& events) { events_ = &events; }

    std::size_t size() const { return servers_.size(); }
    const HttpSession& session(std::size_t index) const { return *servers_.at(index)->session; }
    const std::string& url(std::size_t index) const { return servers_.at(index)->url; }
    bool isMirror(std::size_t index) const { return servers_.at(index)->mirror; }

    // Server `index` delivered `requestPath`: with mirrors, a debug-log line
    // names it, and a mirror's first file tells the player a mirror is in use.
    void served(std::size_t index, std::string_view requestPath) const;
    // `requestPath` failed on server `index` and is asked of the next one.
    void passedOn(std::size_t index, std::string_view requestPath) const;

private:
    struct Server {
        const HttpSession* session = nullptr;
        std::unique_ptr<HttpSession> owned;  // a mirror's
        std::string url;
        bool mirror = false;
        mutable std::atomic<bool> told{false};
    };

    std::vector<std::unique_ptr<Server>> servers_;
    UiChannel* events_ = nullptr;
};
