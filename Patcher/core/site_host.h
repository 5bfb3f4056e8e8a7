#pragma once
// The game's web site. The default patch server, the news feed and the links the
// launcher agrees to open all live on this host. It sits under a reserved test
// domain so that nothing real is contacted until an operator sets BaseUrl; a
// build for real players sets it with cmake -DPATCHER_SITE_HOST=...
#ifndef PATCHER_SITE_HOST
#define PATCHER_SITE_HOST "korvale.example"
#endif
inline constexpr const char* kSiteHost = PATCHER_SITE_HOST;
