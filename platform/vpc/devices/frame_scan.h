// Frame scanning: the picture a monitor shows of a frame buffer, derived from video memory and
// a description of the frame each time it is asked for, never remembered. Every display
// device's scanout is built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vpc/base/image.h"
#include "platform/vpc/devices/frame_layout.h"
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

// A black picture of the size.
Image blank_image(std::uint32_t width, std::uint32_t height);

// The picture the layout describes, its top-left pixel at offset start of memory; a
// palette-indexed pixel shows the DAC's colour of it through the PEL mask. Pixels past the end
// of memory are black, as a monitor sees nothing there.
Image scan_frame(std::span<const std::byte> memory, const FrameLayout& layout, std::uint64_t start,
                 const Dac& dac);

}  // namespace vpc
