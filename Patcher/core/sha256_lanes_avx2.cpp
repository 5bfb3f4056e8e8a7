// Eight lanes in the 256-bit registers of AVX2; compiled with -mavx2.
#include "core/sha256_lanes_kernels.h"

#if defined(__AVX2__)
#include "core/sha256_lanes_rounds.h"

namespace sha256_lane_kernels {

typedef uint32_t EightWords __attribute__((vector_size(32)));

bool haveAvx2Kernel() { return true; }

void compressAvx2(uint32_t* state, const unsigned char* const data[kAvx2Lanes], size_t blocks, uint32_t active) {
    sha256_lanes_rounds::Rounds<EightWords, kAvx2Lanes>::compress(state, data, blocks, active);
}

}  // namespace sha256_lane_kernels
#else
namespace sha256_lane_kernels {
bool haveAvx2Kernel() { return false; }
void compressAvx2(uint32_t*, const unsigned char* const[kAvx2Lanes], size_t, uint32_t) {}
}  // namespace sha256_lane_kernels
#endif
