#pragma once
// The publisher's public key built into the program (PEM, ECDSA P-256), from
// the CMake option PATCHER_RELEASE_PUBLIC_KEY. Empty when the build has none:
// manifests are then taken unsigned, as a development build and an unsigned
// server need.

#include <string_view>

std::string_view builtInReleaseKey();
