#pragma once
// One small metadata file from the patch server, bounded in size, its
// failure told apart as the manifest's is.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/manifest_fetch.h"

class HttpSession;

// `status` receives the server's status of any answer but 200 (0 without one).
// The text is cleared unless the file was received whole.
ManifestFetch fetchMetadataText(const HttpSession& session, std::string_view path, std::string& text,
                                std::uint64_t maxBytes, int& status);
