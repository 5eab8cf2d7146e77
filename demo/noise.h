// Grey noise from a 31-bit Fibonacci shift register, x^31 + x^3 + 1.
#pragma once

#include <cstdint>
#include <span>

namespace demo {

inline constexpr std::uint32_t kInitialSeed = 0x12345;

// One step: the grey byte of the state before the step, and the state after it.
struct NoiseStep {
  std::uint8_t noise;
  std::uint32_t next;
};

constexpr NoiseStep noise_step(std::uint32_t s) {
  const std::uint32_t t = s ^ (s >> 3);
  const std::uint32_t carry = t & 1;
  return {static_cast<std::uint8_t>(t >> 1), (s >> 1) | (carry << 30)};
}

// Fills the frame with grey pixels 0x00NNNNNN, advancing the register once per pixel. The
// fastest form this CPU runs: one of the build's fast forms (demo/noise_forms.h), else the
// word form.
void generate_noise(std::span<std::uint32_t> frame, std::uint32_t& seed);

// The forms every build has, each giving the same frame and the same final seed for every
// seed.
// One noise_step per pixel, as the generator is defined.
void generate_noise_portable(std::span<std::uint32_t> frame, std::uint32_t& seed);
// 56 bits of the register's stream per few word operations, in plain C++.
void generate_noise_words(std::span<std::uint32_t> frame, std::uint32_t& seed);

}  // namespace demo
