#include "platform/vpc/devices/bochs_vga.h"

#include <algorithm>

#include "platform/vpc/bus/memory_map.h"
#include "platform/vpc/devices/frame_layout.h"
#include "platform/vpc/devices/vga/registers.h"

namespace vpc {
namespace {

constexpr std::uint32_t k64K = 0x10000;

}  // namespace

BochsVga::BochsVga(std::uint32_t vram_bytes) : vram_(vram_bytes), plain_window_(kVgaWindowSize) {
  dispi_[kId] = kIdLast;
  dispi_[kBpp] = 8;
  dispi_[kVideoMemory64K] = static_cast<std::uint16_t>(vram_bytes / k64K);
  window_ = window_view();
}

std::optional<BochsVga::WindowView> BochsVga::window_view() const {
  // A DISPI mode of 8 bits or more is chain-4 in the 64 KiB at A0000h whatever the VGA
  // registers say; a 4-bit one is planar.
  if (!dispi_enabled()) return core_.window(vram_.size(), bank_offset_);
  if (dispi_[kBpp] == 4) return std::nullopt;
  return vga::place_window(vga::kMapA0000_64K, bank_offset_, vram_.size());
}

std::vector<MemoryWindow> BochsVga::window_pieces() {
  return vga::window_pieces(window_view(), vram_, plain_window_);
}

void BochsVga::check_window() {
  std::optional<WindowView> now = window_view();
  if (now == window_) return;
  window_ = now;
  window_moved();
}

std::uint32_t BochsVga::dispi_pitch() const {
  return std::uint32_t{dispi_[kVirtWidth]} * bytes_per_pixel(dispi_[kBpp]);
}

void BochsVga::update_virtual_height() {
  const std::uint32_t pitch = dispi_pitch();
  const std::uint32_t lines = pitch == 0 ? 0 : static_cast<std::uint32_t>(vram_.size() / pitch);
  dispi_[kVirtHeight] = static_cast<std::uint16_t>(std::min<std::uint32_t>(lines, 0xFFFF));
  // While the mode is on, its screen is what video memory holds, as the hardware keeps it:
  // the virtual screen at least as wide as the picture, no more picture lines than it has.
  if (!dispi_enabled()) return;
  if (dispi_[kVirtWidth] < dispi_[kXres]) {
    dispi_[kVirtWidth] = dispi_[kXres];
    return update_virtual_height();
  }
  if (dispi_[kYres] > lines) dispi_[kYres] = static_cast<std::uint16_t>(lines);
}

void BochsVga::write_enable(std::uint16_t value) {
  const bool was_enabled = dispi_enabled();
  dispi_[kEnable] = value & (kEnabled | kGetCaps | kDac8Bit | kLfbEnabled | kNoClearMem);
  // The DAC's width follows the ENABLE register at every write, the mode on or off.
  core_.dac().set_component_bits((value & kDac8Bit) != 0 ? 8 : 6);
  if ((value & kEnabled) == 0) bank_offset_ = 0;
  if (was_enabled || (value & kEnabled) == 0) return;
  // Switching the extension on starts the mode afresh: a virtual screen as wide as the mode,
  // shown from its origin, in memory cleared unless asked to keep it.
  dispi_[kVirtWidth] = dispi_[kXres];
  dispi_[kXOffset] = 0;
  dispi_[kYOffset] = 0;
  update_virtual_height();
  if ((value & kNoClearMem) == 0) vram_.clear();
}

void BochsVga::write_dispi(std::uint16_t index, std::uint16_t value) {
  set_dispi(index, value);
  check_window();
}

void BochsVga::set_dispi(std::uint16_t index, std::uint16_t value) {
  switch (index) {
    case kId:
      if (value >= kIdFirst && value <= kIdLast) dispi_[kId] = value;
      break;
    // The geometry is kept within the maxima GETCAPS reports, and within video memory while
    // the mode is on: a picture larger than the memory behind it is none the hardware shows.
    case kXres:
      dispi_[kXres] = std::min(value, kMaxXres);
      update_virtual_height();
      break;
    case kYres:
      dispi_[kYres] = std::min(value, kMaxYres);
      update_virtual_height();
      break;
    case kBpp:
      dispi_[kBpp] = std::min(value, kMaxBpp);
      update_virtual_height();
      break;
    case kXOffset:
    case kYOffset: dispi_[index] = value; break;
    case kEnable: write_enable(value); break;
    case kBank: {
      // The top two bits are flags of the ROM's, not part of the 64 KiB bank number.
      const std::uint16_t bank = value & 0x3FFF;
      if (bank < vram_.size() / k64K) {
        dispi_[kBank] = bank;
        bank_offset_ = std::uint32_t{bank} * k64K;
      }
      break;
    }
    case kVirtWidth:
      dispi_[kVirtWidth] = std::min(value, kMaxXres);
      update_virtual_height();
      break;
    default: break;  // VIRT_HEIGHT and VIDEO_MEMORY_64K follow from the others
  }
}

std::uint16_t BochsVga::read_dispi(std::uint16_t index) const {
  if (index >= kDispiCount) return 0;
  if ((dispi_[kEnable] & kGetCaps) != 0) {
    switch (index) {
      case kXres: return kMaxXres;
      case kYres: return kMaxYres;
      case kBpp: return kMaxBpp;
      default: break;
    }
  }
  return dispi_[index];
}

bool BochsVga::port_out(std::uint16_t port, std::uint32_t value, PortWidth width) {
  // The DISPI ports are 16 bits wide; a byte access moves the low byte.
  if (port == kIndexPort) {
    dispi_index_ = static_cast<std::uint16_t>(value);
    return true;
  }
  if (port == kDataPort) {
    write_dispi(dispi_index_, static_cast<std::uint16_t>(value));
    return true;
  }
  const bool taken = split_out(
      port, value, width, [this](std::uint16_t p, std::uint8_t v) { return core_.port_out(p, v); });
  // The memory map select and chain-4 place the window.
  check_window();
  return taken;
}

std::optional<std::uint32_t> BochsVga::port_in(std::uint16_t port, PortWidth width) {
  if (port == kIndexPort) return dispi_index_;
  if (port == kDataPort) return read_dispi(dispi_index_);
  return split_in(port, width, [this](std::uint16_t p) { return core_.port_in(p); });
}

}  // namespace vpc
