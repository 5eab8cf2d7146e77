#include "demo/noise.h"

#include "demo/noise_blocks.h"
#include "demo/noise_forms.h"

namespace demo {

void generate_noise_portable(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  std::uint32_t s = seed;
  for (std::uint32_t& pixel : frame) {
    const NoiseStep step = noise_step(s);
    pixel = std::uint32_t{step.noise} * 0x010101u;
    s = step.next;
  }
  seed = s;
}

namespace {

inline void words_block(std::uint32_t* out, std::uint64_t bits) {
  for (std::uint32_t i = 0; i < blocks::kBlock; ++i) {
    out[i] = static_cast<std::uint32_t>((bits >> i) & 0xFF) * 0x010101u;
  }
}

}  // namespace

void generate_noise_words(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  blocks::generate_by_blocks<words_block>(frame, seed);
}

void generate_noise(std::span<std::uint32_t> frame, std::uint32_t& seed) {
  // Asked per frame rather than kept in a static: a handful of compares, and no guarded
  // initialisation that a freestanding target would have to provide.
  for (const NoiseForm& form : fast_noise_forms()) {
    if (form.available()) {
      form.generate(frame, seed);
      return;
    }
  }
  generate_noise_words(frame, seed);
}

}  // namespace demo
