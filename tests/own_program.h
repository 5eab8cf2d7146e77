// examples/own-program, built outside the tree by build_own_program.cmake (the ctest fixture
// own_program): where its builds are, and its frames as gradient.cpp draws them, compared with
// a screenshot of a 320x200 direct-colour mode with 8 bits a channel, which shows the frame as
// it is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "png_reader.h"

namespace own_program {

inline std::filesystem::path build(const char* which) {
  return std::filesystem::path(TEST_OWN_PROGRAM_DIR) / which;
}

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;

// Pixel (x, y) of frame n.
constexpr std::uint32_t pixel(std::uint32_t x, std::uint32_t y, std::uint32_t n) {
  const std::uint32_t v = (x + y + n) & 0xFF;
  return v << 16 | v << 8 | (0xFF - v);
}

inline ::testing::AssertionResult shows_frame(const std::string& path, std::uint32_t n) {
  testing_support::PngFile png;
  try {
    png = testing_support::read_png(path);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "no readable screenshot: " << e.what();
  }
  if (png.width != kWidth || png.height != kHeight) {
    return ::testing::AssertionFailure() << "screenshot is " << png.width << "x" << png.height;
  }
  std::uint64_t wrong = 0;
  std::string first;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &png.rgb[(std::size_t{y} * kWidth + x) * 3];
      const std::uint32_t got = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      const std::uint32_t want = pixel(x, y, n);
      if (got != want && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%u, %u): %06X, frame %u has %06X", x, y, got, n, want);
        first = text;
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, the first " << first;
}

}  // namespace own_program
