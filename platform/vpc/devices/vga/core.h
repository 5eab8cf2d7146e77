// The standard VGA register file: the sequencer, graphics controller, CRT controller and
// attribute controller behind their index/data ports, the miscellaneous output, feature control
// and video enable registers, input status 1 and the DAC; and where the registers place the
// window. A device composes it and answers its byte ports through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/vpc/devices/vga/dac.h"
#include "platform/vpc/devices/vga/input_status.h"
#include "platform/vpc/devices/vga/window.h"

namespace vpc::vga {

class Core {
 public:
  static constexpr std::size_t kSequencerCount = 8;
  static constexpr std::size_t kGraphicsCount = 16;
  static constexpr std::size_t kAttributeCount = 32;
  static constexpr std::size_t kCrtcCount = 64;

  // A byte written to or read from one of the VGA's ports (3B4h-3BAh, 3C0h-3CFh, 3D4h-3DAh):
  // false (nullopt) for a port it does not answer.
  bool port_out(std::uint16_t port, std::uint8_t value);
  std::optional<std::uint8_t> port_in(std::uint16_t port);

  // In chain-4 (SR04 bit 3) the view the memory map select (GR06 bits 2-3) places over
  // vram_size bytes, the 64 KiB map from bank_offset on; none in the planar and odd/even modes.
  std::optional<WindowView> window(std::uint64_t vram_size, std::uint32_t bank_offset) const;

  Dac& dac() { return dac_; }
  const Dac& dac() const { return dac_; }
  std::uint8_t misc_output() const { return misc_output_; }
  std::uint8_t sequencer(std::uint8_t index) const { return sequencer_[index % kSequencerCount]; }
  std::uint8_t graphics(std::uint8_t index) const { return graphics_[index % kGraphicsCount]; }
  std::uint8_t attribute(std::uint8_t index) const { return attribute_[index % kAttributeCount]; }
  std::uint8_t crtc(std::uint8_t index) const { return crtc_[index % kCrtcCount]; }

 private:
  Dac dac_;
  std::uint8_t misc_output_ = 0;
  std::uint8_t feature_control_ = 0;
  std::uint8_t vga_enable_ = 1;
  InputStatus1 input_status_;
  std::uint8_t sequencer_index_ = 0;
  std::uint8_t graphics_index_ = 0;
  std::uint8_t attribute_index_ = 0;
  bool attribute_expects_data_ = false;  // the 3C0h flip-flop
  std::uint8_t crtc_index_ = 0;
  std::array<std::uint8_t, kSequencerCount> sequencer_{};
  std::array<std::uint8_t, kGraphicsCount> graphics_{};
  std::array<std::uint8_t, kAttributeCount> attribute_{};
  std::array<std::uint8_t, kCrtcCount> crtc_{};
};

}  // namespace vpc::vga
