// The form set of x86-64 builds (see display/fast_forms.h): every fast form with its layout
// and name, and the CPU features each form needs.
#include "display/fast_forms.h"

#include <array>
#include <string>

#include "display/x86_64/cpu_features.h"
#include "display/x86_64/fast_converters.h"

namespace display {
namespace {

struct Form {
  ConverterForm form;
  const char* suffix;
  std::span<const Converter> (*converters)();
  Converter grey_scaled;
};

// Fastest first.
constexpr Form kForms[] = {
    {ConverterForm::avx512, " (avx512)", avx512_converters, convert_grey_scaled_avx512},
    {ConverterForm::avx2, " (avx2)", avx2_converters, convert_grey_scaled_avx2},
};
constexpr std::size_t kFormCount = std::size(kForms) * (kPixelLayoutCount + 1);

// Every form of every layout, and of the scaler, named "convert_rgb24 (avx2)".
struct Table {
  std::array<std::string, kFormCount> names;
  std::array<FastForm, kFormCount> forms;

  Table() {
    std::size_t n = 0;
    for (const Form& f : kForms) {
      const std::span<const Converter> converters = f.converters();
      for (std::size_t i = 0; i <= kPixelLayoutCount; ++i, ++n) {
        const bool scaler = i == kPixelLayoutCount;
        names[n] = std::string(scaler ? "convert_grey_scaled" : kPixelLayouts[i].name) + f.suffix;
        forms[n] = {f.form, scaler ? convert_grey_scaled : kPixelLayouts[i].portable,
                    scaler ? f.grey_scaled : converters[i], names[n].c_str()};
      }
    }
  }
};

}  // namespace

std::span<const FastForm> fast_forms() {
  static const Table table;
  return table.forms;
}

bool cpu_runs(ConverterForm form) {
  switch (form) {
    case ConverterForm::portable: return true;
    case ConverterForm::avx2: return cpu_has_avx2();
    case ConverterForm::avx512: return cpu_has_avx512();
  }
  return false;
}

}  // namespace display
