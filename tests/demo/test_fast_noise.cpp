// The fast forms of the noise generator against the portable one, bit for bit: every frame
// and the seed after it, across frame boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "demo/noise.h"
#include "demo/x86_64/noise_fast.h"

namespace {

using Generator = void (*)(std::span<std::uint32_t>, std::uint32_t&);

bool always() { return true; }

// One form under test. available must be asked before generate is called, since a CPU lacking a
// form's instructions would fault on them.
struct GeneratorForm {
  const char* name;
  Generator generate;
  bool (*available)();
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const GeneratorForm& form, std::ostream* os) { *os << form.name; }

const GeneratorForm kGenerators[] = {
    {"words", demo::generate_noise_words, always},
    {"avx2", demo::generate_noise_avx2, demo::noise_avx2_available},
    {"avx512", demo::generate_noise_avx512, demo::noise_avx512_available},
    {"chosen", demo::generate_noise, always},
};

class FastNoise : public ::testing::TestWithParam<GeneratorForm> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so generate is never reached, and the
    // report shows a skip rather than a pass.
    if (!GetParam().available()) {
      GTEST_SKIP() << "this CPU does not run the " << GetParam().name
                   << " form of the generator: it is not tested here";
    }
  }
};

// Several frames in a row from one seed, each frame and each seed after it equal to the
// portable form's: frame boundaries fall at every position of the 56-pixel blocks.
TEST_P(FastNoise, FramesAndSeedsMatchThePortableFormAcrossFrames) {
  const GeneratorForm& form = GetParam();
  // The fixed seed gives the same states and lengths on every run, so a failure can be repeated.
  std::mt19937 random(41);
  // The lengths sit on and around 8, 32, 56 and 112, and their running sum shifts where each frame
  // starts: the frame of 32 begins at pixel 47 and so crosses pixel 56. Length 0 checks that an
  // empty frame treats the seed as the portable form does.
  const std::size_t lengths[] = {0, 1, 7, 8, 31, 32, 33, 55, 56, 57, 111, 112, 113, 1000, 64000};
  // Besides ordinary values these hold the extremes: zero, all bits set, the top bit alone and all
  // bits but the top.
  const std::uint32_t seeds[] = {demo::kInitialSeed, 1,          0x7FFFFFFF, 0x40000000, 0,
                                 0x80000000,         0xFFFFFFFF, 0x12345678, 0xDEADBEEF};
  for (const std::uint32_t first_seed : seeds) {
    // Both seeds carry over from one length to the next and restart only with the next first_seed.
    std::uint32_t expected_seed = first_seed, actual_seed = first_seed;
    for (const std::size_t length : lengths) {
      // The extra last element is a guard: the form is handed only the first length elements, so a
      // changed guard means it wrote too far.
      std::vector<std::uint32_t> expected(length), actual(length + 1, 0xABCDEF01u);
      demo::generate_noise_portable(expected, expected_seed);
      form.generate(std::span(actual).first(length), actual_seed);
      ASSERT_EQ(actual_seed, expected_seed)
          << form.name << " seed " << std::hex << first_seed << " frame of " << std::dec << length;
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin()))
          << form.name << " seed " << std::hex << first_seed << " frame of " << std::dec << length;
      ASSERT_EQ(actual[length], 0xABCDEF01u) << form.name << ": wrote past the frame";
    }
  }
  // Random lengths from random states.
  for (int n = 0; n < 200; ++n) {
    // One draw feeds both seeds; a second call to random() would start the two forms from
    // different states.
    std::uint32_t expected_seed = random(), actual_seed = expected_seed;
    const std::size_t length = random() % 3000;
    std::vector<std::uint32_t> expected(length), actual(length);
    demo::generate_noise_portable(expected, expected_seed);
    form.generate(actual, actual_seed);
    ASSERT_EQ(actual_seed, expected_seed) << form.name << " length " << length;
    ASSERT_EQ(actual, expected) << form.name << " length " << length;
  }
}

// The form's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, FastNoise, ::testing::ValuesIn(kGenerators),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame of 64000 pixels is 1142 blocks of 56 and 48 over, so successive frames start at block
// positions 0, 48, 40 and so on, returning to 0 after seven. Twenty frames pass through that cycle
// more than twice.
TEST(ChosenNoise, TheDemosFramesMatchForManyFrames) {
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
