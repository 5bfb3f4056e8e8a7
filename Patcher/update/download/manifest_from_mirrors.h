#pragma once
// The manifest when the base URL cannot be reached: asked of the mirrors the
// last accepted manifest listed, in order, each through a session of its own.
// A mirror's manifest is taken as the base's would be (with the publisher's
// key, only when its signature verifies).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_session.h"
#include "update/manifest_source.h"

// Whether a mirror may stand in for the base after `failure`: the server
// could not be reached (no answer, broken off, too slow) or answered 5xx.
bool mirrorsMayStandIn(const ManifestFailure& failure);

// receiveManifest from `session` bound to `baseUrl`; when the base cannot be
// reached, from the first of the mirrors remembered in `installDir` that gives
// a manifest, with a session made from `options`. `mirror` receives the URL of
// the mirror that gave it (empty when it came from the base). Every mirror
// that failed gets a debug-log line. When none gives one, the base's failure
// is returned.
ManifestReceipt receiveManifestOrFromMirror(HttpSession& session, const std::string& baseUrl,
                                            std::string_view releaseKey, std::uint64_t maxBytes,
                                            const std::filesystem::path& installDir, const HttpSessionOptions& options,
                                            std::string& mirror, const MetadataTrust& trust = {});

// "Serveur de patch injoignable, manifest recu du miroir <url>."
std::string manifestFromMirrorText(const std::string& mirror);
