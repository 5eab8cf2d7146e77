// The frame loop of the direct-colour converters, and the page flip that ends each of them.
#include <cstring>

#include "display/converters.h"
#include "display/pixel_rows.h"
#include "display/pixel_rows_avx2.h"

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

// A frame whose rows follow each other without a gap is one copy: the same bytes as the rows
// one by one, with no per-row call overhead. Rows with a gap go through the row function.
void copy_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  if (state.line_skip == 0 && state.frame_width != 0 && state.frame_height != 0) {
    const std::uint32_t extent = state.frame_width * 4 * state.frame_height;
    std::memcpy(display.services().flat_memory(destination, extent).data(), source, extent);
    display.flip_page();
    return;
  }
  convert_frame<rows::avx2::rgb32, 4>(display, source, destination);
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

void convert_rgb32_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  copy_frame(d, s, p);
}
void convert_bgr32_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::bgr32, 4>(d, s, p);
}
void convert_rgb24_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::rgb24, 3>(d, s, p);
}
void convert_bgr24_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::bgr24, 3>(d, s, p);
}
void convert_rgb565_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::rgb565, 2>(d, s, p);
}
void convert_bgr565_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::bgr565, 2>(d, s, p);
}
void convert_rgb555_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::rgb555, 2>(d, s, p);
}
void convert_bgr555_avx2(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx2::bgr555, 2>(d, s, p);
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

namespace {

// Every layout with its forms, in one place, so that the forms and the names cannot drift
// apart.
struct Layout {
  Converter portable;
  Converter avx2;
  const char* name;
  const char* avx2_name;
};

constexpr Layout kLayouts[] = {
    {convert_rgb32, convert_rgb32_avx2, "convert_rgb32", "convert_rgb32 (avx2)"},
    {convert_bgr32, convert_bgr32_avx2, "convert_bgr32", "convert_bgr32 (avx2)"},
    {convert_rgb24, convert_rgb24_avx2, "convert_rgb24", "convert_rgb24 (avx2)"},
    {convert_bgr24, convert_bgr24_avx2, "convert_bgr24", "convert_bgr24 (avx2)"},
    {convert_rgb565, convert_rgb565_avx2, "convert_rgb565", "convert_rgb565 (avx2)"},
    {convert_bgr565, convert_bgr565_avx2, "convert_bgr565", "convert_bgr565 (avx2)"},
    {convert_rgb555, convert_rgb555_avx2, "convert_rgb555", "convert_rgb555 (avx2)"},
    {convert_bgr555, convert_bgr555_avx2, "convert_bgr555", "convert_bgr555 (avx2)"},
    {convert_grey_scaled, convert_grey_scaled_avx2, "convert_grey_scaled",
     "convert_grey_scaled (avx2)"},
};

const Layout* find_layout(Converter converter) {
  if (converter == nullptr) return nullptr;
  for (const Layout& layout : kLayouts) {
    if (layout.portable == converter || layout.avx2 == converter) return &layout;
  }
  return nullptr;
}

}  // namespace

bool form_available(ConverterForm form) {
  return form == ConverterForm::portable || cpu_has_avx2();
}

Converter converter_form(Converter converter, ConverterForm form) {
  const Layout* layout = find_layout(converter);
  if (layout == nullptr) return nullptr;
  return form == ConverterForm::avx2 ? layout->avx2 : layout->portable;
}

Converter fastest_form(Converter converter) {
  return converter_form(converter, form_available(ConverterForm::avx2) ? ConverterForm::avx2
                                                                       : ConverterForm::portable);
}

ConverterForm form_of(Converter converter) {
  const Layout* layout = find_layout(converter);
  return layout != nullptr && layout->avx2 == converter ? ConverterForm::avx2
                                                        : ConverterForm::portable;
}

bool is_vga_fallback(Converter converter) {
  return converter == convert_grey_scaled || converter == convert_grey_scaled_avx2;
}

const char* converter_name(Converter converter) {
  const Layout* layout = find_layout(converter);
  if (layout == nullptr) return "none";
  return layout->avx2 == converter ? layout->avx2_name : layout->name;
}

}  // namespace display
