// The default 256-colour palette of a VGA BIOS: the 16 EGA colours, a 16-step grey ramp,
// nine 24-colour hue wheels (three intensities times three saturations) and eight blacks.
#include "platform/vpc/devices/vga/dac.h"

namespace vpc {
namespace {

constexpr Palette make_default_palette() {
  Palette p{};
  constexpr DacEntry ega[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  constexpr std::uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                     0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Five component values from the darkest to the brightest of each wheel.
  constexpr std::uint8_t wheels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
      {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
      {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
      {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // Indexes into a wheel's five values for red, green and blue, going round from blue.
  constexpr std::uint8_t hue[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int i = 0; i < 16; ++i) p[i] = ega[i];
  for (int i = 0; i < 16; ++i) p[16 + i] = DacEntry{grey[i], grey[i], grey[i]};
  for (int w = 0; w < 9; ++w) {
    for (int h = 0; h < 24; ++h) {
      p[32 + w * 24 + h] =
          DacEntry{wheels[w][hue[h][0]], wheels[w][hue[h][1]], wheels[w][hue[h][2]]};
    }
  }
  return p;  // 248-255 stay black
}

constexpr Palette kDefaultPalette = make_default_palette();

}  // namespace

const Palette& default_vga_palette() { return kDefaultPalette; }

}  // namespace vpc
