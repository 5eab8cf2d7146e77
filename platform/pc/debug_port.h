// Text on the debug port (E9h) and on COM1: emulators print the one (QEMU's debugcon, Bochs's
// port E9 hack) or carry the other (DOSBox's null modem); on a real PC the debug port's bytes
// are lost and COM1's go out of its serial port, 115200 baud, 8 bits, no parity.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

inline constexpr std::uint16_t kDebugPort = 0xE9;

void debug_write(std::string_view text);
// Upper-case hexadecimal, digits wide with leading zeros.
void debug_write_hex(std::uint32_t value, int digits);

}  // namespace pc
