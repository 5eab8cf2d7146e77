// The AVX-512 rows of the mode 13h scaler (see scaler_frame.h), 64 columns a step.
//
// Why these instructions: vpdpbusd (VNNI) sums the three colour bytes of 16 samples in one
// instruction, where 256-bit code takes vpmaddubsw and vpmaddwd for 8; vpermt2w and vpermt2b
// then narrow 64 sums to 64 bytes across the whole register, with no lane fix-up after.
#include <immintrin.h>

#include "display/x86_64/fast_converters.h"
#include "display/x86_64/scaler_frame.h"

namespace display {
namespace {

// Sixteen 4-byte samples to b + g + r per 32-bit lane; the fourth byte is weighted 0.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline __m512i sample_sums(
    __m512i samples) {
  return _mm512_dpbusd_epi32(_mm512_setzero_si512(), samples, _mm512_set1_epi32(0x00010101));
}

// Four vectors of 16 sums (at most 765) to 64 grey bytes, sum >> 2, in column order.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline void store_greys(
    std::byte* out, __m512i s0, __m512i s1, __m512i s2, __m512i s3) {
  const __m512i even_words =
      _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                       24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i w01 = _mm512_srli_epi16(_mm512_permutex2var_epi16(s0, even_words, s1), 2);
  const __m512i w23 = _mm512_srli_epi16(_mm512_permutex2var_epi16(s2, even_words, s3), 2);
  const __m512i even_bytes = _mm512_set_epi8(
      126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90, 88,
      86, 84, 82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42,
      40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi8(w01, even_bytes, w23));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] void contiguous_row(
    const std::uint8_t* row, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 64) {
    const std::uint8_t* p = row + 4 * x;
    store_greys(out + x, sample_sums(_mm512_loadu_si512(p)),
                sample_sums(_mm512_loadu_si512(p + 64)), sample_sums(_mm512_loadu_si512(p + 128)),
                sample_sums(_mm512_loadu_si512(p + 192)));
  }
}

// The sums of the even pixels of the 32 at p: one vpermt2d picks them from two loads.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline __m512i even_pixel_sums(
    const std::uint8_t* p) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  return sample_sums(
      _mm512_permutex2var_epi32(_mm512_loadu_si512(p), even, _mm512_loadu_si512(p + 64)));
}

// Frames 640 wide (h_step 2048): every other pixel.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] void every_other_row(
    const std::uint8_t* row, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 64) {
    const std::uint8_t* p = row + 8 * x;
    store_greys(out + x, even_pixel_sums(p), even_pixel_sums(p + 128), even_pixel_sums(p + 256),
                even_pixel_sums(p + 384));
  }
}

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline __m512i gathered_sums(
    const std::uint8_t* row, const std::int32_t* columns) {
  const __m512i offsets = _mm512_loadu_si512(columns);
  // The masked form with every lane gathered: the same instruction, with a defined
  // pass-through operand.
  return sample_sums(
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16{0xFFFF}, offsets, row, 1));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] void gathered_row(
    const std::uint8_t* row, const std::int32_t* columns, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 64) {
    store_greys(out + x, gathered_sums(row, columns + x), gathered_sums(row, columns + x + 16),
                gathered_sums(row, columns + x + 32), gathered_sums(row, columns + x + 48));
  }
}

struct Avx512Rows {
  static void contiguous(const std::uint8_t* row, std::byte* out) { contiguous_row(row, out); }
  static void every_other(const std::uint8_t* row, std::byte* out) { every_other_row(row, out); }
  static void gathered(const std::uint8_t* row, const std::int32_t* columns, std::byte* out) {
    gathered_row(row, columns, out);
  }
};

}  // namespace

void convert_grey_scaled_avx512(Display& display, const Pixel32* source,
                                platform::FlatAddress destination) {
  scaler::scale_frame<Avx512Rows>(display, source, destination);
}

}  // namespace display
