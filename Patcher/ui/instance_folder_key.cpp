/*
 * Reduces the folder's path, not its contents, to a short fixed-length hash.
 */
#include "ui/instance_folder_key.h"

#include <system_error>

#include "core/sha256.h"

std::string instanceFolderKey(const std::filesystem::path& installDir) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(installDir, error);
    // Reached when the folder cannot be resolved, for instance because it does not exist; "." and
    // ".." are then removed by text alone.
    if (error) canonical = std::filesystem::absolute(installDir, error).lexically_normal();
    if (error) canonical = installDir;
    const std::u8string text = canonical.generic_u8string();
    Sha256Hasher hasher;
    Sha256Hasher::HashHandle hash = hasher.beginHash();
    hasher.hashData(hash, text.data(), text.size());
    return hasher.finishHex(hash).substr(0, 32);
}
