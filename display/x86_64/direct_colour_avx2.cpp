// The AVX2 direct-colour converters: the frame loop over the AVX2 row functions.
#include <array>
#include <cstring>
#include <utility>

#include "display/frame_loop.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx2.h"

namespace display {
namespace {

struct FormRow {
  const char* layout;
  RowFunction row;
};

constexpr FormRow kRows[] = {
    {"convert_rgb32", rows::avx2::rgb32},   {"convert_bgr32", rows::avx2::bgr32},
    {"convert_rgb24", rows::avx2::rgb24},   {"convert_bgr24", rows::avx2::bgr24},
    {"convert_rgb565", rows::avx2::rgb565}, {"convert_bgr565", rows::avx2::bgr565},
    {"convert_rgb555", rows::avx2::rgb555}, {"convert_bgr555", rows::avx2::bgr555},
};
static_assert(in_layout_order(kRows));

// The rgb32 layout is the frame's own: a frame whose rows follow each other without a gap is
// one copy, the same bytes as the rows one by one with no per-row call overhead.
bool one_copy(const DisplayState& state) {
  return state.line_skip == 0 && state.frame_width != 0 && state.frame_height != 0;
}

template <std::size_t I>
void convert(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  constexpr std::uint32_t bytes = kPixelLayouts[I].bytes_per_pixel;
  if constexpr (I == layout_index("convert_rgb32")) {
    const DisplayState& state = display.state();
    if (one_copy(state)) {
      const std::uint32_t extent = state.frame_width * bytes * state.frame_height;
      std::memcpy(display.services().flat_memory(destination, extent).data(), source, extent);
      display.flip_page();
      return;
    }
  }
  convert_frame<kRows[I].row, bytes>(display, source, destination);
}

constexpr auto kConverters =
    per_layout([](auto layout) -> Converter { return convert<decltype(layout)::value>; });

}  // namespace

std::span<const Converter> avx2_converters() { return kConverters; }

}  // namespace display
