// The 256-colour codes a terminal takes: 16 system colours that each terminal sets its own way,
// a 6 x 6 x 6 colour cube (16-231) and 24 greys (232-255), both the same in every terminal
// that has them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace vpc::front {

// The cube's levels, per channel.
inline constexpr std::array<int, 6> kCubeLevels{0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// The code whose colour is nearest 0xRRGGBB among the cube and the greys: the nearest level
// of each channel, or the nearest grey where that is nearer still. The system colours are left
// out, for they are not the same from one terminal to the next.
constexpr std::uint8_t nearest_256(std::uint32_t rgb) {
  const std::array<int, 3> c{static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                             static_cast<int>(rgb & 0xFF)};
  const auto level_of = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(v - kCubeLevels[i]) < std::abs(v - kCubeLevels[best])) best = i;
    }
    return best;
  };
  const auto distance = [&c](int r, int g, int b) {
    return (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
  };
  const int r = level_of(c[0]);
  const int g = level_of(c[1]);
  const int b = level_of(c[2]);
  const int cube = distance(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  // Greys 8, 18, ..., 238.
  const int mean = (c[0] + c[1] + c[2]) / 3;
  const int step = std::clamp((mean - 3) / 10, 0, 23);
  const int grey_level = 8 + 10 * step;
  const int grey = distance(grey_level, grey_level, grey_level);
  if (grey < cube) return static_cast<std::uint8_t>(232 + step);
  return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

}  // namespace vpc::front
