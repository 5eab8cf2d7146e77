#include "platform/pc/real_mode.h"

#include <cstring>

#include "platform/pc/physical.h"

extern "C" {
// In real_mode.S, below 1 MiB.
extern pc::RealModeBlock real_mode_block;
void real_mode_call();
}

namespace pc {
namespace {

void run(RealModeRequest request) {
  real_mode_block.request = request;
  // The switch reads and writes the block behind the compiler's back.
  asm volatile("call real_mode_call" : : : "memory", "cc");
}

}  // namespace

void real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs) {
  // The BIOS's interrupt vector table at linear 0: a real-mode far pointer per interrupt.
  std::memcpy(&real_mode_block.regs, &regs, sizeof regs);
  real_mode_block.vector_offset = physical_word(interrupt * 4u);
  real_mode_block.vector_segment = physical_word(interrupt * 4u + 2);
  run(RealModeRequest::interrupt);
  std::memcpy(&regs, &real_mode_block.regs, sizeof regs);
}

void real_mode_pending_interrupts() { run(RealModeRequest::pending); }

void real_mode_wait_for_interrupt() { run(RealModeRequest::wait); }

}  // namespace pc
