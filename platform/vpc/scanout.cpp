/*
 * Builds an RGB image, three bytes a pixel and rows unpadded, from the adapter's mode, memory,
 * palette and display start. scanout picks the scanner by screen mode; each scanner starts from a
 * black image and overwrites the pixels it can read. Palette entries and direct colour fields both
 * pass through widen_component, so full intensity comes out as FFh either way.
 */
#include "platform/vpc/scanout.h"

namespace vpc {
namespace {

constexpr std::uint32_t kTextWidth = 640;
constexpr std::uint32_t kTextHeight = 400;

void put_palette(std::uint8_t* out, const Dac& dac, std::uint8_t index) {
  const Rgb6& e = dac.entry(index);
  out[0] = widen_component(e.red, 6);
  out[1] = widen_component(e.green, 6);
  out[2] = widen_component(e.blue, 6);
}

// The vector's elements start at zero, which is black. Widening to size_t comes before the
// multiplications, so they are not done in 32 bits.
Image blank(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
}

Image scan_vga_256(const Adapter& adapter) {
  Image image = blank(320, 200);
  const auto& memory = adapter.vga_memory();
  for (std::size_t i = 0; i < 320 * 200; ++i) {
    put_palette(&image.rgb[i * 3], adapter.dac(), std::to_integer<std::uint8_t>(memory[i]));
  }
  return image;
}

// Extracts one colour field. With size 5 at position 11, F800h gives 1Fh, widened to FFh. The
// guards matter because shifting a 32-bit value by 32 or more is undefined; an absent field reads
// as 0.
std::uint8_t channel(std::uint32_t value, const ChannelFormat& f) {
  if (f.size == 0 || f.position >= 32) return 0;
  const std::uint32_t mask = f.size >= 32 ? 0xFFFFFFFFu : (1u << f.size) - 1;
  return widen_component((value >> f.position) & mask, f.size);
}

Image scan_linear(const Adapter& adapter) {
  const LinearMode& m = adapter.linear_mode();
  Image image = blank(m.width, m.height);
  const auto& memory = adapter.video_memory();
  // Rounds up to whole bytes: 15 bits a pixel take 2.
  const std::uint32_t bytes_per_pixel = (m.bits_per_pixel + 7) / 8;
  // Offset of the top left pixel. With 640 bytes a line, start row 100 and column 4 at 2 bytes a
  // pixel give 64008.
  const std::uint64_t start = std::uint64_t{adapter.display_start_y()} * m.bytes_per_scan_line +
                              std::uint64_t{adapter.display_start_x()} * bytes_per_pixel;
  for (std::uint32_t y = 0; y < m.height; ++y) {
    for (std::uint32_t x = 0; x < m.width; ++x) {
      const std::uint64_t at =
          start + std::uint64_t{y} * m.bytes_per_scan_line + std::uint64_t{x} * bytes_per_pixel;
      std::uint8_t* out = &image.rgb[(std::size_t{y} * m.width + x) * 3];
      // Past the end of video memory the monitor sees nothing.
      if (at + bytes_per_pixel > memory.size()) continue;
      std::uint32_t value = 0;
      for (std::uint32_t b = 0; b < bytes_per_pixel; ++b) {
        // The lowest address holds the lowest byte: 34h then 12h make 1234h.
        value |= std::to_integer<std::uint32_t>(memory[at + b]) << (8 * b);
      }
      if (m.palette_indexed) {
        put_palette(out, adapter.dac(), static_cast<std::uint8_t>(value));
      } else {
        out[0] = channel(value, m.red);
        out[1] = channel(value, m.green);
        out[2] = channel(value, m.blue);
      }
    }
  }
  return image;
}

}  // namespace

Image scanout(const Adapter& adapter) {
  switch (adapter.screen_mode()) {
    case ScreenMode::vga_256: return scan_vga_256(adapter);
    case ScreenMode::linear: return scan_linear(adapter);
    case ScreenMode::text: break;
  }
  return blank(kTextWidth, kTextHeight);
}

}  // namespace vpc
