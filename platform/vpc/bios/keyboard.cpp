/*
 * Keeps pressed keys in a ring of words inside the machine's own memory, so INT 16h and a direct
 * read of the BIOS data area see the same state. press() writes at the tail, interrupt() takes
 * from the head, and equal offsets mean empty. power_on() must come first, because advance() reads
 * the ring's bounds from memory.
 */
#include "platform/vpc/bios/keyboard.h"

namespace vpc {

void Keyboard::power_on() {
  memory_.write16(kBda + kBufferStart, 0x1E);
  memory_.write16(kBda + kBufferEnd, 0x3E);
  memory_.write16(kBda + kHead, 0x1E);
  memory_.write16(kBda + kTail, 0x1E);
}

std::uint16_t Keyboard::head() const { return memory_.read16(kBda + kHead); }
std::uint16_t Keyboard::tail() const { return memory_.read16(kBda + kTail); }

std::uint16_t Keyboard::advance(std::uint16_t offset) const {
  offset = static_cast<std::uint16_t>(offset + 2);
  // With the power-on bounds, 3Ch steps to 3Eh, the end, and so wraps to 1Eh.
  if (offset >= memory_.read16(kBda + kBufferEnd)) offset = memory_.read16(kBda + kBufferStart);
  return offset;
}

bool Keyboard::press(std::uint8_t scan_code, std::uint8_t ascii) {
  const std::uint16_t t = tail();
  const std::uint16_t next = advance(t);
  // One slot stays free, so 16 words hold 15 keys; filling the last would make head equal tail,
  // which means empty.
  if (next == head()) return false;
  memory_.write16(kBda + t, static_cast<std::uint16_t>((scan_code << 8) | ascii));
  memory_.write16(kBda + kTail, next);
  return true;
}

std::optional<std::uint16_t> Keyboard::peek() const {
  const std::uint16_t h = head();
  if (h == tail()) return std::nullopt;
  return memory_.read16(kBda + h);
}

void Keyboard::interrupt(CpuState& cpu) {
  switch (cpu.ah()) {
    case 0x01:
    case 0x11: {
      const auto key = peek();
      cpu.set_flag(CpuState::kZero, !key);
      if (key) cpu.set_ax(*key);
      break;
    }
    case 0x00:
    case 0x10: {
      // A real BIOS would wait for a key here; the one thread of control cannot.
      const auto key = peek();
      if (key) {
        memory_.write16(kBda + kHead, advance(head()));
        cpu.set_ax(*key);
      } else {
        cpu.set_ax(0);
      }
      break;
    }
    default: break;
  }
}

}  // namespace vpc
