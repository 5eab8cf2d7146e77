// Reads of BIOS memory at fixed low addresses (the vector table, the BIOS data area). They
// are made in assembly: to the compiler a constant address this low looks like a null
// pointer plus an offset, which it may warn about or assume is never read.
#pragma once

#include <cstdint>

namespace pc {

inline std::uint16_t physical_word(std::uint32_t address) {
  std::uint16_t value;
  asm volatile("movw (%1), %0" : "=r"(value) : "r"(address) : "memory");
  return value;
}

}  // namespace pc
