// The vector forms of the noise generator on x86-64; call one only where its check is true.
#pragma once

#include <cstdint>
#include <span>

namespace demo {

// As generate_noise_words, eight pixels per AVX2 store.
void generate_noise_avx2(std::span<std::uint32_t> frame, std::uint32_t& seed);
bool noise_avx2_available();
// As generate_noise_words, sixteen pixels per AVX-512 store.
void generate_noise_avx512(std::span<std::uint32_t> frame, std::uint32_t& seed);
bool noise_avx512_available();

}  // namespace demo
