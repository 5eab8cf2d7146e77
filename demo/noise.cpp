#include "demo/noise.h"

namespace demo {

void generate_noise(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  std::uint32_t s = seed;
  for (std::uint32_t& pixel : frame) {
    const NoiseStep step = noise_step(s);
    pixel = std::uint32_t{step.noise} * 0x010101u;
    s = step.next;
  }
  seed = s;
}

}  // namespace demo
