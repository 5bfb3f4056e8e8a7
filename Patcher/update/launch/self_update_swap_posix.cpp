#include "update/launch/self_update_swap.h"

#include <system_error>

std::filesystem::path patcherExecutableName() { return "Patcher"; }

void makeStartable(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(executable, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}
