// Sixteen lanes in the 512-bit registers of AVX-512; compiled with -mavx512f,
// whose rotate and three-input logic instructions the compiler picks for the
// rounds.
#include "core/sha256_lanes_kernels.h"

#if defined(__AVX512F__)
#include "core/sha256_lanes_rounds.h"

namespace sha256_lane_kernels {

typedef uint32_t SixteenWords __attribute__((vector_size(64)));

bool haveAvx512Kernel() { return true; }

void compressAvx512(uint32_t* state, const unsigned char* const data[kAvx512Lanes], size_t blocks, uint32_t active) {
    sha256_lanes_rounds::Rounds<SixteenWords, kAvx512Lanes>::compress(state, data, blocks, active);
}

}  // namespace sha256_lane_kernels
#else
namespace sha256_lane_kernels {
bool haveAvx512Kernel() { return false; }
void compressAvx512(uint32_t*, const unsigned char* const[kAvx512Lanes], size_t, uint32_t) {}
}  // namespace sha256_lane_kernels
#endif
