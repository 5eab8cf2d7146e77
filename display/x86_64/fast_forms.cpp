// The form set of x86-64 builds (see display/fast_forms.h): every fast form with its layout
// and name, and the CPU features each form needs.
#include "display/fast_forms.h"

#include "display/x86_64/cpu_features.h"
#include "display/x86_64/fast_converters.h"

namespace display {
namespace {

constexpr FastForm kForms[] = {
    {ConverterForm::avx512, convert_rgb32, convert_rgb32_avx512, "convert_rgb32 (avx512)"},
    {ConverterForm::avx512, convert_bgr32, convert_bgr32_avx512, "convert_bgr32 (avx512)"},
    {ConverterForm::avx512, convert_rgb24, convert_rgb24_avx512, "convert_rgb24 (avx512)"},
    {ConverterForm::avx512, convert_bgr24, convert_bgr24_avx512, "convert_bgr24 (avx512)"},
    {ConverterForm::avx512, convert_rgb565, convert_rgb565_avx512, "convert_rgb565 (avx512)"},
    {ConverterForm::avx512, convert_bgr565, convert_bgr565_avx512, "convert_bgr565 (avx512)"},
    {ConverterForm::avx512, convert_rgb555, convert_rgb555_avx512, "convert_rgb555 (avx512)"},
    {ConverterForm::avx512, convert_bgr555, convert_bgr555_avx512, "convert_bgr555 (avx512)"},
    {ConverterForm::avx512, convert_grey_scaled, convert_grey_scaled_avx512,
     "convert_grey_scaled (avx512)"},
    {ConverterForm::avx2, convert_rgb32, copy_rgb32_avx2, "convert_rgb32 (avx2)"},
    {ConverterForm::avx2, convert_bgr32, convert_bgr32_avx2, "convert_bgr32 (avx2)"},
    {ConverterForm::avx2, convert_rgb24, convert_rgb24_avx2, "convert_rgb24 (avx2)"},
    {ConverterForm::avx2, convert_bgr24, convert_bgr24_avx2, "convert_bgr24 (avx2)"},
    {ConverterForm::avx2, convert_rgb565, convert_rgb565_avx2, "convert_rgb565 (avx2)"},
    {ConverterForm::avx2, convert_bgr565, convert_bgr565_avx2, "convert_bgr565 (avx2)"},
    {ConverterForm::avx2, convert_rgb555, convert_rgb555_avx2, "convert_rgb555 (avx2)"},
    {ConverterForm::avx2, convert_bgr555, convert_bgr555_avx2, "convert_bgr555 (avx2)"},
    {ConverterForm::avx2, convert_grey_scaled, convert_grey_scaled_avx2,
     "convert_grey_scaled (avx2)"},
};

}  // namespace

std::span<const FastForm> fast_forms() { return kForms; }

bool cpu_runs(ConverterForm form) {
  switch (form) {
    case ConverterForm::portable: return true;
    case ConverterForm::avx2: return cpu_has_avx2();
    case ConverterForm::avx512: return cpu_has_avx512();
  }
  return false;
}

}  // namespace display
