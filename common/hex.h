// Numbers as the programs' messages, traces and profile files write them.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Upper-case hexadecimal, zero-padded to at least digits digits: hex(0xA0000, 8) is "000A0000".
inline std::string hex(std::uint32_t value, int digits) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
    --digits;
  } while (value != 0 || digits > 0);
  return text;
}

}  // namespace common
