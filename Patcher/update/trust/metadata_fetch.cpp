#include "update/trust/metadata_fetch.h"

#include "net/http_session.h"

ManifestFetch fetchMetadataText(const HttpSession& session, std::string_view path, std::string& text,
                                std::uint64_t maxBytes, int& status) {
    ManifestFetch result = ManifestFetch::Unreachable;
    TransferFailure failure;
    status = 0;
    switch (session.fetchText(path, text, maxBytes, &failure)) {
    case HttpSession::TextFetch::Received: result = ManifestFetch::Received; break;
    case HttpSession::TextFetch::TooLarge: result = ManifestFetch::TooLarge; break;
    case HttpSession::TextFetch::Failed:
        if (failure.cause == TransferFailure::Cause::CertificateRefused) result = ManifestFetch::CertificateRefused;
        if (failure.cause != TransferFailure::Cause::Status) break;
        if (failure.status == 404) result = ManifestFetch::Missing;
        if (failure.status >= 500 && failure.status <= 599) result = ManifestFetch::ServerError;
        status = failure.status;
        break;
    case HttpSession::TextFetch::Broken:
    case HttpSession::TextFetch::TooSlow: break;
    }
    if (result != ManifestFetch::Received) text.clear();
    return result;
}
