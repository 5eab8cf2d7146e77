// Text on the debug port (E9h): emulators print it (QEMU's debugcon, Bochs's port E9 hack);
// on a real PC nothing listens there and the bytes are lost.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

inline constexpr std::uint16_t kDebugPort = 0xE9;

void debug_write(std::string_view text);
void debug_write_decimal(std::uint64_t value);
// Upper-case hexadecimal, digits wide with leading zeros.
void debug_write_hex(std::uint32_t value, int digits);

}  // namespace pc
