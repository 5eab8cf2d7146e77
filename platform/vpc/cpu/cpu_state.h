// The registers a real-mode interrupt handler of the BIOS sees and returns.
#pragma once

#include <cstdint>

#include "platform/register_copy.h"
#include "platform/services.h"

namespace vpc {

// Holds a register set by value, the general registers at their full 32 bits, with accessors that
// cut out the 16-bit and 8-bit parts. The word setters take just the new low half and merge it
// into the 32-bit register. Flags are tested and changed by mask through flag() and set_flag().
// copy_registers() carries the registers between two types that name them alike.
struct CpuState {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  std::uint16_t es = 0, ds = 0, fs = 0, gs = 0;
  std::uint16_t flags = 0;

  // Masks, not bit numbers, so they can be passed to set_flag() and flag() as they are.
  static constexpr std::uint16_t kCarry = 0x0001;
  static constexpr std::uint16_t kZero = 0x0040;

  std::uint16_t ax() const { return platform::low_word(eax); }
  std::uint16_t bx() const { return platform::low_word(ebx); }
  std::uint16_t cx() const { return platform::low_word(ecx); }
  std::uint16_t dx() const { return platform::low_word(edx); }
  std::uint8_t ah() const { return platform::high_byte(eax); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(eax); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(ebx); }
  void set_ax(std::uint16_t v) { eax = platform::with_low_word(eax, v); }
  void set_bx(std::uint16_t v) { ebx = platform::with_low_word(ebx, v); }
  void set_cx(std::uint16_t v) { ecx = platform::with_low_word(ecx, v); }
  void set_dx(std::uint16_t v) { edx = platform::with_low_word(edx, v); }
  void set_flag(std::uint16_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
  bool flag(std::uint16_t f) const { return (flags & f) != 0; }

  // Real-mode address of ES:DI.
  platform::PhysicalAddress es_di() const {
    // The upper half of EDI is ignored, and the sum does not wrap at 1 MiB: C000:1234 gives
    // C1234h, FFFF:FFFF gives 10FFEFh.
    return (std::uint32_t{es} << 4) + platform::low_word(edi);
  }
};

using platform::copy_general_registers;

// The general and the data segment registers.
template <class From, class To>
void copy_registers(const From& from, To& to) {
  copy_general_registers(from, to);
  to.es = from.es;
  to.ds = from.ds;
  to.fs = from.fs;
  to.gs = from.gs;
}

}  // namespace vpc
