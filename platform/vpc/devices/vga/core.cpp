/*
 * Decodes byte accesses to the VGA's ports into a register file: an index port selects a register,
 * and the data port beside it reaches that register. The DAC is asked first and claims its own
 * ports. Writes only store values and move the selection state; window() works out the memory view
 * from the stored registers when called.
 */
#include "platform/vpc/devices/vga/core.h"

#include "platform/vpc/devices/vga/registers.h"

namespace vpc::vga {

std::optional<WindowView> Core::window(std::uint64_t vram_size, std::uint32_t bank_offset) const {
  if ((sequencer_[kMemoryMode] & kChain4) == 0) return std::nullopt;
  // The mask leaves bits 2-3, shifted down to a select of 0 to 3: 05h gives 1, the 64 KiB map at
  // A0000h.
  return place_window((graphics_[kMiscellaneous] & kMemoryMapMask) >> 2, bank_offset, vram_size);
}

bool Core::port_out(std::uint16_t port, std::uint8_t value) {
  if (dac_.port_out(port, value)) return true;
  switch (port) {
    case kAttributePort:
      if (attribute_expects_data_) {
        // Bit 5 stays in the stored index but falls out here: index 30h reaches register 10h.
        attribute_[attribute_index_ % kAttributeCount] = value;
      } else {
        attribute_index_ = value & 0x3F;  // bit 5: palette address source
      }
      attribute_expects_data_ = !attribute_expects_data_;
      return true;
    case kMiscOutputWritePort: misc_output_ = value; return true;
    case kVideoEnablePort: vga_enable_ = value; return true;
    case kSequencerIndexPort: sequencer_index_ = value; return true;
    // The index is kept as written and reduced only on use, so it reads back unchanged while 0Ch
    // reaches register 4.
    case kSequencerDataPort: sequencer_[sequencer_index_ % kSequencerCount] = value; return true;
    case kGraphicsIndexPort: graphics_index_ = value; return true;
    case kGraphicsDataPort: graphics_[graphics_index_ % kGraphicsCount] = value; return true;
    case kCrtcIndexMonoPort:
    case kCrtcIndexPort: crtc_index_ = value; return true;
    case kCrtcDataMonoPort:
    case kCrtcDataPort: crtc_[crtc_index_ % kCrtcCount] = value; return true;
    case kInputStatus1MonoPort:
    case kInputStatus1Port: feature_control_ = value; return true;
    default: return false;
  }
}

std::optional<std::uint8_t> Core::port_in(std::uint16_t port) {
  // Tests whether the DAC answered, not what it answered, so a zero byte still counts.
  if (const std::optional<std::uint8_t> dac = dac_.port_in(port)) return dac;
  switch (port) {
    case kAttributePort: return attribute_index_;
    case kAttributeReadPort: return attribute_[attribute_index_ % kAttributeCount];
    case kInputStatus0Port: return std::uint8_t{0};
    case kVideoEnablePort: return vga_enable_;
    case kSequencerIndexPort: return sequencer_index_;
    case kSequencerDataPort: return sequencer_[sequencer_index_ % kSequencerCount];
    case kFeatureControlReadPort: return feature_control_;
    case kMiscOutputReadPort: return misc_output_;
    case kGraphicsIndexPort: return graphics_index_;
    case kGraphicsDataPort: return graphics_[graphics_index_ % kGraphicsCount];
    case kCrtcIndexMonoPort:
    case kCrtcIndexPort: return crtc_index_;
    case kCrtcDataMonoPort:
    case kCrtcDataPort: return crtc_[crtc_index_ % kCrtcCount];
    case kInputStatus1MonoPort:
    case kInputStatus1Port:
      // The read also resets the attribute controller's flip-flop to index.
      attribute_expects_data_ = false;
      return input_status_.read();
    default: return std::nullopt;
  }
}

}  // namespace vpc::vga
