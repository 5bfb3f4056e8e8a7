#pragma once
// Writing the launcher's own files (the install record, the debug log) as
// themselves: whatever else stands at the name (a link, a pipe, a hard link
// to another file) is replaced by a new file, never written through. The
// folders above the name are used as they are, links included, so a player
// may still move the installation elsewhere.

#include <filesystem>
#include <functional>
#include <string_view>

// The line end of the platform's text files ("\r\n" on Windows).
extern const std::string_view kTextLineEnd;

// Appends `bytes` to the regular file at `path`, creating it when missing.
// Anything else at the name is removed first (a folder is not: the call then
// fails). False with the platform's error code in `error` when nothing was written.
bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes, int& error);

// Replaces the file at `target` by one holding exactly `bytes`: written beside
// it as target + ".tmp", then renamed over it, so that at every instant the
// name holds either the previous content or the new one. False with the
// platform's error code in `error` when the target was left as it was.
bool replaceOwnFile(const std::filesystem::path& target, std::string_view bytes, int& error);

// The content of a file given piece by piece: each call returns the next
// piece (valid until the next call), an empty one ends the content.
using OwnFilePieces = std::function<std::string_view()>;

// replaceOwnFile with the content in pieces, so that a large file is never
// held whole.
bool replaceOwnFileInPieces(const std::filesystem::path& target, const OwnFilePieces& pieces, int& error);
