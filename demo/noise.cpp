#include "demo/noise.h"

#include <immintrin.h>

namespace demo {

void generate_noise_portable(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  std::uint32_t s = seed;
  for (std::uint32_t& pixel : frame) {
    const NoiseStep step = noise_step(s);
    pixel = std::uint32_t{step.noise} * 0x010101u;
    s = step.next;
  }
  seed = s;
}

namespace {

// The register as a bit stream: a_0..a_30 are the seed's bits and a_{k+31} = a_k ^ a_{k+3},
// so the state after n steps is a_n..a_{n+30}. Bit j of t = s ^ (s >> 3), for j up to 27, is
// a_{n+j} ^ a_{n+j+3} = a_{n+j+31}; the grey byte (t >> 1) & FFh of pixel n is therefore
// a_{n+32}..a_{n+39}, eight bits read straight off the stream.
//
// Applying the recurrence twice gives a_{k+62} = a_k ^ a_{k+6}: from a window of 62 stream
// bits, the next 56 follow in one shift and one XOR.
constexpr std::uint64_t kLow56 = (std::uint64_t{1} << 56) - 1;
constexpr std::uint32_t kStateMask = 0x7FFFFFFF;
constexpr std::uint32_t kBlock = 56;  // pixels per window step

// Window a_m..a_{m+61} to window a_{m+56}..a_{m+117}.
constexpr std::uint64_t advance56(std::uint64_t window) {
  return (window >> 56) | (((window ^ (window >> 6)) & kLow56) << 6);
}

// The window a_0..a_61 of a state below 2^31, 28 bits of the plain recurrence at a time.
constexpr std::uint64_t first_window(std::uint32_t state) {
  const std::uint32_t next28 = (state ^ (state >> 3)) & 0x0FFFFFFF;  // a_31..a_58
  const std::uint32_t later = (state >> 28) | (next28 << 3);         // a_28..a_58
  const std::uint32_t after = (later ^ (later >> 3)) & 0x7;          // a_59..a_61
  return std::uint64_t{state} | (std::uint64_t{next28} << 31) | (std::uint64_t{after} << 59);
}

// Fills the frame block by block: Block(out, bits) writes 56 pixels whose grey bytes are bits
// 0-7, 1-8, ... 55-62 of bits. The pixels after the last whole block are written one by one.
// Always inlined, so that an AVX2 caller's Block is inlined too.
template <void (*Block)(std::uint32_t*, std::uint64_t)>
[[gnu::always_inline]] inline void generate_by_blocks(std::span<std::uint32_t> frame,
                                                      std::uint32_t& seed) {
  std::uint32_t* out = frame.data();
  std::size_t left = frame.size();
  std::uint32_t state = seed;
  if (left == 0) return;
  if ((state >> 31) != 0) {
    // Bit 31 is ORed into bit 30 by the first step: not linear, so take that step as defined.
    const NoiseStep step = noise_step(state);
    *out++ = std::uint32_t{step.noise} * 0x010101u;
    --left;
    state = step.next;
  }
  std::uint64_t current = first_window(state);  // a_n..a_{n+61}, n the pixels done
  std::uint64_t next = advance56(current);      // a_{n+56}..a_{n+117}
  for (; left >= kBlock; left -= kBlock, out += kBlock) {
    Block(out, (current >> 32) | (next << 24));  // a_{n+32}..a_{n+95}
    current = next;
    next = advance56(next);
  }
  const std::uint64_t bits = (current >> 32) | (next << 24);
  for (std::size_t i = 0; i < left; ++i) {
    out[i] = static_cast<std::uint32_t>((bits >> i) & 0xFF) * 0x010101u;
  }
  // The state after the last pixel: a_{n+left}.., from current and, past its end, next.
  const auto r = static_cast<unsigned>(left);
  seed = static_cast<std::uint32_t>((current >> r) | (next << (kBlock - r))) & kStateMask;
}

inline void words_block(std::uint32_t* out, std::uint64_t bits) {
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    out[i] = static_cast<std::uint32_t>((bits >> i) & 0xFF) * 0x010101u;
  }
}

[[gnu::target("avx2")]] inline void avx2_block(std::uint32_t* out, std::uint64_t bits) {
  const __m256i shifts = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Byte 0 of each lane into bytes 0-2, byte 3 cleared.
  const __m256i grey =
      _mm256_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128, 0, 0, 0, -128,
                       4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
  for (std::uint32_t g = 0; g < kBlock / 8; ++g) {
    const __m256i lanes = _mm256_set1_epi32(static_cast<int>(bits >> (8 * g)));
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_srlv_epi32(lanes, shifts), grey);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), pixels);
  }
}

using Generator = void (*)(std::span<std::uint32_t>, std::uint32_t&);

Generator fastest_generator() {
  return noise_avx2_available() ? generate_noise_avx2 : generate_noise_words;
}

}  // namespace

void generate_noise_words(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  generate_by_blocks<words_block>(frame, seed);
}

[[gnu::target("avx2")]] void generate_noise_avx2(std::span<std::uint32_t> frame,
                                                 std::uint32_t& seed) {
  generate_by_blocks<avx2_block>(frame, seed);
}

bool noise_avx2_available() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

void generate_noise(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  static const Generator generator = fastest_generator();
  generator(frame, seed);
}

}  // namespace demo
