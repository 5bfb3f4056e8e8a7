#include "update/self_update_download.h"

#include <exception>
#include <system_error>

#include "core/mini_json.h"
#include "net/http_session.h"
#include "net/server_manifest.h"

std::optional<std::string> publishedPatcherDigest(const std::string& manifestText) {
    try {
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(manifestText, position);
        if (!root.isObject()) return std::nullopt;
        if (const MiniJson::Value* digest = root.find(kPatcherDigestKey)) return digest->stringOr("");
    } catch (const std::exception&) {
    }
    // Text that fails to parse ends here too, like a manifest without the member.
    return std::nullopt;
}

bool downloadNewPatcher(const HttpSession& session, const std::string& manifestText,
                        const ServerManifest& manifest, const std::filesystem::path& installDir) {
    const std::optional<std::string> expected = publishedPatcherDigest(manifestText);
    const std::filesystem::path destination = installDir / kNewPatcherName;
    std::string digest;
    if (!session.downloadToFile("/patch/" + manifest.patcherUrl, destination, digest)) return false;
    if (!expected || (expected->size() == 64 && digest == *expected)) return true;
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return false;
}
