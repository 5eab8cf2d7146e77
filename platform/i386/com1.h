// Text out of the first serial port's UART at 3F8h, 115200 baud, 8 bits, no parity: how a
// runner hears the program where no debug port exists (DOSBox carries COM1 as a null modem).
// The UART is set up at the first byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::freestanding {

inline constexpr std::uint16_t kCom1 = 0x3F8;

void com1_put(char c);
void com1_write(std::string_view text);

}  // namespace platform::freestanding
