/*
 * Chooses the device a video BIOS ROM runs on from the PCI ids its image carries. rom_device_for
 * looks them up in a table of cards and returns a description, the ids and the number of the BAR
 * that holds the frame buffer. Ids that are not in the table, or whose row has no BAR, end in a
 * RomImageError.
 */
#include "platform/vpc/config/rom_device.h"

#include <array>
#include <string_view>

#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

// A row without a BAR still has a use: its error can name the card, where ids outside the table
// can only be shown as numbers.
struct KnownCard {
  PciIds ids;
  std::string_view name;
  std::optional<std::uint8_t> frame_buffer_bar;  // nullopt: hardware the virtual PC lacks
};

// The cards of the ROMs Debian ships. Those with the Bochs VGA's registers keep their frame
// buffer in BAR0, VMware's in BAR1 (BAR0 being its I/O ports).
constexpr std::array kKnownCards{
    KnownCard{{0x1234, 0x1111}, "the Bochs VGA", 0},
    KnownCard{{0x15AD, 0x0405}, "VMware SVGA II", 1},
    KnownCard{{0x1B36, 0x0100}, "the QXL display", 0},
    KnownCard{{0x1AF4, 0x1050}, "the virtio GPU with VGA", 0},
    KnownCard{{0x1013, 0x00B8}, "the Cirrus Logic GD5446", std::nullopt},
    KnownCard{{0x1002, 0x5159}, "the ATI Radeon RV100", std::nullopt},
    KnownCard{{0x1002, 0x5046}, "the ATI Rage 128 Pro", std::nullopt},
    KnownCard{{0x121A, 0x0003}, "the 3dfx Voodoo Banshee", std::nullopt},
};

std::string with_ids(std::string_view name, PciIds ids) {
  return std::string(name) + " (PCI " + hex(ids.vendor, 4) + ":" + hex(ids.device, 4) + ")";
}

}  // namespace

RomDevice bochs_vga_device() {
  return {with_ids("the Bochs VGA", {0x1234, 0x1111}), {{0x1234, 0x1111}}, 0};
}

RomDevice rom_device_for(const RomImage& image) {
  const std::optional<PciIds> ids = image.pci_ids();
  // An image without PCI ids is not refused: it gets the Bochs VGA with no ids.
  if (!ids) return {"the Bochs VGA as an ISA card", std::nullopt, 0};
  for (const KnownCard& card : kKnownCards) {
    if (card.ids != *ids) continue;
    if (!card.frame_buffer_bar) {
      throw RomImageError(image.source() + ": the ROM is for " + with_ids(card.name, *ids) +
                          ", which the virtual PC does not model");
    }
    return {with_ids(card.name, *ids), ids, *card.frame_buffer_bar};
  }
  throw RomImageError(
      image.source() + ": the ROM is for the PCI device " + hex(ids->vendor, 4) + ":" +
      hex(ids->device, 4) +
      ", which the virtual PC does not model (it models the Bochs VGA's registers)");
}

}  // namespace vpc
