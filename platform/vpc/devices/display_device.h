// The display hardware as the machine sees it: ports, the VGA window, video memory, and the
// picture a monitor would show. The profile adapter and the Bochs VGA device are two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/vpc/base/image.h"
#include "platform/vpc/bus/port_device.h"

namespace vpc {

class DisplayDevice : public PortDevice {
 public:
  // The visible image now, derived from registers and memory.
  virtual Image scanout() const = 0;
  // Of the current mode, in Hz.
  virtual double refresh_rate() const = 0;
  // Memory answering at A0000h-BFFFFh, and the video memory behind the linear frame buffer.
  virtual std::span<std::byte> vga_window() = 0;
  virtual std::span<std::byte> vram() = 0;

  // The name of the mode the BIOS set last (a negative number: none, ""): a VBE mode with the
  // geometry the device scans out, "140h 320x200x32"; "13h 320x200"; any other, "03h".
  std::string mode_name(int mode_number) const;

  // Vertical retraces waited for so far.
  std::uint64_t retraces() const { return retraces_; }
  void count_retrace() { ++retraces_; }

 protected:
  struct Geometry {
    std::uint32_t width = 0, height = 0, bits_per_pixel = 0;
  };
  // The VBE mode's geometry as the device's registers hold it.
  virtual Geometry vbe_geometry() const = 0;

 private:
  std::uint64_t retraces_ = 0;
};

}  // namespace vpc
