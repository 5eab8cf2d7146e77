// The display hardware as the machine sees it: ports, the VGA window, video memory, and the
// picture a monitor would show. The profile adapter and the Bochs VGA device are two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/base/image.h"
#include "platform/vpc/bus/memory_map.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/bus/port_device.h"
#include "platform/vpc/devices/frame_layout.h"

namespace vpc {

// A direct-colour frame as it lies in video memory, from its first pixel on: what a front-end
// can show in the mode's own format instead of the scanout's image.
struct DirectFrame {
  std::span<const std::byte> memory;
  FrameLayout layout;
};

// The frame of layout from byte start of memory on, when it is direct colour and lies inside.
std::optional<DirectFrame> direct_frame_in(std::span<const std::byte> memory,
                                           const FrameLayout& layout, std::uint64_t start);

class DisplayDevice : public PortDevice {
 public:
  // The visible image now, derived from registers and memory.
  virtual Image scanout() const = 0;
  // The frame of a direct-colour mode whose rows all lie in video memory; none in other modes.
  virtual std::optional<DirectFrame> direct_frame() const { return std::nullopt; }
  // Of the current mode, in Hz.
  virtual double refresh_rate() const = 0;
  // What answers at A0000h-BFFFFh now: pieces in ascending order that cover the window. The
  // registers that place the window change them, and the address space it is placed in.
  virtual std::vector<MemoryWindow> window_pieces() = 0;
  // The video memory behind the linear frame buffer.
  virtual std::span<std::byte> vram() = 0;

  // From now on the window's pieces answer in memory, at once and after every move: the
  // registers that move it change the address space themselves, in one change.
  void place_window_in(PhysicalMemory& memory);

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
  // window_pieces() changed: the address space is changed to them.
  void window_moved();

 private:
  std::uint64_t retraces_ = 0;
  PhysicalMemory* window_memory_ = nullptr;
};

}  // namespace vpc
