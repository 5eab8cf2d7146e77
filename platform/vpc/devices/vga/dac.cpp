/*
 * Runs the palette's port protocol: an index write selects an entry, then three data accesses pass
 * its red, green and blue. Reads and writes keep separate indexes and component counts, so neither
 * disturbs the other's place.
 */
#include "platform/vpc/devices/vga/dac.h"

#include "platform/vpc/devices/vga/registers.h"

namespace vpc {

bool Dac::port_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case vga::kPelMaskPort: pel_mask_ = value; return true;
    case vga::kDacReadIndexPort:
      read_index(value);
      state_ = 3;
      return true;
    case vga::kDacWriteIndexPort:
      write_index(value);
      state_ = 0;
      return true;
    case vga::kDacDataPort: write_data(value); return true;
    default: return false;
  }
}

std::optional<std::uint8_t> Dac::port_in(std::uint16_t port) {
  switch (port) {
    case vga::kPelMaskPort: return pel_mask_;
    case vga::kDacReadIndexPort: return state_;
    case vga::kDacWriteIndexPort: return next_write_index();
    case vga::kDacDataPort: return read_data();
    default: return std::nullopt;
  }
}

void Dac::write_index(std::uint8_t index) {
  write_index_ = index;
  // Drops an unfinished entry: components already pending never reach the palette.
  write_component_ = 0;
}

void Dac::write_data(std::uint8_t value) {
  // The DAC keeps only the low bits of each component that its width holds.
  pending_[write_component_++] = value & component_mask_;
  // The entry changes only once all three components are in, so a colour is never half updated.
  // The 8-bit index then wraps from 255 to 0.
  if (write_component_ == 3) {
    entries_[write_index_] = DacEntry{pending_[0], pending_[1], pending_[2]};
    ++write_index_;
    write_component_ = 0;
  }
}

void Dac::set_component_bits(unsigned bits) {
  // Any width other than 8 selects six bits.
  component_mask_ = bits == 8 ? 0xFF : 0x3F;
  for (DacEntry& e : entries_)
    e = DacEntry{static_cast<std::uint8_t>(e.red & component_mask_),
                 static_cast<std::uint8_t>(e.green & component_mask_),
                 static_cast<std::uint8_t>(e.blue & component_mask_)};
  // Pending components are narrowed too, or an entry completed later could carry bits above the
  // new width.
  for (std::uint8_t& p : pending_) p &= component_mask_;
}

void Dac::read_index(std::uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
}

std::uint8_t Dac::read_data() {
  const DacEntry& e = entries_[read_index_];
  const std::uint8_t value = read_component_ == 0 ? e.red : read_component_ == 1 ? e.green : e.blue;
  if (++read_component_ == 3) {
    ++read_index_;
    read_component_ = 0;
  }
  return value;
}

}  // namespace vpc
