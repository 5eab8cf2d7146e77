// The converters a mode can be given: five direct-colour layouts, the 16-bit and 15-bit
// layouts for the remaining depths, and the grey scaler of VGA mode 13h.
//
// Each converter has a portable form, named after its layout, written as the layout is
// defined, and may have fast forms for CPU features, which write the same bytes (declared
// with the build's form set, see display/fast_forms.h). Mode setup stores the fastest form
// this CPU runs, so a frame is still one call through the converter.
#pragma once

#include "display/display.h"
#include "display/pixel_layouts.h"

namespace display {

// convert_rgb32 ... convert_bgr555: the direct-colour layouts (pixel_layouts.h).
// The mode 13h scaler.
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

// The colour fields a direct-colour converter's pixels have; all zero for the mode 13h scaler,
// nullptr and unknown converters.
WrittenFields written_fields(Converter converter);

// Name of a converter for tools and traces: the layout's public name, with the form after it
// for a fast form ("convert_rgb24 (avx2)"); "none" for null.
const char* converter_name(Converter converter);

}  // namespace display
