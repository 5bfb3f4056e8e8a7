#include "update/delta/zstd_decode.h"

#include <algorithm>
#include <memory>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include <zstd.h>
#include <zstd_errors.h>

namespace {

// The largest window a published frame may ask for: a patch reaches back over
// the whole base file.
constexpr int kWindowLogMax = 31;
constexpr std::size_t kInputPiece = std::size_t{4} << 20;

struct ContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

DecodeResult damaged(std::string detail) { return DecodeResult{DecodeEnd::Damaged, std::move(detail)}; }

DecodeResult wrongSize(unsigned long long got, std::size_t wanted) {
    return DecodeResult{DecodeEnd::WrongSize,
                        "frame holds " + std::to_string(got) + " bytes, " + std::to_string(wanted) + " expected"};
}

}  // namespace

DecodeResult decodeZstdFrame(std::span<const unsigned char> frame, std::span<const unsigned char> prefix,
                             std::span<unsigned char> out, const std::function<bool()>& stopped) {
    // A frame that says its size says it at once: nothing is decoded for nothing.
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return damaged("not a zstd frame");
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != out.size()) return wrongSize(declared, out.size());

    const std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
    if (!context) return damaged("no decoder context");
    ZSTD_DCtx* dctx = context.get();
    for (const size_t set : {ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kWindowLogMax),
                             ZSTD_DCtx_setParameter(dctx, ZSTD_d_stableOutBuffer, 1),
                             ZSTD_DCtx_refPrefix(dctx, prefix.data(), prefix.size())})
        if (ZSTD_isError(set)) return damaged(ZSTD_getErrorName(set));

    // A file of no bytes has no output buffer to point at; the decoder still needs one.
    unsigned char none = 0;
    ZSTD_outBuffer output{out.empty() ? &none : out.data(), out.size(), 0};
    std::size_t offered = 0;
    for (;;) {
        if (stopped && stopped()) return DecodeResult{DecodeEnd::Stopped, "stopped"};
        offered = std::min(frame.size(), offered + kInputPiece);
        ZSTD_inBuffer input{frame.data(), offered, 0};
        // Only the input offered so far is read; what it holds is decoded before more is offered.
        std::size_t left = 1;
        while (input.pos < input.size) {
            const std::size_t before = input.pos;
            const std::size_t outBefore = output.pos;
            left = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(left)) {
                if (ZSTD_getErrorCode(left) == ZSTD_error_dstSize_tooSmall)
                    return wrongSize(out.size() + 1, out.size());
                return damaged(ZSTD_getErrorName(left));
            }
            if (left == 0) break;  // the frame ended
            if (input.pos == before && output.pos == outBefore) break;
            if (output.pos == output.size && input.pos == before) break;
        }
        if (left == 0) {
            if (input.pos != frame.size() || offered != frame.size()) return damaged("bytes after the frame");
            if (output.pos != out.size()) return wrongSize(output.pos, out.size());
            return DecodeResult{DecodeEnd::Done, {}};
        }
        if (offered == frame.size()) {
            // All the input was given and the frame did not end: cut short,
            // or the output was full before it ended.
            if (output.pos == output.size) return wrongSize(output.pos + 1, out.size());
            return damaged("frame cut short");
        }
        // The decoder keeps what it read of an incomplete block: the next piece starts after it.
        frame = frame.subspan(input.pos);
        offered -= input.pos;
    }
}
