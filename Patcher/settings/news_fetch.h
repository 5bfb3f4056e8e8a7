#pragma once
// The news feed: one JSON document fetched from the patch server and passed to
// the page untouched (the NewsArrived event).

#include <cstddef>
#include <string>

#include "core/ui_channel.h"
#include "net/http_session.h"

inline constexpr const char* kNewsPath = "/api/news.json";
inline constexpr std::size_t kNewsMaxBytes = 262144;

// One fetch from `baseUrl`, ending with one NewsArrived posted to `events`.
// Never reads more than one byte past the size limit.
void NewsFetch(UiChannel& events, const std::string& baseUrl, HttpSessionOptions options = {});
