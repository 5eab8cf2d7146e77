// The two VBE queries that discovery makes and vbeinfo --profile makes again, through the
// runtime's transfer buffer (flat access must be on).
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace display {

// VBE 00h with "VBE2" at the buffer's start, asking for the VBE 2.0 fields; the
// VbeInfoBlock lands at kVbeInfoOffset. True when the host failed the call (its carry);
// otherwise ES:DI are left addressing the ModeInfoBlock at kModeInfoOffset, for vbe_mode_info.
bool vbe_controller_info(platform::Services& services, platform::RealModeRegs& regs);

// VBE 01h for the mode: its ModeInfoBlock lands where ES:DI address it, which is
// kModeInfoOffset only as vbe_controller_info left them; the registers it does not set are
// passed as they are. AH holds the BIOS's status afterwards.
void vbe_mode_info(platform::Services& services, platform::RealModeRegs& regs,
                   std::uint32_t mode_number);

}  // namespace display
