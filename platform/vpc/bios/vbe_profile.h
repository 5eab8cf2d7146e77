// What the profile video BIOS answers to the VBE functions: the controller and its modes.
// Adapter profiles (config/) describe it; the BIOS reads nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vbe_blocks.h"
#include "platform/vpc/devices/frame_layout.h"

namespace vpc {

struct ModeProfile {
  std::uint16_t number = 0;  // 100h-1FFh
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t memory_model = 0;
  std::uint16_t bytes_per_scan_line = 0;
  std::uint8_t image_pages = 0;  // NumberOfImagePages: pages beyond the first
  ColourField red, green, blue, reserved;
  std::uint16_t attributes = 0x00BB;
  std::uint32_t phys_base = 0xE0000000;
  std::uint16_t set_status = 0x004F;  // AX answered to a set of this mode
  // NumberOfPlanes: 4 in the 16-colour planar modes, whose BytesPerScanLine is one plane's
  std::uint8_t planes = 1;

  // The frame this mode lays out in video memory, as the adapter scans it.
  FrameLayout layout() const {
    return {.width = width,
            .height = height,
            .bits_per_pixel = bits_per_pixel,
            .pitch = bytes_per_scan_line,
            .palette_indexed = memory_model != platform::kMemoryModelDirectColor,
            .red = red,
            .green = green,
            .blue = blue};
  }
};

struct VbeProfile {
  std::uint16_t version = 0x0200;
  std::uint16_t total_memory = 64;  // 64 KiB units
  std::uint16_t controller_status = 0x004F;
  std::string oem = "Virtual PC";
  std::vector<ModeProfile> modes;
};

}  // namespace vpc
