// Where the bare-PC program keeps what real-mode code must reach: below 1 MiB, in memory the
// BIOS leaves free once it has booted (above its data area, below the boot-sector address).
#pragma once

#include <cstdint>

namespace pc {

// The real-mode switch and its register block are linked to run here (see pc.ld).
inline constexpr std::uint32_t kRealModeCode = 0x1000;
// Real-mode stack, for calls whose register block leaves SS:SP = 0: 0x2000 up to this top.
inline constexpr std::uint32_t kRealModeStackTop = 0x7000;
// The 4000h-byte transfer buffer through which the video BIOS's information blocks pass.
inline constexpr std::uint32_t kTransferBuffer = 0x8000;
inline constexpr std::uint32_t kTransferBufferSize = 0x4000;

}  // namespace pc
