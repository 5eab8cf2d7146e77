// The fast forms of the converters a build has, as the selection in converter_forms.cpp sees
// them.
//
// A target picks its forms by the sources it lists, beside display/*.cpp:
// - display/x86_64/*.cpp: the AVX2 and AVX-512 forms and the CPU detection that chooses
//   them, for x86-64 builds (NOISE_FAST_FORMS=ON, the default there);
// - display/portable_only/*.cpp: no fast forms, for any other target, such as a 32-bit DOS
//   program or a bare-PC image, whose image then holds no vector code and asks nothing of the
//   CPU.
#pragma once

#include <span>

#include "display/converters.h"

namespace display {

struct FastForm {
  ConverterForm form;
  Converter portable;  // the layout's portable form
  Converter converter;
  const char* name;  // "convert_rgb24 (avx2)"
};

// Every fast form of the build; empty for a portable-only target.
std::span<const FastForm> fast_forms();

// Whether this CPU runs code of a fast form; false for every form on a portable-only target.
bool cpu_runs(ConverterForm form);

}  // namespace display
