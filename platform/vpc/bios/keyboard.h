// The BIOS keyboard buffer in the BIOS data area, and the INT 16h services over it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/cpu/cpu_state.h"

namespace vpc {

class Keyboard {
 public:
  // BIOS data area offsets from segment 0040h.
  static constexpr std::uint32_t kBda = 0x400;
  static constexpr std::uint16_t kHead = 0x1A;
  static constexpr std::uint16_t kTail = 0x1C;
  static constexpr std::uint16_t kBufferStart = 0x80;
  static constexpr std::uint16_t kBufferEnd = 0x82;

  explicit Keyboard(PhysicalMemory& memory) : memory_(memory) {}

  // Sets up an empty 16-word buffer at 0040:001Eh, as the BIOS does at power-on.
  void power_on();
  // A key press from the keyboard controller; false when the buffer is full (the BIOS beeps).
  bool press(std::uint8_t scan_code, std::uint8_t ascii);
  // The word at the head of the buffer (scan code high, ASCII low), left in place.
  std::optional<std::uint16_t> peek() const;
  std::uint16_t head() const;
  std::uint16_t tail() const;

  // INT 16h: AH = 00h/10h read, 01h/11h peek (ZF set when empty).
  void interrupt(CpuState& cpu);

 private:
  std::uint16_t advance(std::uint16_t offset) const;
  PhysicalMemory& memory_;
};

}  // namespace vpc
