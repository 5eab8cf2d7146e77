// What the monitor shows: the visible image derived from the adapter's registers and memory
// each time it is asked for, never remembered.
#pragma once

#include <cstdint>

#include "platform/vpc/adapter.h"
#include "platform/vpc/image.h"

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

Image scanout(const Adapter& adapter);

}  // namespace vpc
