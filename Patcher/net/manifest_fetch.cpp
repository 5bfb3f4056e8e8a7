#include "net/manifest_fetch.h"

#include "net/http_session.h"

ManifestFetch fetchManifestText(const HttpSession& session, std::string& text, std::uint64_t maxBytes) {
    switch (session.fetchText(kManifestRequest, text, maxBytes)) {
    case HttpSession::TextFetch::Received:
        return ManifestFetch::Received;
    case HttpSession::TextFetch::TooLarge:
        text.clear();
        return ManifestFetch::TooLarge;
    case HttpSession::TextFetch::Broken:  // a half manifest is none: offline play is left
    case HttpSession::TextFetch::Failed:
    case HttpSession::TextFetch::TooSlow:
        break;
    }
    text.clear();
    return ManifestFetch::Unreachable;
}
