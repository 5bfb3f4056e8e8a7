#pragma once
// The paths the cleanups never delete, even when the server manifest does not
// list them: the web view's data and loader, the patcher's own files, files
// being downloaded or set aside, the client's settings, and a few folders.
// A pure function of the path: no file-system access.

#include <filesystem>
#include <string>

// `relative` is relative to the install directory. Throws where the narrow
// conversion of a component throws; the cleanups end there.
bool isProtectedPath(const std::filesystem::path& relative);

// The extension as the cleanups see it, letters unchanged: from the file name's
// last dot, where a leading dot starts no extension ("" for ".old", "." and "..").
std::string cleanupExtension(const std::filesystem::path& path);
