// Where the VGA window shows video memory: the graphics controller's memory map select places
// a view of it in A0000h-BFFFFh, byte n of the view byte n of video memory from an offset (the
// bank, for the 64 KiB map); the rest of the window is plain memory of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/bus/memory_map.h"

namespace vpc::vga {

struct WindowView {
  platform::PhysicalAddress base = 0;
  std::uint32_t size = 0;
  std::uint32_t vram_offset = 0;  // of byte 0 of the view
  bool operator==(const WindowView&) const = default;
};

// The view a memory map select (kMapA0000_128K...) gives over vram_size bytes of video memory,
// the 64 KiB map from bank_offset on: whole pages inside video memory, none if no page fits.
std::optional<WindowView> place_window(unsigned map_select, std::uint32_t bank_offset,
                                       std::uint64_t vram_size);

// What answers at A0000h-BFFFFh: the view in vram, the rest of plain (kVgaWindowSize bytes),
// in ascending pieces that cover the window.
std::vector<MemoryWindow> window_pieces(const std::optional<WindowView>& view,
                                        std::span<std::byte> vram, std::span<std::byte> plain);

}  // namespace vpc::vga
