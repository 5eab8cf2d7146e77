// The noise forms of x86-64 builds (see demo/noise_forms.h).
#include "demo/noise_forms.h"

#include "demo/x86_64/noise_fast.h"

namespace demo {
namespace {

constexpr NoiseForm kForms[] = {
    {"avx512", generate_noise_avx512, noise_avx512_available},
    {"avx2", generate_noise_avx2, noise_avx2_available},
};

}  // namespace

std::span<const NoiseForm> fast_noise_forms() { return kForms; }

}  // namespace demo
