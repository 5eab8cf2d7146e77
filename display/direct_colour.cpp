// The frame loop of the direct-colour converters, and the page flip that ends each of them.
#include "display/converters.h"
#include "display/pixel_rows.h"

namespace display {
namespace {

using RowFunction = void (*)(const rows::Pixel*, std::byte*, std::uint32_t);

template <RowFunction Row, std::uint32_t BytesPerPixel>
void convert_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint32_t width = state.frame_width;
  const std::uint32_t height = state.frame_height;
  if (height != 0 && width != 0) {
    const std::uint32_t row_bytes = width * BytesPerPixel;
    const std::uint32_t pitch = row_bytes + state.line_skip;
    // Mode setup made sure the whole image lies inside the mapping; the platform checks it
    // once per frame here, not per row.
    const std::uint32_t extent = (height - 1) * pitch + row_bytes;
    std::byte* out = display.services().flat_memory(destination, extent).data();
    for (std::uint32_t y = 0; y < height; ++y) {
      Row(source, out, width);
      source += width;
      out += pitch;
    }
  }
  display.flip_page();
}

}  // namespace

void convert_rgb32(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::rgb32, 4>(d, s, p);
}
void convert_bgr32(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::bgr32, 4>(d, s, p);
}
void convert_rgb24(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::rgb24, 3>(d, s, p);
}
void convert_bgr24(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::bgr24, 3>(d, s, p);
}
void convert_rgb565(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::rgb565, 2>(d, s, p);
}
void convert_bgr565(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::bgr565, 2>(d, s, p);
}
void convert_rgb555(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::rgb555, 2>(d, s, p);
}
void convert_bgr555(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::bgr555, 2>(d, s, p);
}

void Display::flip_page() {
  const std::uint32_t page = state_.frame_counter & 1;
  platform::Registers regs;
  regs.eax = 0x4F07;
  regs.ebx = 0x0080;
  regs.ecx = 0;
  regs.edx = platform::low_word(state_.page_scanline[page]);
  services_.int10(regs);
}

const char* converter_name(Converter converter) {
  struct Named {
    Converter converter;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {convert_rgb32, "convert_rgb32"},
      {convert_bgr32, "convert_bgr32"},
      {convert_rgb24, "convert_rgb24"},
      {convert_bgr24, "convert_bgr24"},
      {convert_rgb565, "convert_rgb565"},
      {convert_bgr565, "convert_bgr565"},
      {convert_rgb555, "convert_rgb555"},
      {convert_bgr555, "convert_bgr555"},
      {convert_grey_scaled, "convert_grey_scaled"},
  };
  for (const Named& n : kNames) {
    if (n.converter == converter) return n.name;
  }
  return "none";
}

}  // namespace display
