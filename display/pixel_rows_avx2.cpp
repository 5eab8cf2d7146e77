// AVX2 row functions. Each function carries its own target attribute instead of the file
// being built with -mavx2: inline functions from headers instantiated here would otherwise be
// AVX2 code that the linker may pick for callers on any x86-64.
#include "display/pixel_rows_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "display/pixel_rows.h"

namespace display {

bool cpu_has_avx2() {
  // Checks the CPUID bit and that the operating system saves the YMM registers.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

namespace rows::avx2 {
namespace {

[[gnu::target("avx2")]] inline __m256i load(const Pixel* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2")]] inline void store(std::byte* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The same 16-byte pattern in both lanes.
[[gnu::target("avx2")]] inline __m256i lanes(std::int8_t b0, std::int8_t b1, std::int8_t b2,
                                             std::int8_t b3, std::int8_t b4, std::int8_t b5,
                                             std::int8_t b6, std::int8_t b7, std::int8_t b8,
                                             std::int8_t b9, std::int8_t b10, std::int8_t b11,
                                             std::int8_t b12, std::int8_t b13, std::int8_t b14,
                                             std::int8_t b15) {
  return _mm256_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b0,
                          b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
}

constexpr std::int8_t kZero = -128;  // a shuffle index that yields 0

}  // namespace

void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::memcpy(destination, source, std::size_t{width} * 4);
}

[[gnu::target("avx2")]] void bgr32(const Pixel* source, std::byte* destination,
                                   std::uint32_t width) {
  const __m256i swap = lanes(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a = _mm256_shuffle_epi8(load(source + x), swap);
    const __m256i b = _mm256_shuffle_epi8(load(source + x + 8), swap);
    store(destination + 4 * x, a);
    store(destination + 4 * x + 32, b);
  }
  for (; x + 8 <= width; x += 8) {
    store(destination + 4 * x, _mm256_shuffle_epi8(load(source + x), swap));
  }
  rows::bgr32(source + x, destination + 4 * x, width - x);
}

namespace {

// Eight pixels, two groups of four, into 24 bytes at the bottom of the vector. The portable
// form joins the words by addition: word 0 = p0 + (p1 << 24), word 1 = (p1 >> 8) + (p2 << 16),
// word 2 = (p2 >> 16) + (p3 << 8). That is the three colour bytes of each pixel, packed, plus
// the top bytes of p0, p1 and p2 added in at bytes 3, 6 and 9 with their carries; p3's top
// byte is shifted out. One shuffle packs the colours, a second places the top bytes, a 32-bit
// add joins them exactly as the portable form does.
template <bool SwapRedBlue>
[[gnu::target("avx2")]] inline __m256i pack24_vector(__m256i pixels) {
  const __m256i colours =
      SwapRedBlue ? lanes(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, kZero, kZero, kZero, kZero)
                  : lanes(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZero, kZero, kZero, kZero);
  const __m256i tops = lanes(kZero, kZero, kZero, 3, kZero, kZero, 7, kZero, kZero, 11, kZero,
                             kZero, kZero, kZero, kZero, kZero);
  const __m256i words =
      _mm256_add_epi32(_mm256_shuffle_epi8(pixels, colours), _mm256_shuffle_epi8(pixels, tops));
  // Lane words 0-2 of both lanes to words 0-5.
  return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Each 8-pixel step stores 32 bytes of which 24 are its own; the next step overwrites the
// other 8. Steps run while that store still ends inside the row.
template <bool SwapRedBlue>
[[gnu::target("avx2")]] inline void pack24(const Pixel* source, std::byte* destination,
                                           std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 35 <= width; x += 32) {
    const __m256i a = pack24_vector<SwapRedBlue>(load(source + x));
    const __m256i b = pack24_vector<SwapRedBlue>(load(source + x + 8));
    const __m256i c = pack24_vector<SwapRedBlue>(load(source + x + 16));
    const __m256i d = pack24_vector<SwapRedBlue>(load(source + x + 24));
    std::byte* out = destination + 3 * x;
    store(out, a);
    store(out + 24, b);
    store(out + 48, c);
    store(out + 72, d);
  }
  for (; x + 11 <= width; x += 8) {
    store(destination + 3 * x, pack24_vector<SwapRedBlue>(load(source + x)));
  }
  // x is a multiple of 4: the portable form's groups line up with the ones above.
  if constexpr (SwapRedBlue) {
    rows::bgr24(source + x, destination + 3 * x, width - x);
  } else {
    rows::rgb24(source + x, destination + 3 * x, width - x);
  }
}

// 16-bit layouts: one multiply-add moves the five red and blue bits of each pixel to their
// places (a 16-bit multiply by 2^k is a shift within the 32-bit sum, which has room to spare),
// green is masked and shifted, and the sum shifted down by three. All fields are disjoint, so
// the sum is the portable form's OR.
struct Pack16Fields {
  std::int16_t blue_factor;
  std::int16_t red_factor;
  std::int32_t green_mask;
  int green_shift;
};
constexpr Pack16Fields k565{1, 2048, 0xFC00, 2};
constexpr Pack16Fields k565BlueTop{2048, 1, 0xFC00, 2};
constexpr Pack16Fields k555{1, 1024, 0xF800, 3};
constexpr Pack16Fields k555BlueTop{1024, 1, 0xF800, 3};

template <Pack16Fields F>
[[gnu::target("avx2")]] inline __m256i pack16_vector(__m256i pixels) {
  const __m256i red_blue = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00F800F8));
  const __m256i placed = _mm256_madd_epi16(
      red_blue, _mm256_set1_epi32(static_cast<std::int32_t>(
                    (static_cast<std::uint32_t>(static_cast<std::uint16_t>(F.red_factor)) << 16) |
                    static_cast<std::uint16_t>(F.blue_factor))));
  const __m256i green =
      _mm256_srli_epi32(_mm256_and_si256(pixels, _mm256_set1_epi32(F.green_mask)), F.green_shift);
  return _mm256_srli_epi32(_mm256_add_epi32(placed, green), 3);
}

template <Pack16Fields F, void (*Portable)(const Pixel*, std::byte*, std::uint32_t)>
[[gnu::target("avx2")]] inline void pack16(const Pixel* source, std::byte* destination,
                                           std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a = pack16_vector<F>(load(source + x));
    const __m256i b = pack16_vector<F>(load(source + x + 8));
    // packus interleaves the lanes: a0-3 b0-3 a4-7 b4-7; put them back in order.
    store(destination + 2 * x, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
  }
  if (x + 8 <= width) {
    const __m256i a = pack16_vector<F>(load(source + x));
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * x), words);
    x += 8;
  }
  // x is even: the portable form's pairs line up with the ones above.
  Portable(source + x, destination + 2 * x, width - x);
}

}  // namespace

[[gnu::target("avx2")]] void rgb24(const Pixel* source, std::byte* destination,
                                   std::uint32_t width) {
  pack24<false>(source, destination, width);
}
[[gnu::target("avx2")]] void bgr24(const Pixel* source, std::byte* destination,
                                   std::uint32_t width) {
  pack24<true>(source, destination, width);
}
[[gnu::target("avx2")]] void rgb565(const Pixel* source, std::byte* destination,
                                    std::uint32_t width) {
  pack16<k565, rows::rgb565>(source, destination, width);
}
[[gnu::target("avx2")]] void bgr565(const Pixel* source, std::byte* destination,
                                    std::uint32_t width) {
  pack16<k565BlueTop, rows::bgr565>(source, destination, width);
}
[[gnu::target("avx2")]] void rgb555(const Pixel* source, std::byte* destination,
                                    std::uint32_t width) {
  pack16<k555, rows::rgb555>(source, destination, width);
}
[[gnu::target("avx2")]] void bgr555(const Pixel* source, std::byte* destination,
                                    std::uint32_t width) {
  pack16<k555BlueTop, rows::bgr555>(source, destination, width);
}

}  // namespace rows::avx2
}  // namespace display
