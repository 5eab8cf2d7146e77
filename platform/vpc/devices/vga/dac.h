// The VGA DAC: 256 palette entries of three 6-bit components, written through ports 3C8h
// (write index) and 3C9h (data), read through 3C7h (read index) and 3C9h.
#pragma once

#include <array>
#include <cstdint>

namespace vpc {

struct Rgb6 {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb6&) const = default;
};

using Palette = std::array<Rgb6, 256>;

class Dac {
 public:
  static constexpr std::uint16_t kReadIndexPort = 0x3C7;
  static constexpr std::uint16_t kWriteIndexPort = 0x3C8;
  static constexpr std::uint16_t kDataPort = 0x3C9;

  // Port writes: an index write restarts the component count; every third data write
  // completes an entry and advances the index (wrapping at 256).
  void write_index(std::uint8_t index);
  void write_data(std::uint8_t value);
  void read_index(std::uint8_t index);
  std::uint8_t read_data();

  // What port 3C8h reads back: the index the next completed entry goes to.
  std::uint8_t next_write_index() const { return write_index_; }

  void load(const Palette& palette) { entries_ = palette; }
  const Palette& entries() const { return entries_; }
  const Rgb6& entry(std::uint8_t index) const { return entries_[index]; }

 private:
  Palette entries_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t read_index_ = 0;
  int write_component_ = 0;
  int read_component_ = 0;
  std::array<std::uint8_t, 3> pending_{};
};

// The palette a VGA BIOS loads with mode 13h.
const Palette& default_vga_palette();

}  // namespace vpc
