/*
 * Turns the adapter's current register state and video memory into an RGB image, three bytes a
 * pixel. With the DISPI interface enabled, size, depth and offsets come from its registers;
 * otherwise they are worked out from the VGA's CRT controller, sequencer and graphics registers.
 * Both paths start from a black image and fill in the pixels they can decode, so an undrawn mode
 * still yields a picture of the right size. Indexed pixels go through the DAC, direct colour ones
 * through a table of channel positions.
 */
#include "platform/vpc/bochs_scanout.h"

#include "platform/vpc/bochs_vga.h"
#include "platform/vpc/scanout.h"

namespace vpc {
namespace {

// The vector zero-fills its bytes, which makes every pixel black. The size_t operand keeps the
// product from being computed in 32 bits.
Image blank(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
}

void put_palette(std::uint8_t* out, const BochsVga& vga, std::uint8_t index) {
  // The PEL mask is applied before the lookup, so a mask of 0Fh makes index 1Fh read entry 0Fh.
  const Rgb6& e = vga.dac().entry(index & vga.pel_mask());
  out[0] = widen_component(e.red, 6);
  out[1] = widen_component(e.green, 6);
  out[2] = widen_component(e.blue, 6);
}

struct DirectFormat {
  std::uint32_t bytes;
  ChannelFormat red, green, blue;
};

// The DISPI pixel layouts; nullptr for depths without one (4-bit planar, or nonsense).
const DirectFormat* direct_format(std::uint16_t bpp) {
  // Each pair is a channel's size in bits, then its lowest bit. At 15 bits a pixel still takes two
  // bytes and the top bit is ignored, as the top byte is at 32.
  static constexpr DirectFormat k15{2, {5, 10}, {5, 5}, {5, 0}};
  static constexpr DirectFormat k16{2, {5, 11}, {6, 5}, {5, 0}};
  static constexpr DirectFormat k24{3, {8, 16}, {8, 8}, {8, 0}};
  static constexpr DirectFormat k32{4, {8, 16}, {8, 8}, {8, 0}};
  switch (bpp) {
    case 15: return &k15;
    case 16: return &k16;
    case 24: return &k24;
    case 32: return &k32;
    default: return nullptr;
  }
}

std::uint8_t channel(std::uint32_t value, const ChannelFormat& f) {
  // With 16-bit green, size 6 at position 5, the value 07E0h shifts to 3Fh, the full 6-bit
  // intensity.
  return widen_component((value >> f.position) & ((1u << f.size) - 1), f.size);
}

Image scan_dispi(const BochsVga& vga) {
  const std::uint32_t width = vga.dispi(BochsVga::kXres);
  const std::uint32_t height = vga.dispi(BochsVga::kYres);
  const std::uint16_t bpp = vga.dispi(BochsVga::kBpp);
  Image image = blank(width, height);
  const DirectFormat* format = direct_format(bpp);
  const bool indexed = bpp == 8;
  if (format == nullptr && !indexed) return image;

  // The return above guarantees a format whenever the depth is not 8, so the pointer can be
  // followed here.
  const std::uint32_t bytes = indexed ? 1 : format->bytes;
  const std::uint64_t pitch = vga.dispi_pitch();
  // The offsets pan the visible screen within a larger virtual one: rows count in pitches, columns
  // in pixels. The sum is 64-bit, so large register values do not wrap back into memory.
  const std::uint64_t start =
      vga.dispi(BochsVga::kYOffset) * pitch + std::uint64_t{vga.dispi(BochsVga::kXOffset)} * bytes;
  const auto vram = vga.vram();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t at = start + y * pitch + std::uint64_t{x} * bytes;
      // Past the end of video memory the monitor sees nothing.
      if (at + bytes > vram.size()) continue;
      std::uint32_t value = 0;
      for (std::uint32_t b = 0; b < bytes; ++b) {
        // Pixels are stored low byte first, whatever the byte order of the host.
        value |= std::to_integer<std::uint32_t>(vram[at + b]) << (8 * b);
      }
      std::uint8_t* out = &image.rgb[(std::size_t{y} * width + x) * 3];
      if (indexed) {
        put_palette(out, vga, static_cast<std::uint8_t>(value));
      } else {
        out[0] = channel(value, format->red);
        out[1] = channel(value, format->green);
        out[2] = channel(value, format->blue);
      }
    }
  }
  return image;
}

// The VGA's geometry from the CRT controller.
Image scan_vga(const BochsVga& vga) {
  const bool graphics = (vga.graphics(0x06) & 0x01) != 0;
  const bool colour_256 = (vga.graphics(0x05) & 0x40) != 0;
  const std::uint32_t characters = vga.crtc(0x01) + 1u;
  const std::uint32_t dots = (vga.sequencer(0x01) & 0x01) != 0 ? 8 : 9;
  const std::uint8_t overflow = vga.crtc(0x07);
  // The last visible line has 10 bits: the low 8 in register 12h, bits 8 and 9 in bits 1 and 6 of
  // the overflow register. 8Fh with overflow 1Fh gives 18Fh, so 400 lines.
  const std::uint32_t lines =
      (vga.crtc(0x12) | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3)) + 1u;
  // Text is not drawn: 80 characters of 9 dots give a black image 720 wide.
  if (!graphics) return blank(characters * dots, lines);

  // A graphics row is scanned (max scan line + 1) times, twice more with double scanning.
  const std::uint8_t max_scan = vga.crtc(0x09);
  const std::uint32_t repeat = ((max_scan & 0x1F) + 1u) * ((max_scan & 0x80) != 0 ? 2 : 1);
  // With 400 lines and a maximum scan line of 1, each row is scanned twice, leaving 200 rows. The
  // repeat is at least 1, so the division is defined.
  const std::uint32_t height = lines / repeat;
  if (!colour_256) return blank(characters * 8, height);

  // Chain-4 256-colour: two dot clocks a pixel, one byte a pixel in the window, rows of
  // offset x 8 bytes, the start address counted in double words.
  const std::uint32_t width = characters * 4;
  Image image = blank(width, height);
  const std::uint32_t pitch = vga.crtc(0x13) * 8u;
  const std::uint32_t start = ((std::uint32_t{vga.crtc(0x0C)} << 8) | vga.crtc(0x0D)) * 4u;
  const auto window = vga.vga_window();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = std::size_t{start} + std::size_t{y} * pitch + x;
      if (at >= 0x10000) continue;  // the 64 KiB of a chain-4 screen
      put_palette(&image.rgb[(std::size_t{y} * width + x) * 3], vga,
                  std::to_integer<std::uint8_t>(window[at]));
    }
  }
  return image;
}

}  // namespace

Image scan_bochs_vga(const BochsVga& vga) {
  return vga.dispi_enabled() ? scan_dispi(vga) : scan_vga(vga);
}

}  // namespace vpc
