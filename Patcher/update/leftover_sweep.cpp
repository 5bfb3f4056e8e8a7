#include "update/leftover_sweep.h"

#include <system_error>

#include "core/text.h"
#include "update/self_update_swap.h"

bool isLeftoverName(std::string_view name) {
    if (name.starts_with("_bundle")) return true;
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".old";
}

namespace {

// The previous patcher goes only once the current one is in place. Without a
// current one (a swap cut short between its two renames) it is put back under
// the launcher's name instead: it is the only launcher left.
void sweepOldPatcher(const std::filesystem::path& installDir) {
    namespace fs = std::filesystem;
    const fs::path old = installDir / narrowToPath(kOldPatcherName);
    const fs::path current = installDir / patcherExecutableName();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(old, ec))) return;
    if (fs::exists(fs::symlink_status(current, ec))) {
        fs::remove(old, ec);
        return;
    }
    fs::rename(old, current, ec);
}

}  // namespace

void sweepLeftovers(const std::filesystem::path& installDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    sweepOldPatcher(installDir);

    fs::directory_iterator it(installDir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) continue;
        std::string name;
        try {
            name = pathToNarrow(it->path().filename());
        } catch (const std::exception&) {
            continue;
        }
        if (isLeftoverName(name)) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}
