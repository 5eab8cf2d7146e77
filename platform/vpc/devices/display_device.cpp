/*
 * Bounds-checks direct-colour frames, words mode names, and keeps an address space in step with
 * the VGA window: place_window_in stores the target, and window_moved rebuilds the window there
 * from window_pieces().
 */
#include "platform/vpc/devices/display_device.h"

#include <algorithm>
#include <cstdio>

namespace vpc {

std::optional<DirectFrame> direct_frame_in(std::span<const std::byte> memory,
                                           const FrameLayout& layout, std::uint64_t start) {
  if (layout.palette_indexed || layout.width == 0 || layout.height == 0) return std::nullopt;
  // The last row counts only its visible pixels: 2 x 2 at 4 bytes a pixel with pitch 16 needs 16 +
  // 8 = 24 bytes.
  const std::uint64_t extent = (layout.height - 1) * layout.pitch +
                               std::uint64_t{layout.width} * bytes_per_pixel(layout.bits_per_pixel);
  // Testing start first keeps the subtraction from wrapping.
  if (start > memory.size() || extent > memory.size() - start) return std::nullopt;
  return DirectFrame{memory.subspan(start, extent), layout};
}

std::string DisplayDevice::mode_name(int mode_number) const {
  if (mode_number < 0) return "";
  char text[48];
  if (mode_number >= 0x100) {
    const Geometry mode = vbe_geometry();
    std::snprintf(text, sizeof text, "%03Xh %ux%ux%u", static_cast<unsigned>(mode_number),
                  mode.width, mode.height, mode.bits_per_pixel);
  } else if (mode_number == 0x13) {
    std::snprintf(text, sizeof text, "13h 320x200");
  } else {
    std::snprintf(text, sizeof text, "%02Xh", static_cast<unsigned>(mode_number));
  }
  return text;
}

void DisplayDevice::place_window_in(PhysicalMemory& memory) {
  window_memory_ = &memory;
  window_moved();
}

void DisplayDevice::window_moved() {
  // Moves before placement are dropped; placing attaches the pieces current by then.
  if (window_memory_ == nullptr) return;
  PhysicalMemory::Change change = window_memory_->change();
  // Old pieces go first, since the new ones cover the same range.
  change.detach_inside(kVgaWindow, kVgaWindowSize);
  for (const MemoryWindow& piece : window_pieces())
    change.attach("VGA window", piece.base, piece.memory);
  change.commit();
}

}  // namespace vpc
