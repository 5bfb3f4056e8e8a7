#include "update/download/self_update_download.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/mini_json.h"
#include "net/http_session.h"
#include "net/server_manifest.h"
#include "update/download/part_file_download.h"

std::optional<std::string> publishedPatcherDigest(const std::string& manifestText) {
    try {
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(manifestText, position);
        if (!root.isObject()) return std::nullopt;
        if (const MiniJson::Value* digest = root.find(kPatcherDigestKey)) return digest->stringOr("");
    } catch (const std::exception&) {}
    return std::nullopt;
}

bool isDigestText(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

std::string patcherLine(const ServerManifest& manifest, std::string_view why) {
    std::string url = manifest.patcherUrl;
    for (char& c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "SelfUpdate " + url + " (build " + std::to_string(manifest.patcherVersion) +
           ") not used: " + std::string(why);
}

}  // namespace

std::string plainHttpPatcherLine(const ServerManifest& manifest) {
    return patcherLine(manifest, "published over plain http, a launcher is taken over https only");
}

std::string refusedPatcherLine(const ServerManifest& manifest) {
    return patcherLine(manifest, "it failed its start check here, the running launcher is kept");
}

bool downloadNewPatcher(const HttpSession& session, const std::string& manifestText, const ServerManifest& manifest,
                        const std::filesystem::path& installDir) {
    // The swap starts whatever lands here: without a digest to check it
    // against, nothing is fetched at all.
    const std::optional<std::string> expected = publishedPatcherDigest(manifestText);
    if (!expected || !isDigestText(*expected)) return false;
    const std::filesystem::path destination = installDir / kNewPatcherName;
    std::string digest;
    if (!PartFileDownload(session).downloadToFile("/patch/" + manifest.patcherUrl, destination, digest, {},
                                                  kMaxPatcherBytes))
        return false;
    if (digest == *expected) return true;
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return false;
}
