/*
 * Puts the new content in a separate file and renames only a complete one over the target; the
 * whole-content form is the piecewise one with a single piece.
 */
#include "core/own_file.h"

#include <system_error>

#include "core/own_file_backend.h"

bool replaceOwnFile(const std::filesystem::path& target, std::string_view bytes, int& error) {
    bool given = false;
    return replaceOwnFileInPieces(
        target,
        [&]() -> std::string_view {
            if (given) return {};
            given = true;
            return bytes;
        },
        error);
}

bool replaceOwnFileInPieces(const std::filesystem::path& target, const OwnFilePieces& pieces, int& error) {
    std::filesystem::path beside = target;
    beside += ".tmp";
    if (!writeNewOwnFile(beside, pieces, error)) return false;
    std::error_code ec;
    std::filesystem::rename(beside, target, ec);  // replaces a link at the target, never its target
    if (!ec) return true;
    // Taken before the cleanup, which overwrites `ec` with its own result.
    error = ec.value();
    std::filesystem::remove(beside, ec);
    return false;
}
