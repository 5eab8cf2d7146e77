// What a monitor shows of the Bochs VGA device, derived from its registers each time: the DISPI
// mode when the extension is enabled, otherwise the VGA mode the CRT controller describes.
//
// DISPI enabled: XRES x YRES at BPP (8 through the DAC; 15 as 5:5:5, 16 as 5:6:5, 24 and 32 as
// 8:8:8, red highest), from Y_OFFSET x pitch + X_OFFSET x bytes per pixel on, pitch
// VIRT_WIDTH x bytes per pixel. VGA: 256-colour graphics (mode 13h) from the VGA window
// through the DAC; other VGA modes are shown blank at their size.
#include <algorithm>
#include <iterator>

#include "platform/vpc/devices/bochs_vga.h"
#include "platform/vpc/devices/frame_scan.h"

namespace vpc {
namespace {

void put_palette(std::uint8_t* out, const BochsVga& vga, std::uint8_t index) {
  put_dac_colour(out, vga.dac(), index & vga.pel_mask());
}

// The DISPI direct-colour layouts, red highest. 8 bits go through the DAC; other depths
// (4-bit planar, or nonsense) have no layout.
struct DispiFormat {
  std::uint16_t bpp;
  std::uint32_t bytes;
  ChannelFormat red, green, blue;
};
constexpr DispiFormat kDispiFormats[] = {
    {15, 2, {5, 10}, {5, 5}, {5, 0}},
    {16, 2, {5, 11}, {6, 5}, {5, 0}},
    {24, 3, {8, 16}, {8, 8}, {8, 0}},
    {32, 4, {8, 16}, {8, 8}, {8, 0}},
};

Image scan_dispi(const BochsVga& vga) {
  FrameLayout layout;
  layout.width = vga.dispi(BochsVga::kXres);
  layout.height = vga.dispi(BochsVga::kYres);
  const std::uint16_t bpp = vga.dispi(BochsVga::kBpp);
  if (bpp == 8) {
    layout.bytes_per_pixel = 1;
    layout.palette_indexed = true;
  } else {
    const auto* format = std::ranges::find(kDispiFormats, bpp, &DispiFormat::bpp);
    if (format == std::end(kDispiFormats)) return blank_image(layout.width, layout.height);
    layout.bytes_per_pixel = format->bytes;
    layout.red = format->red;
    layout.green = format->green;
    layout.blue = format->blue;
  }
  layout.pitch = vga.dispi_pitch();
  layout.start = vga.dispi(BochsVga::kYOffset) * layout.pitch +
                 std::uint64_t{vga.dispi(BochsVga::kXOffset)} * layout.bytes_per_pixel;
  return scan_frame(vga.vram(), layout, vga.dac(), vga.pel_mask());
}

// The VGA's geometry from the CRT controller.
Image scan_vga(const BochsVga& vga) {
  const bool graphics = (vga.graphics(0x06) & 0x01) != 0;
  const bool colour_256 = (vga.graphics(0x05) & 0x40) != 0;
  const std::uint32_t characters = vga.crtc(0x01) + 1u;
  const std::uint32_t dots = (vga.sequencer(0x01) & 0x01) != 0 ? 8 : 9;
  const std::uint8_t overflow = vga.crtc(0x07);
  const std::uint32_t lines =
      (vga.crtc(0x12) | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3)) + 1u;
  if (!graphics) return blank_image(characters * dots, lines);

  // A graphics row is scanned (max scan line + 1) times, twice more with double scanning.
  const std::uint8_t max_scan = vga.crtc(0x09);
  const std::uint32_t repeat = ((max_scan & 0x1F) + 1u) * ((max_scan & 0x80) != 0 ? 2 : 1);
  const std::uint32_t height = lines / repeat;
  if (!colour_256) return blank_image(characters * 8, height);

  // Chain-4 256-colour: two dot clocks a pixel, one byte a pixel in the window, rows of
  // offset x 8 bytes, the start address counted in double words.
  const std::uint32_t width = characters * 4;
  Image image = blank_image(width, height);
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

Image BochsVga::scanout() const { return dispi_enabled() ? scan_dispi(*this) : scan_vga(*this); }

}  // namespace vpc
