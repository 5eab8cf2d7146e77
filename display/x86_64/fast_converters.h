// The fast forms of the converters on x86-64, AVX2 first. Call a form only when
// form_available(ConverterForm::...) says this CPU runs it.
#pragma once

#include "display/converters.h"

namespace display {

// The rgb32 layout is the frame's own: a copy of it, through memcpy where the rows are packed.
void copy_rgb32_avx2(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_bgr32_avx2(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_rgb24_avx2(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_bgr24_avx2(Display& display, const Pixel32* source, platform::FlatAddress destination);
void convert_rgb565_avx2(Display& display, const Pixel32* source,
                         platform::FlatAddress destination);
void convert_bgr565_avx2(Display& display, const Pixel32* source,
                         platform::FlatAddress destination);
void convert_rgb555_avx2(Display& display, const Pixel32* source,
                         platform::FlatAddress destination);
void convert_bgr555_avx2(Display& display, const Pixel32* source,
                         platform::FlatAddress destination);
// Uses the column table set_fallback_mode made (Display::scaler_columns).
void convert_grey_scaled_avx2(Display& display, const Pixel32* source,
                              platform::FlatAddress destination);

// The AVX-512 forms.
void convert_rgb32_avx512(Display& display, const Pixel32* source,
                          platform::FlatAddress destination);
void convert_bgr32_avx512(Display& display, const Pixel32* source,
                          platform::FlatAddress destination);
void convert_rgb24_avx512(Display& display, const Pixel32* source,
                          platform::FlatAddress destination);
void convert_bgr24_avx512(Display& display, const Pixel32* source,
                          platform::FlatAddress destination);
void convert_rgb565_avx512(Display& display, const Pixel32* source,
                           platform::FlatAddress destination);
void convert_bgr565_avx512(Display& display, const Pixel32* source,
                           platform::FlatAddress destination);
void convert_rgb555_avx512(Display& display, const Pixel32* source,
                           platform::FlatAddress destination);
void convert_bgr555_avx512(Display& display, const Pixel32* source,
                           platform::FlatAddress destination);
void convert_grey_scaled_avx512(Display& display, const Pixel32* source,
                                platform::FlatAddress destination);

}  // namespace display
