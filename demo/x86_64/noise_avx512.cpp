// The AVX-512 form of the noise generator (F, BW and VBMI).
//
// Why vpmultishiftqb: pixel i's grey byte is the 8 stream bits from offset i of the 64-bit
// window, and vpmultishiftqb copies an 8-bit window from any bit offset of a qword into each
// byte: with the window broadcast, one of them, zero-masked to clear each pixel's top byte,
// makes 16 finished pixels, where the AVX2 form shifts and shuffles 8.
#include <immintrin.h>

#include <array>

#include "demo/noise_blocks.h"
#include "demo/x86_64/noise_fast.h"

namespace demo {
namespace {

// Bytes 0-2 of pixel i's lane take the window at offset first + i.
constexpr std::array<std::uint8_t, 64> offsets(int first) {
  std::array<std::uint8_t, 64> table{};
  for (int i = 0; i < 64; ++i)
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i / 4);
  return table;
}

constexpr __mmask64 kColourBytes = 0x7777777777777777;

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i sixteen_pixels(
    __m512i window, const std::array<std::uint8_t, 64>& offsets) {
  return _mm512_maskz_multishift_epi64_epi8(kColourBytes, _mm512_loadu_si512(offsets.data()),
                                            window);
}

// 56 pixels: three vectors of 16 and a masked store of the fourth's first 8.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline void avx512_block(std::uint32_t* out,
                                                                        std::uint64_t bits) {
  static constexpr std::array<std::uint8_t, 64> kOffsets[4] = {offsets(0), offsets(16), offsets(32),
                                                               offsets(48)};
  const __m512i window = _mm512_set1_epi64(static_cast<long long>(bits));
  for (int g = 0; g < 3; ++g) {
    _mm512_storeu_si512(out + 16 * g, sixteen_pixels(window, kOffsets[g]));
  }
  _mm512_mask_storeu_epi32(out + 48, __mmask16{0x00FF}, sixteen_pixels(window, kOffsets[3]));
}

}  // namespace

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void generate_noise_avx512(
    std::span<std::uint32_t> frame, std::uint32_t& seed) {
  blocks::generate_by_blocks<avx512_block>(frame, seed);
}

bool noise_avx512_available() {
  static const bool supported = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return supported;
}

}  // namespace demo
