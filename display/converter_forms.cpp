// Which converter is which: the layouts with their portable forms and names, tied to the fast
// forms of the build (display/fast_forms.h), and the choice of the fastest one the CPU runs.
#include <array>
#include <utility>

#include "display/converters.h"
#include "display/fast_forms.h"

namespace display {
namespace {

struct Layout {
  Converter portable;
  const char* name;
  WrittenFields fields;
};

// The array has one slot more than the pixel layouts; the last holds the mode 13h scaler, whose
// empty fields make written_fields report zeros for it.
template <std::size_t... I>
constexpr std::array<Layout, sizeof...(I) + 1> layouts(std::index_sequence<I...>) {
  return {Layout{kPixelLayouts[I].portable, kPixelLayouts[I].name, kPixelLayouts[I].fields}...,
          Layout{convert_grey_scaled, "convert_grey_scaled", {}}};
}

// The direct-colour layouts and the mode 13h scaler.
constexpr auto kLayouts = layouts(std::make_index_sequence<kPixelLayoutCount>());

// Fastest first: mode setup takes the first of these the CPU runs.
constexpr ConverterForm kFastestFirst[] = {ConverterForm::avx512, ConverterForm::avx2};

const Layout* find_layout(Converter portable) {
  for (const Layout& layout : kLayouts) {
    if (layout.portable == portable) return &layout;
  }
  return nullptr;
}

const FastForm* find_fast(Converter converter) {
  for (const FastForm& fast : fast_forms()) {
    if (fast.converter == converter) return &fast;
  }
  return nullptr;
}

}  // namespace

bool form_available(ConverterForm form) {
  return form == ConverterForm::portable || cpu_runs(form);
}

// Fast forms are listed under their portable form, so a converter is first brought back to that:
// avx512 asked of an avx2 converter goes from avx2 to portable to avx512. Whether the CPU runs the
// result is not checked here; fastest_form asks form_available before it calls.
Converter converter_form(Converter converter, ConverterForm form) {
  if (converter == nullptr) return nullptr;
  const FastForm* fast = find_fast(converter);
  const Converter portable = fast != nullptr ? fast->portable : converter;
  // A pointer that is no fast form comes through the line above unchanged, so an unknown function
  // is turned away here.
  if (find_layout(portable) == nullptr) return nullptr;
  if (form == ConverterForm::portable) return portable;
  for (const FastForm& candidate : fast_forms()) {
    if (candidate.portable == portable && candidate.form == form) return candidate.converter;
  }
  return nullptr;
}

Converter fastest_form(Converter converter) {
  for (const ConverterForm form : kFastestFirst) {
    if (!form_available(form)) continue;
    // A layout may lack a form that the CPU runs; nullptr then moves the search on to the next
    // entry, and at last to the portable form.
    if (const Converter fast = converter_form(converter, form); fast != nullptr) return fast;
  }
  return portable_form(converter);
}

ConverterForm form_of(Converter converter) {
  const FastForm* fast = converter == nullptr ? nullptr : find_fast(converter);
  return fast != nullptr ? fast->form : ConverterForm::portable;
}

bool is_vga_fallback(Converter converter) {
  return converter != nullptr && portable_form(converter) == convert_grey_scaled;
}

WrittenFields written_fields(Converter converter) {
  // kLayouts holds portable converters only, so a fast form has to be mapped back before the
  // lookup.
  const Layout* layout = converter == nullptr ? nullptr : find_layout(portable_form(converter));
  return layout != nullptr ? layout->fields : WrittenFields{};
}

const char* converter_name(Converter converter) {
  if (converter == nullptr) return "none";
  if (const FastForm* fast = find_fast(converter); fast != nullptr) return fast->name;
  const Layout* layout = find_layout(converter);
  return layout != nullptr ? layout->name : "none";
}

}  // namespace display
