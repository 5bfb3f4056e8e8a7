#pragma once
// The compression kernels of Sha256Lanes, one per instruction set, each in its
// own file compiled for that set. Only call one when the processor has the set.
// state: the eight working words of every lane, word k of lane i at
// state[k * lanes + i]; data[i]: the next block of lane i (never null). Lanes
// whose bit in `active` is clear keep their state.

#include <stddef.h>
#include <stdint.h>

namespace sha256_lane_kernels {

constexpr size_t kAvx2Lanes = 8;
constexpr size_t kAvx512Lanes = 16;
constexpr size_t kShaLanes = 3;

// False when this build has no such kernel (another processor family).
bool haveAvx2Kernel();
bool haveAvx512Kernel();
bool haveShaKernel();

void compressAvx2(uint32_t* state, const unsigned char* const data[kAvx2Lanes], size_t blocks, uint32_t active);
void compressAvx512(uint32_t* state, const unsigned char* const data[kAvx512Lanes], size_t blocks, uint32_t active);
void compressSha(uint32_t* state, const unsigned char* const data[kShaLanes], size_t blocks, uint32_t active);

}  // namespace sha256_lane_kernels
