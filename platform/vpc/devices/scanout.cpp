/*
 * Derives the picture an adapter shows from its current screen mode. scanout picks the path: mode
 * 13h is read straight through the DAC, a linear mode is first described as a FrameLayout and
 * handed to scan_frame, and text gives a blank picture. The adapter is only read, so its mode,
 * memory and palette must be set beforehand.
 */
#include "platform/vpc/devices/scanout.h"

namespace vpc {
namespace {

constexpr std::uint32_t kTextWidth = 640;
constexpr std::uint32_t kTextHeight = 400;

std::uint8_t channel(std::uint32_t value, const ChannelFormat& f) {
  // A field of no bits gives 0, and so does one starting at bit 32 or above, where the shift below
  // would be undefined.
  if (f.size == 0 || f.position >= 32) return 0;
  const std::uint32_t mask = f.size >= 32 ? 0xFFFFFFFFu : (1u << f.size) - 1;
  return widen_component((value >> f.position) & mask, f.size);
}

Image scan_vga_256(const Adapter& adapter) {
  Image image = blank_image(320, 200);
  const auto& memory = adapter.vga_memory();
  // Rows follow each other without gaps, so one index serves both sides: pixel i is byte i of the
  // window and starts at byte 3 * i of the picture.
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
  // Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2.
  layout.bytes_per_pixel = (m.bits_per_pixel + 7) / 8;
  layout.pitch = m.bytes_per_scan_line;
  // Widened to 64 bits before multiplying, so a large start cannot wrap. With a pitch of 2560 and
  // 4-byte pixels, x = 16 and y = 100 give 256000 + 64 = 256064.
  layout.start = std::uint64_t{adapter.display_start_y()} * m.bytes_per_scan_line +
                 std::uint64_t{adapter.display_start_x()} * layout.bytes_per_pixel;
  layout.palette_indexed = m.palette_indexed;
  layout.red = m.red;
  layout.green = m.green;
  layout.blue = m.blue;
  return scan_frame(adapter.video_memory(), layout, adapter.dac());
}

}  // namespace

Image blank_image(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
}

void put_dac_colour(std::uint8_t* out, const Dac& dac, std::uint8_t index) {
  const Rgb6& e = dac.entry(index);
  // The entries are taken as six bits wide, so 2Ah goes out as AAh.
  out[0] = widen_component(e.red, 6);
  out[1] = widen_component(e.green, 6);
  out[2] = widen_component(e.blue, 6);
}

Image scan_frame(std::span<const std::byte> memory, const FrameLayout& layout, const Dac& dac,
                 std::uint8_t pel_mask) {
  Image image = blank_image(layout.width, layout.height);
  const std::uint32_t bytes = layout.bytes_per_pixel;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      const std::uint64_t at = layout.start + y * layout.pitch + std::uint64_t{x} * bytes;
      // Pixels not wholly inside memory stay black from blank_image.
      if (at + bytes > memory.size()) continue;
      std::uint32_t value = 0;
      for (std::uint32_t b = 0; b < bytes; ++b) {
        value |= std::to_integer<std::uint32_t>(memory[at + b]) << (8 * b);
      }
      std::uint8_t* out = &image.rgb[(std::size_t{y} * layout.width + x) * 3];
      if (layout.palette_indexed) {
        // The mask applies to the index, not the colour: pixel 1Fh under mask 0Fh shows entry 0Fh.
        put_dac_colour(out, dac, static_cast<std::uint8_t>(value) & pel_mask);
      } else {
        out[0] = channel(value, layout.red);
        out[1] = channel(value, layout.green);
        out[2] = channel(value, layout.blue);
      }
    }
  }
  return image;
}

Image scanout(const Adapter& adapter) {
  switch (adapter.screen_mode()) {
    case ScreenMode::vga_256: return scan_vga_256(adapter);
    case ScreenMode::linear: return scan_linear(adapter);
    case ScreenMode::text: break;
  }
  // Reached by text mode, whose cells are not drawn.
  return blank_image(kTextWidth, kTextHeight);
}

}  // namespace vpc
