/*
 * Keeps the display state that a mode set changes and answers the adapter's ports. Port accesses
 * are split into bytes and go to the DAC, except reads of input status 1. Each mode setter records
 * the mode that scanout later switches on and prepares the memory or palette that mode needs.
 */
#include "platform/vpc/devices/profile_adapter.h"

#include <algorithm>

#include "platform/vpc/bus/memory_map.h"

namespace vpc {
namespace {

// Where in the VGA window the colour text cells begin (B8000h), and how much of it mode 13h uses.
constexpr std::uint32_t kTextCells = 0xB8000 - kVgaWindow;
constexpr std::size_t kMode13hBytes = 0x10000;

}  // namespace

ProfileAdapter::ProfileAdapter(std::uint32_t video_memory_bytes)
    : video_memory_(video_memory_bytes), vga_memory_(kVgaWindowSize) {}

bool ProfileAdapter::port_out(std::uint16_t port, std::uint32_t value, PortWidth width) {
  return split_out(port, value, width,
                   [this](std::uint16_t p, std::uint8_t v) { return dac_.port_out(p, v); });
}

std::optional<std::uint32_t> ProfileAdapter::port_in(std::uint16_t port, PortWidth width) {
  return split_in(port, width, [this](std::uint16_t p) -> std::optional<std::uint8_t> {
    // This read changes state: it flips the status bits, so two reads in a row differ.
    if (p == vga::kInputStatus1Port) return input_status_.read();
    return dac_.port_in(p);
  });
}

void ProfileAdapter::set_text_mode() {
  screen_mode_ = ScreenMode::text;
  dac_.load(default_vga_palette());
  // 80 x 25 blank cells, light grey on black, at B8000h.
  auto cells = std::span<std::byte>(vga_memory_).subspan(kTextCells, 80 * 25 * 2);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = std::byte{' '};
    cells[i + 1] = std::byte{0x07};
  }
}

void ProfileAdapter::set_vga_256_mode() {
  screen_mode_ = ScreenMode::vga_256;
  dac_.load(default_vga_palette());
  // Clears 65536 bytes though the picture takes 320 x 200 = 64000; the window from B0000h up keeps
  // its contents.
  std::fill_n(vga_memory_.begin(), kMode13hBytes, std::byte{0});
  start_x_ = start_y_ = 0;
}

// The palette is left alone, so a palette-indexed mode shows through whatever the DAC holds.
// Without clear_memory the old bytes appear in the new layout.
void ProfileAdapter::set_linear_mode(const FrameLayout& mode, bool clear_memory) {
  screen_mode_ = ScreenMode::linear;
  linear_mode_ = mode;
  start_x_ = start_y_ = 0;
  if (clear_memory) video_memory_.clear();
}

// Counted in pixels and rows, not bytes. Call it after the mode set, since both graphics setters
// return the start to 0, 0.
void ProfileAdapter::set_display_start(std::uint32_t x, std::uint32_t y) {
  start_x_ = x;
  start_y_ = y;
}

}  // namespace vpc
