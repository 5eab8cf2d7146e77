/*
 * Turns a frame in video memory into a picture of three bytes a pixel. scan_frame starts from a
 * black image, gathers each pixel's bytes low byte first, and sends the value through the DAC or
 * splits it into channels by the layout's fields. Both ways widen the components to 8 bits.
 */
#include "platform/vpc/devices/frame_scan.h"

namespace vpc {
namespace {

std::uint8_t channel(std::uint32_t value, const ColourField& f) {
  // Shifting a 32-bit value by 32 or more is undefined, hence this test and the full-mask case
  // below. For F800h with 5 bits at position 11, the field is 1Fh, widened to FFh.
  if (f.mask_size == 0 || f.position >= 32) return 0;
  const std::uint32_t mask = f.mask_size >= 32 ? 0xFFFFFFFFu : (1u << f.mask_size) - 1;
  return widen_component((value >> f.position) & mask, f.mask_size);
}

// The DAC's colour of an index, widened from the DAC's width to 8 bits a component, into
// out[0..2]: an 8-bit DAC's components go out as they are.
void put_dac_colour(std::uint8_t* out, const Dac& dac, std::uint8_t index) {
  const DacEntry& e = dac.colour(index);
  const unsigned bits = dac.component_bits();
  out[0] = widen_component(e.red, bits);
  out[1] = widen_component(e.green, bits);
  out[2] = widen_component(e.blue, bits);
}

}  // namespace

Image blank_image(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
}

Image scan_frame(std::span<const std::byte> memory, const FrameLayout& layout, std::uint64_t start,
                 const Dac& dac) {
  Image image = blank_image(layout.width, layout.height);
  const std::uint32_t bytes = bytes_per_pixel(layout.bits_per_pixel);
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      const std::uint64_t at = start + y * layout.pitch + std::uint64_t{x} * bytes;
      // A pixel that only partly fits is skipped whole and stays black.
      if (at + bytes > memory.size()) continue;
      std::uint32_t value = 0;
      for (std::uint32_t b = 0; b < bytes; ++b) {
        value |= std::to_integer<std::uint32_t>(memory[at + b]) << (8 * b);
      }
      std::uint8_t* out = &image.rgb[(std::size_t{y} * layout.width + x) * 3];
      if (layout.palette_indexed) {
        put_dac_colour(out, dac, static_cast<std::uint8_t>(value));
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
