#pragma once
// The game's web site. The default patch server, the news feed and the links the
// launcher agrees to open all live on this host. It sits under a reserved test
// domain so that nothing real is contacted until an operator sets BaseUrl.
inline constexpr const char* kSiteHost = "korvale.example";
