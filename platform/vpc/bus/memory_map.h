// Where things are in the physical address space of the virtual PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/services.h"

namespace vpc {

inline constexpr platform::PhysicalAddress kConventionalSize = 0x100000;  // 1 MiB
// The VGA window, A0000h-BFFFFh: the graphics modes' memory, then the text modes'.
inline constexpr platform::PhysicalAddress kVgaWindow = 0xA0000;
inline constexpr std::uint32_t kVgaWindowSize = 0x20000;

// Device memory answering at [base, base + memory.size()): part of the VGA window, a linear
// frame buffer.
struct MemoryWindow {
  platform::PhysicalAddress base;
  std::span<std::byte> memory;
};

}  // namespace vpc
