#include "platform/i386/com1.h"

#include "platform/i386/ports.h"

namespace platform::freestanding {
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

bool set_up = false;

void set_up_com1() {
  set_up = true;
  port_out(kCom1 + kInterruptEnable, 0);
  port_out(kCom1 + kLineControl, kDivisorLatch);
  port_out(kCom1 + kData, 1);  // 115200 baud
  port_out(kCom1 + kInterruptEnable, 0);
  port_out(kCom1 + kLineControl, kEightBitsNoParity);
  port_out(kCom1 + kFifoControl, 0x07);   // FIFOs on and emptied
  port_out(kCom1 + kModemControl, 0x03);  // DTR and RTS
}

}  // namespace

void com1_put(char c) {
  if (!set_up) set_up_com1();
  for (int i = 0; i < kTransmitPolls && (port_in(kCom1 + kLineStatus) & kTransmitterEmpty) == 0;
       ++i) {
  }
  port_out(kCom1 + kData, static_cast<std::uint8_t>(c));
}

void com1_write(std::string_view text) {
  for (const char c : text) com1_put(c);
}

}  // namespace platform::freestanding
