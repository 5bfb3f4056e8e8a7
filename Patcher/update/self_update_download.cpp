#include "update/self_update_download.h"

#include <exception>
#include <system_error>

#include "core/mini_json.h"
#include "net/http_session.h"
#include "net/server_manifest.h"

std::string publishedPatcherDigest(const std::string& manifestText) {
    try {
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(manifestText, position);
        if (const MiniJson::Value* digest = root.find(kPatcherDigestKey)) return digest->stringOr("");
    } catch (const std::exception&) {
    }
    return {};
}

bool downloadNewPatcher(const HttpSession& session, const std::string& manifestText,
                        const ServerManifest& manifest, const std::filesystem::path& installDir) {
    const std::string expected = publishedPatcherDigest(manifestText);
    if (expected.empty()) return false;
    const std::filesystem::path destination = installDir / kNewPatcherName;
    std::string digest;
    if (!session.downloadToFile("/patch/" + manifest.patcherUrl, destination, digest)) return false;
    if (digest == expected) return true;
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return false;
}
