// A NUL-terminated string a video BIOS points to with a real-mode far pointer (segment:offset),
// read through the program's flat addresses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/flat_memory.h"

namespace tools {

// At most `most` characters, and none past the first megabyte, whatever the pointer says.
inline std::string real_mode_string(platform::Services& services, std::uint32_t far_pointer,
                                    std::uint32_t most) {
  const std::uint32_t linear = ((far_pointer >> 16) << 4) + (far_pointer & 0xFFFF);
  std::string text;
  for (std::uint32_t i = 0; i < most && linear + i < 0x100000; ++i) {
    const char c =
        platform::read_flat<char>(services, platform::flat_address(services, linear + i));
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace tools
