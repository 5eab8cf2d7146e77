// The fast forms of the noise generator against the portable one, bit for bit: every frame
// and the seed after it, across frame boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "demo/noise.h"
#include "demo/x86_64/noise_fast.h"

namespace {

using Generator = void (*)(std::span<std::uint32_t>, std::uint32_t&);

struct GeneratorForm {
  const char* name;
  Generator generate;
  bool needs_avx2;
};

const GeneratorForm kGenerators[] = {
    {"words", demo::generate_noise_words, false},
    {"avx2", demo::generate_noise_avx2, true},
    {"chosen", demo::generate_noise, false},
};

// Several frames in a row from one seed, each frame and each seed after it equal to the
// portable form's: frame boundaries fall at every position of the 56-pixel blocks.
TEST(FastNoise, FramesAndSeedsMatchThePortableFormAcrossFrames) {
  std::mt19937 random(41);
  const std::size_t lengths[] = {0, 1, 7, 8, 31, 32, 33, 55, 56, 57, 111, 112, 113, 1000, 64000};
  const std::uint32_t seeds[] = {demo::kInitialSeed, 1,          0x7FFFFFFF, 0x40000000, 0,
                                 0x80000000,         0xFFFFFFFF, 0x12345678, 0xDEADBEEF};
  for (const GeneratorForm& form : kGenerators) {
    if (form.needs_avx2 && !demo::noise_avx2_available()) continue;
    for (const std::uint32_t first_seed : seeds) {
      std::uint32_t expected_seed = first_seed, actual_seed = first_seed;
      for (const std::size_t length : lengths) {
        std::vector<std::uint32_t> expected(length), actual(length + 1, 0xABCDEF01u);
        demo::generate_noise_portable(expected, expected_seed);
        form.generate(std::span(actual).first(length), actual_seed);
        ASSERT_EQ(actual_seed, expected_seed) << form.name << " seed " << std::hex << first_seed
                                              << " frame of " << std::dec << length;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin()))
            << form.name << " seed " << std::hex << first_seed << " frame of " << std::dec
            << length;
        ASSERT_EQ(actual[length], 0xABCDEF01u) << form.name << ": wrote past the frame";
      }
    }
    // Random lengths from random states.
    for (int n = 0; n < 200; ++n) {
      std::uint32_t expected_seed = random(), actual_seed = expected_seed;
      const std::size_t length = random() % 3000;
      std::vector<std::uint32_t> expected(length), actual(length);
      demo::generate_noise_portable(expected, expected_seed);
      form.generate(actual, actual_seed);
      ASSERT_EQ(actual_seed, expected_seed) << form.name << " length " << length;
      ASSERT_EQ(actual, expected) << form.name << " length " << length;
    }
  }
}

TEST(FastNoise, TheDemosFramesMatchForManyFrames) {
  std::uint32_t expected_seed = demo::kInitialSeed, actual_seed = demo::kInitialSeed;
  std::vector<std::uint32_t> expected(320 * 200), actual(320 * 200);
  for (int n = 0; n < 20; ++n) {
    demo::generate_noise_portable(expected, expected_seed);
    demo::generate_noise(actual, actual_seed);
    ASSERT_EQ(actual_seed, expected_seed) << "frame " << n;
    ASSERT_EQ(actual, expected) << "frame " << n;
  }
}

}  // namespace
