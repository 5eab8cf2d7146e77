// The fast forms of the noise generator a build has.
//
// A target picks them by the sources it lists, beside demo/*.cpp: demo/x86_64/*.cpp for
// x86-64 builds (NOISE_FAST_FORMS=ON, the default there), demo/portable_only/*.cpp for any
// other target, which then generates with the word form and holds no vector code.
#pragma once

#include <cstdint>
#include <span>

namespace demo {

using NoiseGenerator = void (*)(std::span<std::uint32_t> frame, std::uint32_t& seed);

struct NoiseForm {
  const char* name;
  NoiseGenerator generate;
  bool (*available)();  // whether this CPU runs it
};

// Fastest first; empty for a portable-only target.
std::span<const NoiseForm> fast_noise_forms();

}  // namespace demo
