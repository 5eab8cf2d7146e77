// The block form of the noise generator, shared by its word and vector forms.
//
// The register as a bit stream: a_0..a_30 are the seed's bits and a_{k+31} = a_k ^ a_{k+3},
// so the state after n steps is a_n..a_{n+30}. Bit j of t = s ^ (s >> 3), for j up to 27, is
// a_{n+j} ^ a_{n+j+3} = a_{n+j+31}; the grey byte (t >> 1) & FFh of pixel n is therefore
// a_{n+32}..a_{n+39}, eight bits read straight off the stream.
//
// Applying the recurrence twice gives a_{k+62} = a_k ^ a_{k+6}: from a window of 62 stream
// bits, the next 56 follow in one shift and one XOR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "demo/noise.h"

namespace demo::blocks {

inline constexpr std::uint64_t kLow56 = (std::uint64_t{1} << 56) - 1;
inline constexpr std::uint32_t kStateMask = 0x7FFFFFFF;
inline constexpr std::uint32_t kBlock = 56;  // pixels per window step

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
// Always inlined, so that a vector caller's Block is inlined too.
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

}  // namespace demo::blocks
