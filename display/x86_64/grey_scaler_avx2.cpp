// The AVX2 rows of the mode 13h scaler (see scaler_frame.h), 32 columns a step.
#include <immintrin.h>

#include "display/x86_64/fast_converters.h"
#include "display/x86_64/scaler_frame.h"
#include "display/x86_64/scaler_rows_avx2.h"

namespace display {
namespace {

// Eight 4-byte samples to (b + g + r) per 32-bit lane; the fourth byte is weighted 0.
[[gnu::target("avx2")]] inline __m256i sample_sums(__m256i samples) {
  const __m256i pairs = _mm256_maddubs_epi16(samples, _mm256_set1_epi32(0x00010101));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

// Four vectors of eight sums to 32 grey bytes, sum >> 2, in column order.
[[gnu::target("avx2")]] inline void store_greys(std::byte* out, __m256i s0, __m256i s1, __m256i s2,
                                                __m256i s3) {
  const __m256i w01 = _mm256_srli_epi16(_mm256_packus_epi32(s0, s1), 2);
  const __m256i w23 = _mm256_srli_epi16(_mm256_packus_epi32(s2, s3), 2);
  // Per lane: s0 s1 s2 s3 four columns each; dwords back into column order.
  const __m256i greys = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w01, w23),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), greys);
}

[[gnu::target("avx2")]] void contiguous_row(const std::uint8_t* row, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 32) {
    const auto* p = reinterpret_cast<const __m256i*>(row + 4 * x);
    store_greys(out + x, sample_sums(_mm256_loadu_si256(p)), sample_sums(_mm256_loadu_si256(p + 1)),
                sample_sums(_mm256_loadu_si256(p + 2)), sample_sums(_mm256_loadu_si256(p + 3)));
  }
}

// The sums of the even pixels of the 16 at q: a0 a2 b0 b2 | a4 a6 b4 b6, then the 64-bit
// halves into column order.
[[gnu::target("avx2")]] inline __m256i even_pixel_sums(const __m256i* q) {
  const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(q));
  const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(q + 1));
  const __m256i picked = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  return sample_sums(_mm256_permute4x64_epi64(picked, 0xD8));
}

[[gnu::target("avx2")]] inline __m256i gathered_sums(const std::uint8_t* row,
                                                     const std::int32_t* columns) {
  const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns));
  return sample_sums(_mm256_i32gather_epi32(reinterpret_cast<const int*>(row), offsets, 1));
}

[[gnu::target("avx2")]] void gathered_row(const std::uint8_t* row, const std::int32_t* columns,
                                          std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 32) {
    store_greys(out + x, gathered_sums(row, columns + x), gathered_sums(row, columns + x + 8),
                gathered_sums(row, columns + x + 16), gathered_sums(row, columns + x + 24));
  }
}

struct Avx2Rows {
  static void contiguous(const std::uint8_t* row, std::byte* out) { contiguous_row(row, out); }
  static void every_other(const std::uint8_t* row, std::byte* out) {
    scaler::every_other_row_avx2(row, out);
  }
  static void gathered(const std::uint8_t* row, const std::int32_t* columns, std::byte* out) {
    gathered_row(row, columns, out);
  }
};

}  // namespace

// Frames 640 wide (h_step 2048): every other pixel. Two loads and one even-dword pick per
// eight columns instead of a gather, which is slow on some CPUs.
[[gnu::target("avx2")]] void scaler::every_other_row_avx2(const std::uint8_t* row, std::byte* out) {
  const auto* p = reinterpret_cast<const __m256i*>(row);
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 32, p += 8) {
    store_greys(out + x, even_pixel_sums(p), even_pixel_sums(p + 2), even_pixel_sums(p + 4),
                even_pixel_sums(p + 6));
  }
}

void convert_grey_scaled_avx2(Display& display, const Pixel32* source,
                              platform::FlatAddress destination) {
  scaler::scale_frame<Avx2Rows>(display, source, destination);
}

}  // namespace display
