#include "platform/pc/debug_port.h"

#include "platform/pc/ports.h"

namespace pc {
namespace {

// The UART's registers, as offsets from its base port.
constexpr std::uint16_t kData = 0;             // the divisor's low byte while the latch is on
constexpr std::uint16_t kInterruptEnable = 1;  // the divisor's high byte while the latch is on
constexpr std::uint16_t kFifoControl = 2;
constexpr std::uint16_t kLineControl = 3;
constexpr std::uint16_t kModemControl = 4;
constexpr std::uint16_t kLineStatus = 5;
constexpr std::uint8_t kDivisorLatch = 0x80;
constexpr std::uint8_t kEightBitsNoParity = 0x03;
constexpr std::uint8_t kTransmitterEmpty = 0x20;
// A character takes 87 us at 115200 baud; a UART that never empties is given up on, so text
// never stops the program (a missing UART reads FFh and so looks empty at once).
constexpr int kTransmitPolls = 100000;

bool com1_set_up = false;

void set_up_com1() {
  com1_set_up = true;
  port_out(kCom1 + kInterruptEnable, 0);
  port_out(kCom1 + kLineControl, kDivisorLatch);
  port_out(kCom1 + kData, 1);  // 115200 baud
  port_out(kCom1 + kInterruptEnable, 0);
  port_out(kCom1 + kLineControl, kEightBitsNoParity);
  port_out(kCom1 + kFifoControl, 0x07);   // FIFOs on and emptied
  port_out(kCom1 + kModemControl, 0x03);  // DTR and RTS
}

void put(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  port_out(kDebugPort, byte);
  if (!com1_set_up) set_up_com1();
  for (int i = 0; i < kTransmitPolls && (port_in(kCom1 + kLineStatus) & kTransmitterEmpty) == 0;
       ++i) {
  }
  port_out(kCom1 + kData, byte);
}

}  // namespace

void debug_write(std::string_view text) {
  for (const char c : text) put(c);
}

void debug_write_decimal(std::uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) put(digits[--n]);
}

void debug_write_hex(std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
}

}  // namespace pc
