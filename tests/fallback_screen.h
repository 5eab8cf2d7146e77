// The mode 13h fallback's screen as the display layer's scaler makes it, for tests that compare
// a screen with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace testing_support {

// The grey level (0-63) at screen pixel (x, y) for a frame of width x height: the three bytes
// from the sample's offset summed, divided by 4, through the palette's three entries a level.
// The offset is the scaler's 24.8 position, which is 32-bit and wraps modulo 2^32 as the
// scaler's does (so on a frame of 16 MiB or more a row's samples come round to the frame's
// start), kept within the frame for the last samples of narrow frames.
inline std::uint8_t fallback_grey_level(std::span<const std::uint32_t> frame, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t h_step = width * 256 / 80;
  const std::uint32_t v_step = height * 256 / 200;
  const std::uint32_t row = (y * v_step) >> 8;
  const std::uint32_t position = row * width * 1024 + x * h_step;
  const std::uint64_t last = std::uint64_t{width} * height * 4 - 3;
  const std::uint64_t at = std::min<std::uint64_t>(position >> 8, last);
  const auto byte = [&](std::uint64_t i) {
    return (frame[static_cast<std::size_t>(i / 4)] >> (8 * (i % 4))) & 0xFF;
  };
  const std::uint32_t index = (byte(at) + byte(at + 1) + byte(at + 2)) >> 2;
  return static_cast<std::uint8_t>(index / 3);
}

}  // namespace testing_support
