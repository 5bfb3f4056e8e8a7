#pragma once
// One zstd frame decoded into memory the caller owns: a file published
// compressed, or a patch that rebuilds a file from the one it was made
// against (the prefix). The output is the stable buffer of the decoder, so
// nothing but the decoder's own state (about 150 KiB) is allocated, whatever
// the size of the file or the reach of the frame's window (up to 2 GiB).

#include <cstdint>
#include <functional>
#include <span>
#include <string>

enum class DecodeEnd {
    Done,       // the frame filled the output exactly
    Damaged,    // not a frame, a frame cut short, or one the decoder refuses (its message in the detail)
    WrongSize,  // the frame holds more or fewer bytes than the output
    Stopped,    // `stopped` said so between two pieces of input
};

struct DecodeResult {
    DecodeEnd end = DecodeEnd::Damaged;
    std::string detail;  // for the debug log
};

// Decodes the single frame `frame` into all of `out`; `prefix` (possibly
// empty) is the content the frame's matches may reach before its own.
// `stopped` is asked between pieces of a few MiB of input.
DecodeResult decodeZstdFrame(std::span<const unsigned char> frame, std::span<const unsigned char> prefix,
                             std::span<unsigned char> out, const std::function<bool()>& stopped = {});
