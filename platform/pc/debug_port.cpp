#include "platform/pc/debug_port.h"

#include "platform/pc/ports.h"

namespace pc {

void debug_write(std::string_view text) {
  for (const char c : text) port_out(kDebugPort, static_cast<std::uint8_t>(c));
}

void debug_write_decimal(std::uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) port_out(kDebugPort, static_cast<std::uint8_t>(digits[--n]));
}

void debug_write_hex(std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    port_out(kDebugPort, static_cast<std::uint8_t>("0123456789ABCDEF"[(value >> shift) & 0xF]));
  }
}

}  // namespace pc
