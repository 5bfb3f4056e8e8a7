/*
 * Finds the running executable by reading the /proc/self/exe link; a failed read gives an empty
 * path.
 */
#include <system_error>

#include "app/startup.h"

std::filesystem::path currentExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}
