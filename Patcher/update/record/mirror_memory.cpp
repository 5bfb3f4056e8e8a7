/*
 * Stores a short list of https base URLs as JSON in the install directory and reads it back.
 * Reading goes through a size check, a whole-file load and mirrorsOf, which filters what was
 * parsed; writing goes through memoryText, which builds the shape mirrorsOf expects.
 * rememberMirrors reads the stored list first, so an unchanged list costs no write, and an empty
 * one deletes the file.
 */
#include "update/record/mirror_memory.h"

#include <exception>
#include <fstream>
#include <system_error>

#include "core/mini_json.h"
#include "core/own_file.h"
#include "net/base_url.h"
#include "net/debug_log.h"
#include "update/download/server_list.h"

namespace fs = std::filesystem;

namespace {

// A few URLs; anything much longer is not the launcher's file.
constexpr std::uintmax_t kMaxMemoryBytes = 64 * 1024;

// An unusable entry is skipped alone and the others keep their order; once kMaxMirrors are held,
// the rest are ignored.
std::vector<std::string> mirrorsOf(const std::string& text) {
    std::vector<std::string> mirrors;
    try {
        std::size_t position = 0;
        const MiniJson::Value memory = MiniJson::parseValue(text, position);
        const MiniJson::Value* list = memory.isObject() ? memory.find("mirrors") : nullptr;
        if (!list || !list->isArray()) return mirrors;
        for (const MiniJson::Value& url : list->elements()) {
            BaseUrlParts parts;
            if (mirrors.size() < kMaxMirrors && url.isString() && splitBaseUrl(url.string(), parts) && parts.secure)
                mirrors.push_back(url.string());
        }
    } catch (const std::exception&) {
        // A throw part way drops the entries already taken, so a caller never gets a list cut
        // short by an error.
        mirrors.clear();
    }
    return mirrors;
}

std::string memoryText(const std::vector<std::string>& mirrors) {
    std::string text = "{\n  \"mirrors\": [";
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        MiniJson::appendString(text, mirrors[i]);
    }
    return text + "\n  ]\n}";
}

}  // namespace

std::vector<std::string> rememberedMirrors(const fs::path& installDir) {
    const fs::path file = installDir / kMirrorMemoryName;
    // A pipe or a device at the name would hold the read: only a regular file is read.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxMemoryBytes) return {};
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Fails too when the file could not be opened or has shrunk since its size was taken.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return {};
    return mirrorsOf(text);
}

bool rememberMirrors(const fs::path& installDir, const std::vector<std::string>& mirrors, const fs::path& debugLog) {
    const fs::path file = installDir / kMirrorMemoryName;
    std::error_code ec;
    if (mirrors.empty()) {
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // present and is removed.
        if (!fs::exists(fs::symlink_status(file, ec))) return true;
        if (fs::remove(file, ec)) return true;
        appendDebugLog(debugLog, "DeleteFile " + std::string(kMirrorMemoryName) + " err=" + std::to_string(ec.value()));
        return false;
    }
    // Order counts in this comparison: the same URLs in another order are written again.
    if (rememberedMirrors(installDir) == mirrors) return true;
    int error = 0;
    if (replaceOwnFile(file, memoryText(mirrors), error)) return true;
    appendDebugLog(debugLog, "WriteFile " + std::string(kMirrorMemoryName) + " err=" + std::to_string(error));
    return false;
}
