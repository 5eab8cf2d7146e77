// What a monitor shows of the Bochs VGA device, derived from its registers each time: the DISPI
// mode when the extension is enabled, otherwise the VGA mode the CRT controller describes.
//
// DISPI enabled: XRES x YRES at BPP (8 through the DAC; 15 as 5:5:5, 16 as 5:6:5, 24 and 32 as
// 8:8:8, red highest), from Y_OFFSET x pitch + X_OFFSET x bytes per pixel on, pitch
// VIRT_WIDTH x bytes per pixel. VGA: 256-colour graphics (mode 13h) from the start of video
// memory, which its chain-4 window shows, through the DAC; other VGA modes are shown blank at
// their size.
#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/vpc/devices/bochs_vga.h"
#include "platform/vpc/devices/frame_scan.h"
#include "platform/vpc/devices/vga/registers.h"

namespace vpc {
namespace {

constexpr std::size_t kChain4Bytes = 0x10000;

// The DISPI direct-colour layouts, red highest. 8 bits go through the DAC; other depths
// (4-bit planar, or nonsense) have no layout.
struct DispiFormat {
  std::uint16_t bpp;
  ColourField red, green, blue;
};
constexpr DispiFormat kDispiFormats[] = {
    {15, {5, 10}, {5, 5}, {5, 0}},
    {16, {5, 11}, {6, 5}, {5, 0}},
    {24, {8, 16}, {8, 8}, {8, 0}},
    {32, {8, 16}, {8, 8}, {8, 0}},
};

// The DISPI mode's layout; none for a depth without one.
std::optional<FrameLayout> dispi_layout(const BochsVga& vga) {
  FrameLayout layout;
  layout.width = vga.dispi(BochsVga::kXres);
  layout.height = vga.dispi(BochsVga::kYres);
  layout.bits_per_pixel = vga.dispi(BochsVga::kBpp);
  if (layout.bits_per_pixel == 8) {
    layout.palette_indexed = true;
  } else {
    const auto* format = std::ranges::find(kDispiFormats, layout.bits_per_pixel, &DispiFormat::bpp);
    if (format == std::end(kDispiFormats)) return std::nullopt;
    layout.red = format->red;
    layout.green = format->green;
    layout.blue = format->blue;
  }
  layout.pitch = vga.dispi_pitch();
  return layout;
}

std::uint64_t dispi_start(const BochsVga& vga, const FrameLayout& layout) {
  return vga.dispi(BochsVga::kYOffset) * layout.pitch +
         std::uint64_t{vga.dispi(BochsVga::kXOffset)} * bytes_per_pixel(layout.bits_per_pixel);
}

Image scan_dispi(const BochsVga& vga) {
  const std::optional<FrameLayout> layout = dispi_layout(vga);
  if (!layout) return blank_image(vga.dispi(BochsVga::kXres), vga.dispi(BochsVga::kYres));
  return scan_frame(vga.vram(), *layout, dispi_start(vga, *layout), vga.dac());
}

// The VGA's geometry from the CRT controller.
Image scan_vga(const BochsVga& vga) {
  const bool graphics = (vga.graphics(vga::kMiscellaneous) & vga::kGraphicsModeOn) != 0;
  const bool colour_256 = (vga.graphics(vga::kGraphicsMode) & vga::kShift256) != 0;
  const std::uint32_t characters = vga.crtc(vga::kHorizontalDisplayEnd) + 1u;
  const std::uint32_t dots =
      (vga.sequencer(vga::kClockingMode) & vga::kEightDotCharacters) != 0 ? 8 : 9;
  // Bits 8 and 9 of the vertical display end are bits 1 and 6 of the overflow register.
  const std::uint8_t overflow = vga.crtc(vga::kOverflow);
  const std::uint32_t lines =
      (vga.crtc(vga::kVerticalDisplayEnd) | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3)) +
      1u;
  if (!graphics) return blank_image(characters * dots, lines);

  // A graphics row is scanned (max scan line + 1) times, twice more with double scanning.
  const std::uint8_t max_scan = vga.crtc(vga::kMaximumScanLine);
  const std::uint32_t repeat = ((max_scan & 0x1F) + 1u) * ((max_scan & 0x80) != 0 ? 2 : 1);
  const std::uint32_t height = lines / repeat;
  if (!colour_256) return blank_image(characters * 8, height);

  // Chain-4 256-colour: two dot clocks a pixel, one byte a pixel in the 64 KiB of the window a
  // chain-4 screen has, rows of offset x 8 bytes, the start address counted in double words.
  const FrameLayout layout = palette_frame(characters * 4, height, vga.crtc(vga::kOffset) * 8u);
  const std::uint32_t start =
      ((std::uint32_t{vga.crtc(vga::kStartAddressHigh)} << 8) | vga.crtc(vga::kStartAddressLow)) *
      4u;
  // QEMU and Bochs keep a chain-4 screen's bytes in video memory in order, from its start.
  const std::span<const std::byte> vram = vga.vram();
  return scan_frame(vram.first(std::min(kChain4Bytes, vram.size())), layout, start, vga.dac());
}

}  // namespace

Image BochsVga::scanout() const { return dispi_enabled() ? scan_dispi(*this) : scan_vga(*this); }

std::optional<DirectFrame> BochsVga::direct_frame() const {
  if (!dispi_enabled()) return std::nullopt;
  const std::optional<FrameLayout> layout = dispi_layout(*this);
  if (!layout) return std::nullopt;
  return direct_frame_in(vram_, *layout, dispi_start(*this, *layout));
}

}  // namespace vpc
