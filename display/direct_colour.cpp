// The portable direct-colour converters, each the frame loop over its layout's row function;
// each ends with the page flip (display.cpp).
#include "display/converters.h"

namespace display {

// The layout is a template argument, so its index is worked out at compile time and each function
// uses its own instance of convert_layout. The string alone selects the layout, so it has to agree
// with the function's name.
void convert_rgb32(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_rgb32")>(d, s, p);
}
void convert_bgr32(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_bgr32")>(d, s, p);
}
// The lookups in converter_forms.cpp compare converters by address, so each layout needs a
// function of its own.
void convert_rgb24(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_rgb24")>(d, s, p);
}
void convert_bgr24(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_bgr24")>(d, s, p);
}
void convert_rgb565(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_rgb565")>(d, s, p);
}
void convert_bgr565(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_bgr565")>(d, s, p);
}
void convert_rgb555(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_rgb555")>(d, s, p);
}
void convert_bgr555(Display& d, const Pixel32* s, platform::FlatAddress p) {
  convert_layout<layout_index("convert_bgr555")>(d, s, p);
}

}  // namespace display
