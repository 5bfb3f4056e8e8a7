/*
 * Pastes the build number and two paths into fixed JSON text; both paths go through jsonPath,
 * because a raw backslash or quote would break the string.
 */
#include "ui/about_message.h"

#include <string>

namespace {

WideString jsonPath(const std::filesystem::path& path) { return jsonEscapeMinimal(wideToUtf8(pathToWide(path))); }

}  // namespace

WideString aboutMessage(const PatcherContext& context) {
    return u"{\"type\":\"about\",\"build\":" + utf8ToWide(std::to_string(context.patcherBuild)) +
           u",\"installDir\":\"" + jsonPath(context.installDir) + u"\",\"logFile\":\"" +
           jsonPath(context.debugLogPath()) + u"\"}";
}
