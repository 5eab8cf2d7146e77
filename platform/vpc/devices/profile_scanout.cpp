// What a monitor shows of the profile adapter: blank text, mode 13h through the DAC, or the
// linear mode from video memory at the display start.
#include "platform/vpc/devices/frame_scan.h"
#include "platform/vpc/devices/profile_adapter.h"

namespace vpc {
namespace {

constexpr std::uint32_t kTextWidth = 640;
constexpr std::uint32_t kTextHeight = 400;

Image scan_vga_256(const Adapter& adapter) {
  Image image = blank_image(320, 200);
  const auto& memory = adapter.vga_memory();
  for (std::size_t i = 0; i < 320 * 200; ++i) {
    put_dac_colour(&image.rgb[i * 3], adapter.dac(), std::to_integer<std::uint8_t>(memory[i]));
  }
  return image;
}

Image scan_linear(const Adapter& adapter) {
  const LinearMode& m = adapter.linear_mode();
  FrameLayout layout;
  layout.width = m.width;
  layout.height = m.height;
  layout.bytes_per_pixel = (m.bits_per_pixel + 7) / 8;
  layout.pitch = m.bytes_per_scan_line;
  layout.start = std::uint64_t{adapter.display_start_y()} * m.bytes_per_scan_line +
                 std::uint64_t{adapter.display_start_x()} * layout.bytes_per_pixel;
  layout.palette_indexed = m.palette_indexed;
  layout.red = m.red;
  layout.green = m.green;
  layout.blue = m.blue;
  return scan_frame(adapter.video_memory(), layout, adapter.dac());
}

}  // namespace

Image Adapter::scanout() const {
  switch (screen_mode_) {
    case ScreenMode::vga_256: return scan_vga_256(*this);
    case ScreenMode::linear: return scan_linear(*this);
    case ScreenMode::text: break;
  }
  return blank_image(kTextWidth, kTextHeight);
}

}  // namespace vpc
