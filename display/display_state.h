// The display layer's single state record and the types it is made of.
#pragma once

#include <array>
#include <cstdint>

#include "platform/services.h"

namespace display {

// One source pixel, 0x00RRGGBB; in memory blue, green, red, top byte (which must be 0).
using Pixel32 = std::uint32_t;

class Display;

// Writes one source frame into one page. Chosen once at mode setup, in the fastest form the
// CPU runs; its identity also tells the kind of mode (a form of convert_grey_scaled, see
// is_vga_fallback: VGA mode 13h; anything else: a mapped VBE mode).
using Converter = void (*)(Display& display, const Pixel32* source,
                           platform::FlatAddress destination);

struct ModeCandidate {
  std::uint32_t sort_key;
  std::uint32_t mode_number;
};

inline constexpr std::uint32_t kTerminatorKey = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFirstVbeMode = 0x100;
inline constexpr std::uint32_t kLastVbeMode = 0x1FF;

// One slot per mode number 100h-1FFh, plus one for the terminator; no count is kept.
using CandidateTable = std::array<ModeCandidate, 257>;

struct DisplayState {
  std::uint8_t vbe2_present;
  std::uint32_t frame_counter;
  Converter converter;
  CandidateTable candidates;
  platform::FlatAddress lfb_base;
  std::array<platform::FlatAddress, 2> page_start;
  std::array<std::uint32_t, 2> page_scanline;
  std::uint32_t line_skip;
  std::uint32_t frame_width;
  std::uint32_t frame_height;
  std::uint32_t h_step;
  std::uint32_t v_step;
  platform::RealModeRegs regs;
};

}  // namespace display
