// Where the VBE information blocks sit in the runtime's transfer buffer.
#pragma once

#include <cstdint>

namespace display {

inline constexpr std::uint32_t kVbeInfoOffset = 0x000;
inline constexpr std::uint32_t kModeInfoOffset = 0x200;

}  // namespace display
