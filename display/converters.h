// The converters a mode can be given: five direct-colour layouts, the 16-bit and 15-bit
// layouts for the remaining depths, and the grey scaler of VGA mode 13h.
//
// Each converter has a portable form, named after its layout, written as the layout is
// defined, and may have fast forms for CPU features, which write the same bytes (declared
// with the build's form set, see display/fast_forms.h). Mode setup stores the fastest form
// this CPU runs, so a frame is still one call through the converter.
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

enum class ConverterForm : std::uint8_t { portable, avx2, avx512 };

// Whether this build has the form and this CPU runs it; always true for the portable form.
bool form_available(ConverterForm form);

// The given form of a converter's layout, whichever form the converter is; nullptr when the
// layout has no such form or the converter is not one of the above.
Converter converter_form(Converter converter, ConverterForm form);
// The portable form of a converter: the public name of its layout.
inline Converter portable_form(Converter converter) {
  return converter_form(converter, ConverterForm::portable);
}
// The fastest form of a converter's layout that this CPU runs.
Converter fastest_form(Converter converter);

// The form a converter is; portable for nullptr and unknown converters.
ConverterForm form_of(Converter converter);

// Whether a converter is a form of the mode 13h scaler, that is, whether the mode has no
// mapped frame buffer.
bool is_vga_fallback(Converter converter);

// The colour fields a direct-colour converter's pixels have, as VBE's mask sizes and field
// positions; all zero for the mode 13h scaler, nullptr and unknown converters.
struct WrittenFields {
  std::uint8_t red_size, red_position, green_size, green_position, blue_size, blue_position;
  friend bool operator==(const WrittenFields&, const WrittenFields&) = default;
};
WrittenFields written_fields(Converter converter);

// Name of a converter for tools and traces: the layout's public name, with the form after it
// for a fast form ("convert_rgb24 (avx2)"); "none" for null.
const char* converter_name(Converter converter);

}  // namespace display
