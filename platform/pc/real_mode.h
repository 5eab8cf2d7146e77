// Requests to the real-mode switch (real_mode.S): an interrupt run on the BIOS's own vector
// table with a RealModeRegs block, or a moment with hardware interrupts enabled.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace pc {

enum class RealModeRequest : std::uint8_t {
  interrupt = 0,  // call the vector as INT does, with the block's registers
  pending = 1,    // let hardware interrupts that are waiting be handled
  wait = 2,       // halt until a hardware interrupt has been handled
};

#pragma pack(push, 1)
struct RealModeBlock {
  platform::RealModeRegs regs;  // SS:SP = 0: the switch's own real-mode stack
  std::uint16_t vector_offset;
  std::uint16_t vector_segment;
  RealModeRequest request;
};
#pragma pack(pop)

static_assert(sizeof(RealModeBlock) == 0x37, "real_mode.S lays the block out by hand");

// Runs a real-mode interrupt handler: regs in, the handler's registers and flags out (SS, SP,
// CS and IP are left as they were).
void real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs);
// Lets the BIOS handle the keyboard and timer interrupts that arrived since the last request.
void real_mode_pending_interrupts();
// Halts in real mode until the next hardware interrupt has been handled.
void real_mode_wait_for_interrupt();

}  // namespace pc
