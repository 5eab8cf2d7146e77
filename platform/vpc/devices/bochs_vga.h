// The display hardware the Debian video BIOS ROMs program: the standard VGA core (vga::Core:
// sequencer, graphics and attribute controllers, CRT controller, DAC) with the Bochs "DISPI"
// extension at ports 1CEh/1CFh over video memory, and the VGA window at A0000h. Registers and
// memory here; the picture is derived from them in bochs_scanout.cpp.
//
// The VGA window is a view of video memory wherever the hardware makes it one: in chain-4
// (mode 13h, and every DISPI mode of 8 bits or more, which forces it) the graphics
// controller's memory map select places it (GR06 bits 2-3: A0000h 128 KiB, A0000h 64 KiB at
// the DISPI bank, B0000h 32 KiB, B8000h 32 KiB) and byte n of it is byte n of video memory.
// The planar and odd/even modes (the map mask, read map select, write modes, latches and
// plane interleaving of the text and 16-colour modes, and unchained 256-colour) are not
// modelled: there the window is plain memory of its own, as is the part of A0000h-BFFFFh the
// memory map leaves out, and the scanout does not read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/devices/display_device.h"
#include "platform/vpc/devices/vga/core.h"
#include "platform/vpc/devices/vga/dac.h"
#include "platform/vpc/devices/vga/window.h"

namespace vpc {

class BochsVga final : public DisplayDevice {
 public:
  static constexpr std::uint32_t kDefaultVram = 16u << 20;
  static constexpr std::uint16_t kIndexPort = 0x1CE;
  static constexpr std::uint16_t kDataPort = 0x1CF;

  // DISPI register indices.
  enum Dispi : std::uint16_t {
    kId = 0,
    kXres = 1,
    kYres = 2,
    kBpp = 3,
    kEnable = 4,
    kBank = 5,
    kVirtWidth = 6,
    kVirtHeight = 7,
    kXOffset = 8,
    kYOffset = 9,
    kVideoMemory64K = 10,
    kDispiCount = 11,
  };
  // ENABLE bits.
  static constexpr std::uint16_t kEnabled = 0x01;
  static constexpr std::uint16_t kGetCaps = 0x02;
  static constexpr std::uint16_t kDac8Bit = 0x20;
  static constexpr std::uint16_t kLfbEnabled = 0x40;
  static constexpr std::uint16_t kNoClearMem = 0x80;
  // The interface versions the ID register accepts.
  static constexpr std::uint16_t kIdFirst = 0xB0C0;
  static constexpr std::uint16_t kIdLast = 0xB0C5;
  // What XRES, YRES and BPP read while GETCAPS is set.
  static constexpr std::uint16_t kMaxXres = 16000;
  static constexpr std::uint16_t kMaxYres = 12000;
  static constexpr std::uint16_t kMaxBpp = 32;

  explicit BochsVga(std::uint32_t vram_bytes = kDefaultVram);

  // --- DisplayDevice ---
  Image scanout() const override;
  std::optional<DirectFrame> direct_frame() const override;
  double refresh_rate() const override { return dispi_enabled() ? 60.0 : 70.0; }
  std::vector<MemoryWindow> window_pieces() override;
  std::span<std::byte> vram() override { return vram_; }
  bool port_out(std::uint16_t port, std::uint32_t value, PortWidth width) override;
  std::optional<std::uint32_t> port_in(std::uint16_t port, PortWidth width) override;

  // DISPI registers as the data port writes and reads them.
  void write_dispi(std::uint16_t index, std::uint16_t value);
  std::uint16_t read_dispi(std::uint16_t index) const;

  // --- state, for the scanout and for tests ---
  bool dispi_enabled() const { return (dispi_[kEnable] & kEnabled) != 0; }
  // The register as stored (not the GETCAPS maxima).
  std::uint16_t dispi(Dispi index) const { return dispi_[index]; }
  // Bytes per scan line of the DISPI mode: VIRT_WIDTH x bytes per pixel.
  std::uint32_t dispi_pitch() const;
  std::span<const std::byte> vram() const { return vram_; }
  // The memory answering from A0000h on, as far as one piece of the window reaches.
  std::span<std::byte> vga_window() { return window_pieces().front().memory; }
  // Where the window shows video memory now; none in the modes it is plain memory.
  using WindowView = vga::WindowView;
  std::optional<WindowView> window_view() const;
  // The standard registers.
  const vga::Core& core() const { return core_; }
  const Dac& dac() const { return core_.dac(); }
  std::uint8_t misc_output() const { return core_.misc_output(); }
  std::uint8_t sequencer(std::uint8_t index) const { return core_.sequencer(index); }
  std::uint8_t graphics(std::uint8_t index) const { return core_.graphics(index); }
  std::uint8_t attribute(std::uint8_t index) const { return core_.attribute(index); }
  std::uint8_t crtc(std::uint8_t index) const { return core_.crtc(index); }

 protected:
  Geometry vbe_geometry() const override { return {dispi_[kXres], dispi_[kYres], dispi_[kBpp]}; }

 private:
  void write_enable(std::uint16_t value);
  void set_dispi(std::uint16_t index, std::uint16_t value);
  void update_virtual_height();
  // When the registers moved the window, changes the address space it is placed in.
  void check_window();

  PageMemory vram_;
  // What answers in the window where it is no view of video memory.
  PageMemory plain_window_;
  std::optional<WindowView> window_;  // as last told
  // Byte offset of the DISPI bank in video memory: set by the bank register, back to 0 when
  // the extension is switched off.
  std::uint32_t bank_offset_ = 0;
  std::array<std::uint16_t, kDispiCount> dispi_{};
  std::uint16_t dispi_index_ = 0;

  vga::Core core_;
};

}  // namespace vpc
