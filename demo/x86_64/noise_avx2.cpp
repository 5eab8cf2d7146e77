/*
 * Fills a frame with grey noise, eight pixels per vector store. The shared block loop walks the
 * frame and the bit stream and hands avx2_block a 64-bit window for each 56 pixels. The generator
 * may run only where the availability check returned true.
 */
#include <immintrin.h>

#include "demo/noise_blocks.h"
#include "demo/x86_64/noise_fast.h"

namespace demo {
namespace {

[[gnu::target("avx2")]] inline void avx2_block(std::uint32_t* out, std::uint64_t bits) {
  const __m256i shifts = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Byte 0 of each lane into bytes 0-2, byte 3 cleared.
  const __m256i grey =
      _mm256_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128, 0, 0, 0, -128,
                       4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
  for (std::uint32_t g = 0; g < blocks::kBlock / 8; ++g) {
    // Lane i reads bits i to i+7 of the shifted window, so a group needs just 15 bits; the last, g
    // = 6, ends at bit 62.
    const __m256i lanes = _mm256_set1_epi32(static_cast<int>(bits >> (8 * g)));
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_srlv_epi32(lanes, shifts), grey);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), pixels);
  }
}

}  // namespace

[[gnu::target("avx2")]] void generate_noise_avx2(std::span<std::uint32_t> frame,
                                                 std::uint32_t& seed) {
  blocks::generate_by_blocks<avx2_block>(frame, seed);
}

bool noise_avx2_available() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace demo
