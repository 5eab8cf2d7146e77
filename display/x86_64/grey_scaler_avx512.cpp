// The AVX-512 rows of the mode 13h scaler (see scaler_frame.h), 64 columns a step; frames 640
// wide take the AVX2 row.
//
// Why these instructions: vpdpbusd (VNNI) sums the three colour bytes of 16 samples in one
// instruction, where 256-bit code takes vpmaddubsw and vpmaddwd for 8; vpermt2w and vpermt2b
// then narrow 64 sums to 64 bytes across the whole register, with no lane fix-up after.
#include <immintrin.h>

#include <array>

#include "display/x86_64/fast_converters.h"
#include "display/x86_64/scaler_frame.h"
#include "display/x86_64/scaler_rows_avx2.h"

namespace display {
namespace {

// Sixteen 4-byte samples to b + g + r per 32-bit lane; the fourth byte is weighted 0.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline __m512i sample_sums(
    __m512i samples) {
  return _mm512_dpbusd_epi32(_mm512_setzero_si512(), samples, _mm512_set1_epi32(0x00010101));
}

// The low bytes of the 64 words of two vectors, in column order.
constexpr std::array<std::uint8_t, 64> kEvenBytes = [] {
  std::array<std::uint8_t, 64> even{};
  for (int i = 0; i < 64; ++i) even[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(2 * i);
  return even;
}();

// Four vectors of 16 sums (at most 765) to 64 grey bytes, sum >> 2, in column order;
// even_bytes is kEvenBytes, loaded once per row by the caller.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline void store_greys(
    std::byte* out, __m512i s0, __m512i s1, __m512i s2, __m512i s3, __m512i even_bytes) {
  const __m512i even_words =
      _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                       24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i w01 = _mm512_srli_epi16(_mm512_permutex2var_epi16(s0, even_words, s1), 2);
  const __m512i w23 = _mm512_srli_epi16(_mm512_permutex2var_epi16(s2, even_words, s3), 2);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi8(w01, even_bytes, w23));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] void contiguous_row(
    const std::uint8_t* row, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 64) {
    const std::uint8_t* p = row + 4 * x;
    store_greys(out + x, sample_sums(_mm512_loadu_si512(p)),
                sample_sums(_mm512_loadu_si512(p + 64)), sample_sums(_mm512_loadu_si512(p + 128)),
                sample_sums(_mm512_loadu_si512(p + 192)), _mm512_loadu_si512(kEvenBytes.data()));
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
                gathered_sums(row, columns + x + 32), gathered_sums(row, columns + x + 48),
                _mm512_loadu_si512(kEvenBytes.data()));
  }
}

struct Avx512Rows {
  static void contiguous(const std::uint8_t* row, std::byte* out) { contiguous_row(row, out); }
  // Frames 640 wide: the AVX2 row (see scaler_rows_avx2.h).
  static void every_other(const std::uint8_t* row, std::byte* out) {
    scaler::every_other_row_avx2(row, out);
  }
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
