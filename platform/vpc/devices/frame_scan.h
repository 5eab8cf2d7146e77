// Frame scanning: the picture a monitor shows of a frame buffer, derived from video memory and
// a description of the frame each time it is asked for, never remembered. Every display
// device's scanout is built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vpc/base/image.h"
#include "platform/vpc/devices/vga/dac.h"

namespace vpc {

// Widens a component of `bits` bits to 8 by repeating its bits: 6-bit 3Fh gives FFh, 5-bit
// 10h gives 84h. Components of more than 8 bits keep their top 8.
constexpr std::uint8_t widen_component(std::uint32_t value, std::uint32_t bits) {
  if (bits == 0) return 0;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  std::uint32_t result = 0;
  std::uint32_t filled = 0;
  while (filled < 8) {
    result = (result << bits) | value;
    filled += bits;
  }
  return static_cast<std::uint8_t>(result >> (filled - 8));
}

// One colour channel of a direct-colour pixel.
struct ChannelFormat {
  std::uint8_t size = 0;      // bits
  std::uint8_t position = 0;  // lowest bit
};

// A picture in video memory: where it starts, how far apart its rows are, and its pixels
// layout. One description serves every device that scans out a frame buffer.
struct FrameLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_pixel = 0;
  std::uint64_t start = 0;       // offset of the top-left pixel
  std::uint64_t pitch = 0;       // bytes from one row to the next
  bool palette_indexed = false;  // the low byte through the DAC, masked by the PEL mask
  ChannelFormat red, green, blue;
};

// A black picture of the size.
Image blank_image(std::uint32_t width, std::uint32_t height);

// The DAC's colour of an index, widened to 8 bits a component, into out[0..2].
void put_dac_colour(std::uint8_t* out, const Dac& dac, std::uint8_t index);

// The picture the layout describes; pixels past the end of memory are black, as a monitor
// sees nothing there.
Image scan_frame(std::span<const std::byte> memory, const FrameLayout& layout, const Dac& dac,
                 std::uint8_t pel_mask = 0xFF);

}  // namespace vpc
