#pragma once
// The news feed: one JSON document fetched from the patch server and passed to
// the page untouched, inside a "news" page message.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/ui_channel.h"
#include "net/http_session.h"

inline constexpr const char* kNewsPath = "/api/news.json";
inline constexpr std::size_t kNewsMaxBytes = 262144;

// {"type":"news","ok":false} or {"type":"news","ok":true,"body":"<escaped>"}
WideString buildNewsMessage(bool ok, std::string_view body);

// One fetch from `baseUrl`, ending with one "news" message posted to `events`.
// Never reads more than one byte past the size limit.
void NewsFetch(UiChannel& events, const std::string& baseUrl, HttpSessionOptions options = {});
