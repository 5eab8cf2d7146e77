// The converters a mode can be given: five direct-colour layouts, the 16-bit and 15-bit
// layouts for the remaining depths, and the grey scaler of VGA mode 13h.
#pragma once

#include "display/display.h"

namespace display {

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

void convert_grey_scaled(Display& display, const Pixel32* source,
                         platform::FlatAddress destination);

// Name of a converter for tools and traces ("convert_rgb32"); "none" for null.
const char* converter_name(Converter converter);

}  // namespace display
