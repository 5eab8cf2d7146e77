/*
 * Places the view of video memory within the VGA window, then splits the window into that view and
 * the plain memory around it.
 */
#include "platform/vpc/devices/vga/window.h"

#include <algorithm>

#include "platform/vpc/devices/vga/registers.h"

namespace vpc::vga {

std::optional<WindowView> place_window(unsigned map_select, std::uint32_t bank_offset,
                                       std::uint64_t vram_size) {
  WindowView view;
  switch (map_select) {
    case kMapA0000_128K: view = {0xA0000, 0x20000, 0}; break;
    case kMapA0000_64K: view = {0xA0000, 0x10000, bank_offset}; break;
    case kMapB0000_32K: view = {0xB0000, 0x8000, 0}; break;
    default: view = {0xB8000, 0x8000, 0}; break;
  }
  // An offset at or past the end leaves no room; subtracting unchecked would wrap to a huge size.
  const std::uint64_t room = vram_size > view.vram_offset ? vram_size - view.vram_offset : 0;
  // Rounds down to whole 4 KiB pages: 8800h bytes of room give a view of 8000h.
  view.size =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(view.size, room) / 0x1000 * 0x1000);
  if (view.size == 0) return std::nullopt;
  return view;
}

std::vector<MemoryWindow> window_pieces(const std::optional<WindowView>& view,
                                        std::span<std::byte> vram, std::span<std::byte> plain) {
  if (!view) return {{kVgaWindow, plain}};
  std::vector<MemoryWindow> pieces;
  const std::uint32_t before = view->base - kVgaWindow;
  const std::uint32_t after = before + view->size;
  if (before > 0) pieces.push_back({kVgaWindow, plain.first(before)});
  // The view must have been placed for no more bytes than vram holds, since subspan does not
  // check.
  pieces.push_back({view->base, vram.subspan(view->vram_offset, view->size)});
  if (after < kVgaWindowSize) pieces.push_back({kVgaWindow + after, plain.subspan(after)});
  return pieces;
}

}  // namespace vpc::vga
