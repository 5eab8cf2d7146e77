#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "demo/noise.h"

namespace {

constexpr std::size_t kFramePixels = 320 * 200;

std::vector<std::uint8_t> greys(const std::vector<std::uint32_t>& frame, std::size_t from,
                                std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = from; i < from + count; ++i) out.push_back(frame[i] & 0xFF);
  return out;
}

TEST(Noise, FirstFramesFromTheInitialState) {
  std::uint32_t seed = demo::kInitialSeed;
  EXPECT_EQ(demo::noise_step(seed).next, 0x400091A2u);

  std::vector<std::uint32_t> frame(kFramePixels);
  demo::generate_noise(frame, seed);
  EXPECT_EQ(greys(frame, 0, 16),
            (std::vector<std::uint8_t>{0x96, 0xCB, 0xE5, 0x72, 0x39, 0x1C, 0x0E, 0x07, 0x83, 0x41,
                                       0x20, 0x10, 0x08, 0x04, 0x02, 0x01}));
  EXPECT_EQ(frame[0], 0x00969696u);
  EXPECT_EQ(frame[1], 0x00CBCBCBu);
  EXPECT_EQ(greys(frame, 63996, 4), (std::vector<std::uint8_t>{0x1F, 0x0F, 0x07, 0x03}));
  EXPECT_EQ(seed, 0x7764436Eu);

  // The register runs on across the frame boundary.
  demo::generate_noise(frame, seed);
  EXPECT_EQ(greys(frame, 0, 6), (std::vector<std::uint8_t>{0x81, 0xC0, 0x60, 0xB0, 0x58, 0x2C}));
  EXPECT_EQ(seed, 0x72E77EF9u);
}

TEST(Noise, PixelsAreGreyAndTheStateStaysInRange) {
  std::uint32_t seed = demo::kInitialSeed;
  std::vector<std::uint32_t> frame(kFramePixels);
  for (int n = 0; n < 3; ++n) {
    demo::generate_noise(frame, seed);
    for (std::uint32_t p : frame) {
      ASSERT_EQ(p >> 24, 0u);
      ASSERT_EQ(p, (p & 0xFF) * 0x010101u);
    }
    EXPECT_NE(seed, 0u);
    EXPECT_EQ(seed >> 31, 0u);
  }
}

// The register is linear over GF(2): one step is a 31 x 31 bit matrix, and stepping n times
// is its n-th power. 2^31 - 1 is prime, so a state that returns after 2^31 - 1 steps and is
// not a fixed point has exactly that period.
using BitMatrix = std::array<std::uint32_t, 31>;  // column c: the image of state bit c

std::uint32_t step_through(const BitMatrix& m, std::uint32_t state) {
  std::uint32_t out = 0;
  for (int c = 0; c < 31; ++c) {
    if ((state >> c) & 1) out ^= m[c];
  }
  return out;
}

BitMatrix multiply(const BitMatrix& a, const BitMatrix& b) {
  BitMatrix out{};
  for (int c = 0; c < 31; ++c) out[c] = step_through(a, b[c]);
  return out;
}

TEST(Noise, PeriodIsTwoToTheThirtyOneMinusOne) {
  BitMatrix step{};
  for (int c = 0; c < 31; ++c) step[c] = demo::noise_step(1u << c).next;
  BitMatrix power{};
  for (int c = 0; c < 31; ++c) power[c] = 1u << c;
  BitMatrix square = step;
  for (std::uint64_t n = (1ull << 31) - 1; n != 0; n >>= 1) {
    if (n & 1) power = multiply(square, power);
    square = multiply(square, square);
  }
  EXPECT_EQ(step_through(power, demo::kInitialSeed), demo::kInitialSeed);
  EXPECT_NE(demo::noise_step(demo::kInitialSeed).next, demo::kInitialSeed);
}

}  // namespace
