// The noise forms of a target without fast forms (see demo/noise_forms.h).
#include "demo/noise_forms.h"

namespace demo {

std::span<const NoiseForm> fast_noise_forms() { return {}; }

}  // namespace demo
