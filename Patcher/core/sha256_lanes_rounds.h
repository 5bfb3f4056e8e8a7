#pragma once
// The SHA-256 compression function run on several independent streams at once,
// stream i in element i of every vector. Written once with the compiler's
// vector types and included only by the kernel files, each of which is
// compiled for its own instruction set. It uses nothing from the standard
// library: an inline function shared with other files could otherwise be kept
// by the linker in its wide-instruction form and run on a processor without it.

#include <stddef.h>
#include <stdint.h>

namespace sha256_lanes_rounds {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// V is a vector of uint32_t; Lanes its element count.
template <typename V, int Lanes>
struct Rounds {
    template <int N>
    static V rotr(V x) {
        return (x >> N) | (x << (32 - N));
    }
    static V bigSigma0(V a) { return rotr<2>(a) ^ rotr<13>(a) ^ rotr<22>(a); }
    static V bigSigma1(V e) { return rotr<6>(e) ^ rotr<11>(e) ^ rotr<25>(e); }
    static V smallSigma0(V w) { return rotr<7>(w) ^ rotr<18>(w) ^ (w >> 3); }
    static V smallSigma1(V w) { return rotr<17>(w) ^ rotr<19>(w) ^ (w >> 10); }
    static V choose(V e, V f, V g) { return g ^ (e & (f ^ g)); }
    static V majority(V a, V b, V c) { return (a & b) | (c & (a | b)); }

    // The message words of one block of every lane, word j of lane i in
    // words[j][i], read big-endian.
    static void loadWords(V words[16], const unsigned char* const block[Lanes]) {
        for (int lane = 0; lane < Lanes; ++lane) {
            for (int j = 0; j < 16; ++j) {
                uint32_t word;
                __builtin_memcpy(&word, block[lane] + 4 * j, 4);
                words[j][lane] = __builtin_bswap32(word);
            }
        }
    }

    // state: the eight working words, word k of lane i at state[k * Lanes + i].
    // Adds `blocks` blocks of 64 bytes from data[i] to every lane; a lane whose
    // bit in `active` is clear reads its block again and again and keeps its state.
    static void compress(uint32_t* state, const unsigned char* const data[Lanes], size_t blocks, uint32_t active) {
        V keep{};
        const unsigned char* at[Lanes];
        size_t step[Lanes];
        for (int lane = 0; lane < Lanes; ++lane) {
            const bool on = (active >> lane) & 1u;
            keep[lane] = on ? 0u : ~0u;
            at[lane] = data[lane];
            step[lane] = on ? 64 : 0;
        }
        V start[8];
        for (int k = 0; k < 8; ++k) __builtin_memcpy(&start[k], state + k * Lanes, sizeof(V));
        V s[8];
        for (int k = 0; k < 8; ++k) s[k] = start[k];

        for (size_t n = 0; n < blocks; ++n) {
            V w[16];
            loadWords(w, at);
            V a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
#pragma GCC unroll 64
            for (int t = 0; t < 64; ++t) {
                if (t >= 16) {
                    // w[t & 15] still holds word t - 16 of the schedule.
                    w[t & 15] += smallSigma0(w[(t - 15) & 15]) + w[(t - 7) & 15] + smallSigma1(w[(t - 2) & 15]);
                }
                const V t1 = h + bigSigma1(e) + choose(e, f, g) + kRoundConstants[t] + w[t & 15];
                const V t2 = bigSigma0(a) + majority(a, b, c);
                h = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }
            s[0] += a;
            s[1] += b;
            s[2] += c;
            s[3] += d;
            s[4] += e;
            s[5] += f;
            s[6] += g;
            s[7] += h;
            for (int lane = 0; lane < Lanes; ++lane) at[lane] += step[lane];
        }
        for (int k = 0; k < 8; ++k) {
            const V result = (s[k] & ~keep) | (start[k] & keep);
            __builtin_memcpy(state + k * Lanes, &result, sizeof(V));
        }
    }
};

}  // namespace sha256_lanes_rounds
