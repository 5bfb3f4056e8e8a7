#include "update/leftover_sweep.h"

#include <system_error>

#include "core/text.h"

bool isLeftoverName(std::string_view name) {
    if (name.starts_with("_bundle")) return true;
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".old";
}

void sweepLeftovers(const std::filesystem::path& installDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove(installDir / "Patcher.old.exe", ec);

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
