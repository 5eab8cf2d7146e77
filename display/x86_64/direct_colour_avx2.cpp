// The AVX2 direct-colour converters: the frame loop over the AVX2 row functions.
#include <cstring>

#include "display/frame_loop.h"
#include "display/x86_64/fast_converters.h"
#include "display/x86_64/pixel_rows_avx2.h"

namespace display {
namespace {

template <RowFunction Row, std::uint32_t BytesPerPixel>
void convert_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  write_rows<Row, BytesPerPixel>(display, source, destination);
  display.flip_page();
}

}  // namespace

// A frame whose rows follow each other without a gap is one copy: the same bytes as the rows
// one by one, with no per-row call overhead. Rows with a gap go through the AVX2 row function.
void copy_rgb32_avx2(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  if (state.line_skip == 0 && state.frame_width != 0 && state.frame_height != 0) {
    const std::uint32_t extent = state.frame_width * 4 * state.frame_height;
    std::memcpy(display.services().flat_memory(destination, extent).data(), source, extent);
    display.flip_page();
    return;
  }
  convert_frame<rows::avx2::rgb32, 4>(display, source, destination);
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

}  // namespace display
