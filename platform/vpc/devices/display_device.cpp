/*
 * Checks that a direct-colour frame fits in memory, formats mode names, and keeps the callbacks to
 * run when the VGA window moves. Subscribing lists a callback under a fresh id, and destroying or
 * overwriting the returned subscription removes it. A subscription keeps a plain pointer to its
 * device, so the device must outlive it.
 */
#include "platform/vpc/devices/display_device.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vpc {

std::optional<DirectFrame> direct_frame_in(std::span<const std::byte> memory,
                                           const FrameLayout& layout, std::uint64_t start) {
  if (layout.palette_indexed || layout.width == 0 || layout.height == 0) return std::nullopt;
  // The last row counts only its pixels, not the full pitch: 320x200 at 32 bits with pitch 2560
  // needs 199 * 2560 + 1280 = 510720 bytes.
  const std::uint64_t extent = (layout.height - 1) * layout.pitch +
                               std::uint64_t{layout.width} * bytes_per_pixel(layout.bits_per_pixel);
  if (start > memory.size() || extent > memory.size() - start) return std::nullopt;
  return DirectFrame{memory.subspan(start, extent), layout};
}

std::string DisplayDevice::mode_name(int mode_number) const {
  if (mode_number < 0) return "";
  char text[48];
  if (mode_number >= 0x100) {
    const Geometry mode = vbe_geometry();
    std::snprintf(text, sizeof text, "%03Xh %ux%ux%u", static_cast<unsigned>(mode_number),
                  mode.width, mode.height, mode.bits_per_pixel);
  } else if (mode_number == 0x13) {
    std::snprintf(text, sizeof text, "13h 320x200");
  } else {
    std::snprintf(text, sizeof text, "%02Xh", static_cast<unsigned>(mode_number));
  }
  return text;
}

DisplayDevice::WindowSubscription& DisplayDevice::WindowSubscription::operator=(
    WindowSubscription&& other) noexcept {
  if (this == &other) return *this;
  end();
  // Emptying other keeps its destructor from removing the entry that now belongs here.
  device_ = std::exchange(other.device_, nullptr);
  id_ = other.id_;
  return *this;
}

DisplayDevice::WindowSubscription::~WindowSubscription() { end(); }

void DisplayDevice::WindowSubscription::end() {
  if (device_ == nullptr) return;
  std::erase_if(device_->window_subscribers_, [this](const auto& s) { return s.first == id_; });
  device_ = nullptr;
}

DisplayDevice::WindowSubscription DisplayDevice::on_window_moved(std::function<void()> moved) {
  const int id = next_subscriber_++;
  window_subscribers_.emplace_back(id, std::move(moved));
  return WindowSubscription(this, id);
}

void DisplayDevice::window_moved() {
  // A subscriber may subscribe or leave while told: each is told from a copy.
  const auto subscribers = window_subscribers_;
  // A callback removed during this round still runs in it; one added waits for the next.
  for (const auto& [id, moved] : subscribers) moved();
}

}  // namespace vpc
