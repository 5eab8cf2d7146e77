// Port output with the processor's OUT instruction.
#pragma once

#include <cstdint>

namespace pc {

inline void port_out(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace pc
