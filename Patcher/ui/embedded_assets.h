#pragma once
// The launcher page and its images, compiled into the desktop program from a
// source generated at build time (tools/embed_assets.py). Nothing is read from
// files at run time.

#include <span>
#include <string_view>

namespace EmbeddedAssets {

// The page document, UTF-8, with the asset host already in its image addresses.
std::string_view pageText();

// The bytes of one image by its file name ("logo.png"); empty when not held.
std::span<const unsigned char> image(std::string_view name);

}  // namespace EmbeddedAssets
