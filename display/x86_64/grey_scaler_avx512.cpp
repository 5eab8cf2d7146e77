// The AVX-512 rows of the mode 13h scaler (see scaler_frame.h), 64 columns a step.
//
// Why these instructions: vpdpbusd (VNNI) sums the three colour bytes of 16 samples in one
// instruction, where 256-bit code takes vpmaddubsw and vpmaddwd for 8; vpermt2w and vpermt2b
// then narrow 64 sums to 64 bytes across the whole register, with no lane fix-up after.
#include <immintrin.h>

#include <array>

#include "display/x86_64/fast_converters.h"
#include "display/x86_64/scaler_frame.h"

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

// Four vectors of 16 sums (at most 765) to 64 grey bytes, sum >> 2, byte i from word
// order[i] / 2 of the sums' words.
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

// The sums of the even pixels of the 32 at p, the first 16 pixels' in the even lanes and the
// others' in the odd ones: each weighted only in its even dwords, those of the second moved up
// one lane within their qword.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] inline __m512i even_pixel_sums(
    const std::uint8_t* p) {
  const __m512i even = _mm512_set1_epi64(0x0000000000010101);
  const __m512i first = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_loadu_si512(p), even);
  const __m512i second =
      _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_loadu_si512(p + 64), even);
  // The zero-masked form with every lane kept: the same instruction, with a defined
  // pass-through operand.
  return _mm512_or_si512(first, _mm512_maskz_slli_epi64(__mmask8{0xFF}, second, 32));
}

// Frames 640 wide (h_step 2048): every other pixel. Lane 2k of the sums of columns 16g.. holds
// column 16g + k, lane 2k + 1 column 16g + 8 + k; the narrowing puts them in order.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vnni")]] void every_other_row(
    const std::uint8_t* row, std::byte* out) {
  static constexpr std::array<std::uint8_t, 64> kOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (int c = 0; c < 64; ++c) {
      const int r = c % 16;
      const int lane = r < 8 ? 2 * r : 2 * (r - 8) + 1;
      order[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(2 * (16 * (c / 16) + lane));
    }
    return order;
  }();
  const __m512i order = _mm512_loadu_si512(kOrder.data());
  for (std::uint32_t x = 0; x < kVgaScreenWidth; x += 64) {
    const std::uint8_t* p = row + 8 * x;
    store_greys(out + x, even_pixel_sums(p), even_pixel_sums(p + 128), even_pixel_sums(p + 256),
                even_pixel_sums(p + 384), order);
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
