// The portable direct-colour converters; each ends with the page flip (display.cpp).
#include "display/converters.h"
#include "display/frame_loop.h"
#include "display/pixel_rows.h"

namespace display {
namespace {

template <RowFunction Row, std::uint32_t BytesPerPixel>
void convert_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  write_rows<Row, BytesPerPixel>(display, source, destination);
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

}  // namespace display
