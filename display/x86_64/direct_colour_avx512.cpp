// The AVX-512 direct-colour converters: the frame loop over the AVX-512 row functions, with
// streaming stores for pages above the threshold of store_policy.h.
#include <immintrin.h>

#include <cstring>

#include "display/frame_loop.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx512.h"
#include "display/x86_64/store_policy.h"

namespace display {
namespace {

template <RowFunction Regular, RowFunction Streaming, std::uint32_t BytesPerPixel>
void convert_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint64_t page_bytes =
      std::uint64_t{state.frame_width} * BytesPerPixel * state.frame_height;
  if (page_bytes > streaming_threshold()) {
    write_rows<Streaming, BytesPerPixel>(display, source, destination);
    // Streaming stores are weakly ordered: the page is finished, for the adapter that shows
    // it after the flip, only once they are all visible.
    _mm_sfence();
  } else {
    write_rows<Regular, BytesPerPixel>(display, source, destination);
  }
  display.flip_page();
}

// Rows without a gap under the threshold are one memcpy, as in the AVX2 form.
void copy_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint64_t page_bytes = std::uint64_t{state.frame_width} * 4 * state.frame_height;
  if (state.line_skip == 0 && page_bytes != 0 && page_bytes <= streaming_threshold()) {
    const auto extent = static_cast<std::uint32_t>(page_bytes);
    std::memcpy(display.services().flat_memory(destination, extent).data(), source, extent);
    display.flip_page();
    return;
  }
  convert_frame<rows::avx512::rgb32, rows::avx512::streaming::rgb32, 4>(display, source,
                                                                        destination);
}

}  // namespace

void convert_rgb32_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  copy_frame(d, s, p);
}
void convert_bgr32_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::bgr32, rows::avx512::streaming::bgr32, 4>(d, s, p);
}
void convert_rgb24_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::rgb24, rows::avx512::streaming::rgb24, 3>(d, s, p);
}
void convert_bgr24_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::bgr24, rows::avx512::streaming::bgr24, 3>(d, s, p);
}
void convert_rgb565_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::rgb565, rows::avx512::streaming::rgb565, 2>(d, s, p);
}
void convert_bgr565_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::bgr565, rows::avx512::streaming::bgr565, 2>(d, s, p);
}
void convert_rgb555_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::rgb555, rows::avx512::streaming::rgb555, 2>(d, s, p);
}
void convert_bgr555_avx512(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_frame<rows::avx512::bgr555, rows::avx512::streaming::bgr555, 2>(d, s, p);
}

}  // namespace display
