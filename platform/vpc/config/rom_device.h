// The display device a video BIOS ROM is run on. The virtual PC models one piece of display
// hardware, the Bochs VGA (its DISPI registers and the standard VGA); the ROMs built for the
// cards that carry the same registers find it under their own PCI identity, with the frame
// buffer in the BAR they read, or as the ISA card at its fixed address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/vpc/bios/rom_image.h"

namespace vpc {

struct RomDevice {
  std::string name;           // e.g. "VMware SVGA II (PCI 15AD:0405)"
  std::optional<PciIds> pci;  // nullopt: the ISA card, no PCI function of its own
  std::uint8_t frame_buffer_bar = 0;
};

// The Bochs VGA at PCI 1234:1111, frame buffer in BAR0: what a ROM written by hand runs on.
RomDevice bochs_vga_device();

// The device the ROM's PCI data structure asks for, or the ISA card for a ROM without one.
// Throws RomImageError naming the device when the virtual PC does not model it.
RomDevice rom_device_for(const RomImage& image);

}  // namespace vpc
