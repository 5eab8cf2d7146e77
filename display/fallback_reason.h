// Why mode setup ended in VGA mode 13h. The display layer reports nothing itself; it notes the
// cause beside its state so that a tool can say why without deciding it a second time.
#pragma once

#include <cstdint>

namespace display {

enum class FallbackReason : std::uint8_t {
  none,                       // a VBE mode is set (or no mode was set yet)
  no_controller_info,         // the host failed the real-mode call for VBE 00h
  no_vbe2,                    // VbeVersion below 0200h
  size_not_searchable,        // a width or height of 16384 or more
  no_candidate,               // no candidate at least as wide and as high
  mode_smaller_than_request,  // the mode's own resolution is below the request
  pitch_shorter_than_row,     // BytesPerScanLine below the width of an image row
  image_exceeds_memory,       // the centred image reaches past TotalMemory
  frame_buffer_below_1mib,    // PhysBasePtr in conventional or VGA memory
  mode_set_refused,           // VBE 02h answered with AH other than 00h
  mode_set_not_done,          // VBE 02h answered AH = 00h but AL other than 4Fh
  mapping_refused,            // the host refused to map the frame buffer
};

// The reason, and the AX the BIOS answered when it was a mode set that failed.
struct FallbackCause {
  FallbackReason reason = FallbackReason::none;
  std::uint16_t mode_set_status = 0;
};

}  // namespace display
