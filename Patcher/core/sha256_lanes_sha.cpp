// Three lanes on the SHA instructions; compiled with -msha -msse4.1. One stream
// waits on the latency of each sha256rnds2; independent streams fill the gaps:
// three hash about 2.2 times the bytes of one on a core (four spill registers
// and gain nothing).
#include "core/sha256_lanes_kernels.h"

#if defined(__SHA__) && defined(__SSE4_1__)
#include <immintrin.h>

#include "core/sha256_lanes_rounds.h"

namespace sha256_lane_kernels {

namespace {

// One stream: its state as the instructions want it (ABEF, CDGH) and the four
// message words in flight.
struct Stream {
    __m128i abef;
    __m128i cdgh;
    __m128i message[4];
    __m128i savedAbef;
    __m128i savedCdgh;
};

// Word k of `lane` is at state[k * kShaLanes + lane].
__attribute__((always_inline)) inline void load(Stream& s, const uint32_t* state, size_t lane) {
    const __m128i abcd =
        _mm_setr_epi32(static_cast<int>(state[0 * kShaLanes + lane]), static_cast<int>(state[1 * kShaLanes + lane]),
                       static_cast<int>(state[2 * kShaLanes + lane]), static_cast<int>(state[3 * kShaLanes + lane]));
    const __m128i efgh =
        _mm_setr_epi32(static_cast<int>(state[4 * kShaLanes + lane]), static_cast<int>(state[5 * kShaLanes + lane]),
                       static_cast<int>(state[6 * kShaLanes + lane]), static_cast<int>(state[7 * kShaLanes + lane]));
    const __m128i cdab = _mm_shuffle_epi32(abcd, 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    s.abef = _mm_alignr_epi8(cdab, hgfe, 8);
    s.cdgh = _mm_blend_epi16(hgfe, cdab, 0xF0);
}

__attribute__((always_inline)) inline void store(const Stream& s, uint32_t* state, size_t lane) {
    const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
    alignas(16) uint32_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_alignr_epi8(dchg, feba, 8));
    for (size_t k = 0; k < 8; ++k) state[k * kShaLanes + lane] = words[k];
}

// Rounds 4g to 4g+3 of one block, with the message schedule for the groups
// ahead.
template <int G>
__attribute__((always_inline)) inline void group(Stream& s, const unsigned char* block) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i* m = s.message;
    if constexpr (G == 0) {
        s.savedAbef = s.abef;
        s.savedCdgh = s.cdgh;
    }
    if constexpr (G < 4)
        m[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), byteSwap);
    __m128i words = _mm_add_epi32(
        m[G % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256_lanes_rounds::kRoundConstants + 4 * G)));
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, words);
    if constexpr (G >= 3 && G <= 14) {
        const __m128i shifted = _mm_alignr_epi8(m[G % 4], m[(G + 3) % 4], 4);
        m[(G + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(G + 1) % 4], shifted), m[G % 4]);
    }
    words = _mm_shuffle_epi32(words, 0x0E);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, words);
    if constexpr (G >= 1 && G <= 12) m[(G + 3) % 4] = _mm_sha256msg1_epu32(m[(G + 3) % 4], m[G % 4]);
    if constexpr (G == 15) {
        s.abef = _mm_add_epi32(s.abef, s.savedAbef);
        s.cdgh = _mm_add_epi32(s.cdgh, s.savedCdgh);
    }
}

// Every group of one block of each stream, the streams' groups interleaved.
template <int G = 0, typename... Streams>
__attribute__((always_inline)) inline void blocks(const unsigned char* const* data, Streams&... streams) {
    size_t i = 0;
    (group<G>(streams, data[i++]), ...);
    if constexpr (G < 15) blocks<G + 1>(data, streams...);
}

}  // namespace

bool haveShaKernel() { return true; }

// Lanes whose bit in `active` is clear read their block again and again and
// keep their state; a lane alone runs by itself.
void compressSha(uint32_t* state, const unsigned char* const data[kShaLanes], size_t count, uint32_t active) {
    active &= (1u << kShaLanes) - 1;
    if (active == 0) return;
    Stream stream[kShaLanes];
    if ((active & (active - 1)) == 0) {
        const size_t lane = static_cast<size_t>(__builtin_ctz(active));
        load(stream[0], state, lane);
        for (size_t b = 0; b < count; ++b) {
            const unsigned char* const block[1] = {data[lane] + 64 * b};
            blocks(block, stream[0]);
        }
        store(stream[0], state, lane);
        return;
    }
    size_t step[kShaLanes];
    const unsigned char* at[kShaLanes];
    for (size_t lane = 0; lane < kShaLanes; ++lane) {
        load(stream[lane], state, lane);
        step[lane] = (active >> lane) & 1u ? 64 : 0;
        at[lane] = data[lane];
    }
    static_assert(kShaLanes == 3);
    for (size_t b = 0; b < count; ++b) {
        blocks(at, stream[0], stream[1], stream[2]);
        for (size_t lane = 0; lane < kShaLanes; ++lane) at[lane] += step[lane];
    }
    for (size_t lane = 0; lane < kShaLanes; ++lane)
        if ((active >> lane) & 1u) store(stream[lane], state, lane);
}

}  // namespace sha256_lane_kernels
#else
namespace sha256_lane_kernels {
bool haveShaKernel() { return false; }
void compressSha(uint32_t*, const unsigned char* const[kShaLanes], size_t, uint32_t) {}
}  // namespace sha256_lane_kernels
#endif
