// The AVX-512 direct-colour converters: the frame loop over the AVX-512 row functions, with
// streaming stores for pages above the threshold of store_policy.h.
#include <immintrin.h>

#include <array>
#include <utility>

#include "display/frame_loop.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx512.h"
#include "display/x86_64/store_policy.h"

namespace display {
namespace {

// Rows that follow each other without a gap are converted as one row of the whole frame: the
// same bytes, without the start and the end of a step loop for every row. For the 24-bit
// layouts only when the width is a multiple of 4, where the groups of four pixels whose top
// bytes are added in do not cross rows.
template <std::uint32_t BytesPerPixel>
bool one_row(const DisplayState& state) {
  return state.line_skip == 0 && (BytesPerPixel != 3 || state.frame_width % 4 == 0);
}

template <RowFunction Row, std::uint32_t BytesPerPixel>
void write_page(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  if (!one_row<BytesPerPixel>(state) || state.frame_width == 0 || state.frame_height == 0) {
    write_rows<Row, BytesPerPixel>(display, source, destination);
    return;
  }
  const std::uint32_t pixels = state.frame_width * state.frame_height;
  Row(source, display.services().flat_memory(destination, pixels * BytesPerPixel).data(), pixels);
}

template <RowFunction Regular, RowFunction Streaming, std::uint32_t BytesPerPixel>
void convert_page(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint64_t page_bytes =
      std::uint64_t{state.frame_width} * BytesPerPixel * state.frame_height;
  if (page_bytes > streaming_threshold()) {
    write_page<Streaming, BytesPerPixel>(display, source, destination);
    // Streaming stores are weakly ordered: the page is finished, for the adapter that shows
    // it after the flip, only once they are all visible.
    _mm_sfence();
  } else {
    write_page<Regular, BytesPerPixel>(display, source, destination);
  }
  display.flip_page();
}

struct FormRows {
  const char* layout;
  RowFunction regular, streaming;
};

namespace avx512 = rows::avx512;
namespace streaming = rows::avx512::streaming;
constexpr FormRows kRows[] = {
    {"convert_rgb32", avx512::rgb32, streaming::rgb32},
    {"convert_bgr32", avx512::bgr32, streaming::bgr32},
    {"convert_rgb24", avx512::rgb24, streaming::rgb24},
    {"convert_bgr24", avx512::bgr24, streaming::bgr24},
    {"convert_rgb565", avx512::rgb565, streaming::rgb565},
    {"convert_bgr565", avx512::bgr565, streaming::bgr565},
    {"convert_rgb555", avx512::rgb555, streaming::rgb555},
    {"convert_bgr555", avx512::bgr555, streaming::bgr555},
};
static_assert(in_layout_order(kRows));

template <std::size_t I>
void convert(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  convert_page<kRows[I].regular, kRows[I].streaming, kPixelLayouts[I].bytes_per_pixel>(
      display, source, destination);
}

constexpr auto kConverters =
    per_layout([](auto layout) -> Converter { return convert<decltype(layout)::value>; });

}  // namespace

std::span<const Converter> avx512_converters() { return kConverters; }

}  // namespace display
