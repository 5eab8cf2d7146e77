// The display hardware as the machine sees it: ports, the VGA window, video memory, and the
// picture a monitor would show. The profile adapter and the Bochs VGA device are two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/base/image.h"
#include "platform/vpc/bus/memory_map.h"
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
  // registers that place the window change them; whoever maps the window subscribes.
  virtual std::vector<MemoryWindow> window_pieces() = 0;
  // The video memory behind the linear frame buffer.
  virtual std::span<std::byte> vram() = 0;

  // Runs moved after every change of window_pieces(), for as long as it is kept.
  class WindowSubscription {
   public:
    WindowSubscription() = default;
    WindowSubscription(WindowSubscription&& other) noexcept { *this = std::move(other); }
    WindowSubscription& operator=(WindowSubscription&& other) noexcept;
    ~WindowSubscription();

   private:
    friend class DisplayDevice;
    WindowSubscription(DisplayDevice* device, int id) : device_(device), id_(id) {}
    void end();
    DisplayDevice* device_ = nullptr;
    int id_ = 0;
  };
  [[nodiscard]] WindowSubscription on_window_moved(std::function<void()> moved);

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
  // Tells the subscribers that window_pieces() changed.
  void window_moved();

 private:
  std::uint64_t retraces_ = 0;
  std::vector<std::pair<int, std::function<void()>>> window_subscribers_;
  int next_subscriber_ = 1;
};

}  // namespace vpc
