// The display hardware as the machine sees it: ports, the VGA window, video memory, and the
// picture a monitor would show. The profile adapter and the Bochs VGA device are two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

  // Vertical retraces waited for so far.
  std::uint64_t retraces() const { return retraces_; }
  void count_retrace() { ++retraces_; }

 private:
  std::uint64_t retraces_ = 0;
};

}  // namespace vpc
