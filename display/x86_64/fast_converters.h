// The fast forms of the converters on x86-64, AVX2 first. Call a form only when
// form_available(ConverterForm::...) says this CPU runs it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "display/converters.h"

namespace display {

// A fast form's converters, one for each layout in the order of kPixelLayouts.
std::span<const Converter> avx2_converters();
std::span<const Converter> avx512_converters();

// Use the column table set_fallback_mode made (Display::scaler_columns).
void convert_grey_scaled_avx2(Display& display, const Pixel32* source,
                              platform::FlatAddress destination);
void convert_grey_scaled_avx512(Display& display, const Pixel32* source,
                                platform::FlatAddress destination);

// Whether a form's table of row functions names the layouts in the order of kPixelLayouts, so
// that its converter at place I is the one of layout I.
template <typename FormRows, std::size_t N>
consteval bool in_layout_order(const FormRows (&rows)[N]) {
  if (N != kPixelLayoutCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (std::string_view(rows[i].layout) != kPixelLayouts[i].name) return false;
  }
  return true;
}

}  // namespace display
