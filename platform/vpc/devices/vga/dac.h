// The VGA DAC: 256 palette entries of three components, written through ports 3C8h (write
// index) and 3C9h (data), read through 3C7h (read index) and 3C9h, and the PEL mask at 3C6h
// that every index passes through on its way to the palette. Components are six bits wide, as
// on every VGA, or eight where the adapter switches its DAC to eight bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vpc {

// An entry's components, each of the DAC's width (six bits unless it was widened to eight).
struct DacEntry {
  std::uint8_t red, green, blue;
  bool operator==(const DacEntry&) const = default;
};

using Palette = std::array<DacEntry, 256>;

class Dac {
 public:
  // The DAC's ports, 3C6h-3C9h: false (nullopt) for any other port.
  bool port_out(std::uint16_t port, std::uint8_t value);
  std::optional<std::uint8_t> port_in(std::uint16_t port);

  // Port writes: an index write restarts the component count; every third data write
  // completes an entry and advances the index (wrapping at 256).
  void write_index(std::uint8_t index);
  void write_data(std::uint8_t value);
  void read_index(std::uint8_t index);
  std::uint8_t read_data();

  // The width of a component, 6 or 8 bits. Narrowing to six drops the top two bits of every
  // entry, as a 6-bit DAC keeps no more; widening keeps the entries as they are (a program
  // that widens the DAC loads its palette again, as it must on the hardware).
  void set_component_bits(unsigned bits);
  unsigned component_bits() const { return component_mask_ == 0xFF ? 8 : 6; }

  // What port 3C8h reads back: the index the next completed entry goes to.
  std::uint8_t next_write_index() const { return write_index_; }

  void load(const Palette& palette) { entries_ = palette; }
  const Palette& entries() const { return entries_; }
  const DacEntry& entry(std::uint8_t index) const { return entries_[index]; }
  // The entry a pixel of this index shows: the index through the PEL mask.
  const DacEntry& colour(std::uint8_t index) const { return entries_[index & pel_mask_]; }
  std::uint8_t pel_mask() const { return pel_mask_; }

 private:
  Palette entries_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t read_index_ = 0;
  int write_component_ = 0;
  int read_component_ = 0;
  std::array<std::uint8_t, 3> pending_{};
  std::uint8_t pel_mask_ = 0xFF;
  std::uint8_t component_mask_ = 0x3F;
  std::uint8_t state_ = 0;  // what 3C7h reads: 0 after a write index, 3 after a read index
};

// The palette a VGA BIOS loads with mode 13h.
const Palette& default_vga_palette();

}  // namespace vpc
