#include "platform/vpc/devices/frame_scan.h"

namespace vpc {
namespace {

std::uint8_t channel(std::uint32_t value, const ChannelFormat& f) {
  if (f.size == 0 || f.position >= 32) return 0;
  const std::uint32_t mask = f.size >= 32 ? 0xFFFFFFFFu : (1u << f.size) - 1;
  return widen_component((value >> f.position) & mask, f.size);
}

}  // namespace

Image blank_image(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
}

void put_dac_colour(std::uint8_t* out, const Dac& dac, std::uint8_t index) {
  const Rgb6& e = dac.entry(index);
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
      if (at + bytes > memory.size()) continue;
      std::uint32_t value = 0;
      for (std::uint32_t b = 0; b < bytes; ++b) {
        value |= std::to_integer<std::uint32_t>(memory[at + b]) << (8 * b);
      }
      std::uint8_t* out = &image.rgb[(std::size_t{y} * layout.width + x) * 3];
      if (layout.palette_indexed) {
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

}  // namespace vpc
