// What a monitor shows of the profile adapter: blank text, mode 13h through the DAC, or the
// linear mode from video memory at the display start.
#include "platform/vpc/devices/frame_scan.h"
#include "platform/vpc/devices/profile_adapter.h"

namespace vpc {
namespace {

constexpr std::uint32_t kTextWidth = 640;
constexpr std::uint32_t kTextHeight = 400;

// Mode 13h: 320 x 200, a byte a pixel from the start of the VGA window.
constexpr FrameLayout kMode13h = palette_frame(320, 200, 320);

}  // namespace

std::uint64_t ProfileAdapter::linear_start() const {
  return std::uint64_t{start_y_} * linear_mode_.pitch +
         std::uint64_t{start_x_} * bytes_per_pixel(linear_mode_.bits_per_pixel);
}

Image ProfileAdapter::scanout() const {
  switch (screen_mode_) {
    case ScreenMode::vga_256: return scan_frame(vga_memory_, kMode13h, 0, dac_);
    case ScreenMode::linear: return scan_frame(video_memory_, linear_mode_, linear_start(), dac_);
    case ScreenMode::text: break;
  }
  return blank_image(kTextWidth, kTextHeight);
}

std::optional<DirectFrame> ProfileAdapter::direct_frame() const {
  if (screen_mode_ != ScreenMode::linear) return std::nullopt;
  return direct_frame_in(video_memory_, linear_mode_, linear_start());
}

}  // namespace vpc
