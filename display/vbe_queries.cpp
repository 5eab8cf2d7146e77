/*
 * Both queries go to the video BIOS through a simulated interrupt 10h and share one register
 * block, so the controller query must succeed before the mode query can use the ES:DI it leaves.
 */
#include "display/vbe_queries.h"

#include <cstring>

#include "display/transfer_buffer.h"
#include "platform/flat_memory.h"

namespace display {

bool vbe_controller_info(platform::Services& services, platform::RealModeRegs& regs) {
  const platform::LinearAddress buffer = services.transfer_buffer();
  const platform::FlatAddress buffer_flat = platform::flat_address(services, buffer);
  std::memcpy(services.flat_memory(buffer_flat + kVbeInfoOffset, 4).data(), "VBE2", 4);

  // With SS:SP zero, a DPMI host supplies the real-mode stack itself.
  regs.sp = 0;
  regs.ss = 0;
  regs.eax = 0x00004F00;
  // Linear 0x12345 becomes ES 0x1234 and DI 5; DI can ignore the block offset because that is a
  // multiple of 16.
  regs.es = static_cast<std::uint16_t>((buffer + kVbeInfoOffset) >> 4);
  regs.edi = buffer & 0x0F;
  if (services.simulate_real_mode_interrupt(0x10, regs)) return true;
  // Adds 0x20 paragraphs, which is 0x200 bytes, so DI stays valid.
  regs.es = static_cast<std::uint16_t>(regs.es + ((kModeInfoOffset - kVbeInfoOffset) >> 4));
  return false;
}

void vbe_mode_info(platform::Services& services, platform::RealModeRegs& regs,
                   std::uint32_t mode_number) {
  regs.eax = platform::with_low_word(regs.eax, 0x4F01);
  regs.ecx = mode_number;
  services.simulate_real_mode_interrupt(0x10, regs);
}

}  // namespace display
