// The form set of a target without fast forms (see display/fast_forms.h).
#include "display/fast_forms.h"

namespace display {

std::span<const FastForm> fast_forms() { return {}; }

bool cpu_runs(ConverterForm /*form*/) { return false; }

}  // namespace display
