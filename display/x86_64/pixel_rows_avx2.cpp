// AVX2 row functions. Each function carries its own target attribute instead of the file
// being built with -mavx2: inline functions from headers instantiated here would otherwise be
// AVX2 code that the linker may pick for callers on any x86-64.
#include "display/x86_64/pixel_rows_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "display/pixel_rows.h"

namespace display::rows::avx2 {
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

// Two vectors loaded, then two stored: measured faster here than longer runs of loads, and
// than aligning the stores first, for rows both short and long.
[[gnu::target("avx2")]] void bgr32(const Pixel* source, std::byte* destination,
                                   std::uint32_t width) {
  const __m256i swap = lanes(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const Pixel* in = source;
  const Pixel* const end = source + width;
  std::byte* out = destination;
  for (; end - in >= 16; in += 16, out += 64) {
    const __m256i a = _mm256_shuffle_epi8(load(in), swap);
    const __m256i b = _mm256_shuffle_epi8(load(in + 8), swap);
    store(out, a);
    store(out + 32, b);
  }
  for (; end - in >= 8; in += 8, out += 32) store(out, _mm256_shuffle_epi8(load(in), swap));
  rows::bgr32(in, out, static_cast<std::uint32_t>(end - in));
}

namespace {

// Eight pixels, two groups of four, to three words per 128-bit lane (dwords 0-2 and 4-6).
// The portable form joins the words by addition: word 0 = p0 + (p1 << 24), word 1 =
// (p1 >> 8) + (p2 << 16), word 2 = (p2 >> 16) + (p3 << 8). That is the three colour bytes of
// each pixel, packed, plus the top bytes of p0, p1 and p2 added in at bytes 3, 6 and 9 with
// their carries (p3's top byte is shifted out). One shuffle packs the colours; when a top
// byte is set, a second places the top bytes and a 32-bit add joins them as the portable
// form does.
template <bool SwapRedBlue>
[[gnu::target("avx2")]] inline __m256i pack24_lanes(__m256i pixels, bool with_tops) {
  const __m256i colours =
      SwapRedBlue ? lanes(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, kZero, kZero, kZero, kZero)
                  : lanes(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZero, kZero, kZero, kZero);
  const __m256i packed = _mm256_shuffle_epi8(pixels, colours);
  if (!with_tops) return packed;
  const __m256i tops = lanes(kZero, kZero, kZero, 3, kZero, kZero, 7, kZero, kZero, 11, kZero,
                             kZero, kZero, kZero, kZero, kZero);
  return _mm256_add_epi32(packed, _mm256_shuffle_epi8(pixels, tops));
}

[[gnu::target("avx2")]] inline __m256i words(int w0, int w1, int w2, int w3, int w4, int w5, int w6,
                                             int w7) {
  return _mm256_setr_epi32(w0, w1, w2, w3, w4, w5, w6, w7);
}

// 32 pixels a step into three whole vectors; then 8 a step as 16 + 8 bytes; the pixels left
// over, fewer than 8, by the portable form.
template <bool SwapRedBlue>
[[gnu::target("avx2")]] inline void pack24(const Pixel* source, std::byte* destination,
                                           std::uint32_t width) {
  const __m256i top_bytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i pa = load(source + x), pb = load(source + x + 8);
    const __m256i pc = load(source + x + 16), pd = load(source + x + 24);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(pa, pb), _mm256_or_si256(pc, pd));
    const bool with_tops = !_mm256_testz_si256(any, top_bytes);
    const __m256i a = pack24_lanes<SwapRedBlue>(pa, with_tops);
    const __m256i b = pack24_lanes<SwapRedBlue>(pb, with_tops);
    const __m256i c = pack24_lanes<SwapRedBlue>(pc, with_tops);
    const __m256i d = pack24_lanes<SwapRedBlue>(pd, with_tops);
    // a0-a5 b0 b1 | b2-b5 c0-c3 | c4 c5 d0-d5, where lane words 0-2 and 4-6 hold 0-5.
    const __m256i out0 =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, words(0, 1, 2, 4, 5, 6, 0, 0)),
                           _mm256_permutevar8x32_epi32(b, words(0, 0, 0, 0, 0, 0, 0, 1)), 0xC0);
    const __m256i out1 =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, words(2, 4, 5, 6, 0, 0, 0, 0)),
                           _mm256_permutevar8x32_epi32(c, words(0, 0, 0, 0, 0, 1, 2, 4)), 0xF0);
    const __m256i out2 =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c, words(5, 6, 0, 0, 0, 0, 0, 0)),
                           _mm256_permutevar8x32_epi32(d, words(0, 0, 0, 1, 2, 4, 5, 6)), 0xFC);
    std::byte* out = destination + 3 * x;
    store(out, out0);
    store(out + 32, out1);
    store(out + 64, out2);
  }
  for (; x + 8 <= width; x += 8) {
    const __m256i p = load(source + x);
    const bool with_tops = !_mm256_testz_si256(p, top_bytes);
    const __m256i packed = _mm256_permutevar8x32_epi32(pack24_lanes<SwapRedBlue>(p, with_tops),
                                                       words(0, 1, 2, 4, 5, 6, 0, 0));
    auto* out = reinterpret_cast<__m128i*>(destination + 3 * x);
    _mm_storeu_si128(out, _mm256_castsi256_si128(packed));
    _mm_storel_epi64(out + 1, _mm256_extracti128_si256(packed, 1));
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

}  // namespace display::rows::avx2
