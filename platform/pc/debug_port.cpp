/*
 * Sends text and hexadecimal digits one character at a time to both ports.
 */
#include "platform/pc/debug_port.h"

#include "platform/i386/com1.h"
#include "platform/i386/ports.h"

namespace pc {
namespace {

void put(char c) {
  platform::freestanding::port_out(kDebugPort, static_cast<std::uint8_t>(c));
  platform::freestanding::com1_put(c);
}

}  // namespace

void debug_write(std::string_view text) {
  for (const char c : text) put(c);
}

void debug_write_hex(std::uint32_t value, int digits) {
  // Highest digit first: with digits 2 the shifts are 4 and 0, so 0x1AF prints AF.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
}

}  // namespace pc
