// How a picture lies in video memory: one description of a graphics mode for every display
// device, whatever programmed it (a video BIOS's mode set, the DISPI registers, the CRT
// controller), and for the frame scanning that shows it.
#pragma once

#include <cstdint>

namespace vpc {

// One colour channel of a direct-colour pixel, as VBE describes it.
struct ColourField {
  std::uint8_t mask_size = 0;  // bits
  std::uint8_t position = 0;   // lowest bit
};

// Whole bytes a pixel of this depth takes: 15-bit pixels take two.
constexpr std::uint32_t bytes_per_pixel(std::uint32_t bits_per_pixel) {
  return (bits_per_pixel + 7) / 8;
}

struct FrameLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint64_t pitch = 0;       // bytes from one row to the next
  bool palette_indexed = false;  // the low byte an index through the DAC
  ColourField red, green, blue;  // of a direct-colour pixel
};

// A frame of one byte a pixel through the DAC, as the VGA's 256-colour modes have.
constexpr FrameLayout palette_frame(std::uint32_t width, std::uint32_t height,
                                    std::uint64_t pitch) {
  FrameLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits_per_pixel = 8;
  layout.pitch = pitch;
  layout.palette_indexed = true;
  return layout;
}

}  // namespace vpc
