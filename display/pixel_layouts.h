// The direct-colour layouts, in one list: each with its name and portable converter, its bytes
// a pixel, the colour fields its pixels have and its portable row function. The converters of
// every form and the table of their names are made from this list (converter_forms.cpp, and a
// fast form set's fast_forms.cpp, which gives each layout its row functions by this name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "display/frame_loop.h"
#include "display/pixel_rows.h"

namespace display {

// A layout's colour fields as VBE's mask sizes and field positions.
struct WrittenFields {
  std::uint8_t red_size, red_position, green_size, green_position, blue_size, blue_position;
  friend bool operator==(const WrittenFields&, const WrittenFields&) = default;
};

// The portable converters, the layouts' public names (direct_colour.cpp).
void convert_rgb32(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_bgr32(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_rgb24(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_bgr24(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_rgb565(Display& display, const Pixel32* source, platform::FlatAddress destination);
// 16 bits with red at bit 0: 5:6:5 with blue on top.
void convert_bgr565(Display& display, const Pixel32* source, platform::FlatAddress destination);
// Every other depth: 5:5:5 in 2 bytes per pixel, red on top or at bit 0.
void convert_rgb555(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_bgr555(Display& display, const Pixel32* source, platform::FlatAddress destination);

struct PixelLayout {
  const char* name;
  Converter portable;
  std::uint32_t bytes_per_pixel;
  WrittenFields fields;
  RowFunction row;  // the portable form's
};

inline constexpr PixelLayout kPixelLayouts[] = {
    {"convert_rgb32", convert_rgb32, 4, {8, 16, 8, 8, 8, 0}, rows::rgb32},
    {"convert_bgr32", convert_bgr32, 4, {8, 0, 8, 8, 8, 16}, rows::bgr32},
    {"convert_rgb24", convert_rgb24, 3, {8, 16, 8, 8, 8, 0}, rows::rgb24},
    {"convert_bgr24", convert_bgr24, 3, {8, 0, 8, 8, 8, 16}, rows::bgr24},
    {"convert_rgb565", convert_rgb565, 2, {5, 11, 6, 5, 5, 0}, rows::rgb565},
    {"convert_bgr565", convert_bgr565, 2, {5, 0, 6, 5, 5, 11}, rows::bgr565},
    {"convert_rgb555", convert_rgb555, 2, {5, 10, 5, 5, 5, 0}, rows::rgb555},
    {"convert_bgr555", convert_bgr555, 2, {5, 0, 5, 5, 5, 10}, rows::bgr555},
};
inline constexpr std::size_t kPixelLayoutCount = std::size(kPixelLayouts);

// The place of the layout of that name in the list; a name not in it does not compile where
// the place is used.
consteval std::size_t layout_index(std::string_view name) {
  for (std::size_t i = 0; i < kPixelLayoutCount; ++i) {
    if (kPixelLayouts[i].name == name) return i;
  }
  return kPixelLayoutCount;  // past the list, which no constant expression may read
}

// The frame through a row function, then the page flip.
template <RowFunction Row, std::uint32_t BytesPerPixel>
void convert_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  write_rows<Row, BytesPerPixel>(display, source, destination);
  display.flip_page();
}

// The portable converter of the layout at place I, which its public name calls.
template <std::size_t I>
void convert_layout(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  convert_frame<kPixelLayouts[I].row, kPixelLayouts[I].bytes_per_pixel>(display, source,
                                                                        destination);
}

// An array of make(std::integral_constant<std::size_t, I>) for every layout I, in order: a
// form's converters from its template.
template <typename Make>
constexpr auto per_layout(Make make) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{make(std::integral_constant<std::size_t, I>{})...};
  }
  (std::make_index_sequence<kPixelLayoutCount>());
}

}  // namespace display
