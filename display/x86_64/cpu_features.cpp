#include "display/x86_64/cpu_features.h"

#include <cpuid.h>

#include <algorithm>

namespace display {
namespace {

// The deterministic cache parameters of leaf 4 (Intel) or 8000001Dh (AMD), one subleaf per
// cache until a subleaf of type 0: the size of the largest data or unified cache.
std::size_t largest_cache(unsigned leaf) {
  std::size_t largest = 0;
  for (unsigned subleaf = 0; subleaf < 16; ++subleaf) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d) == 0) break;
    const unsigned type = a & 0x1F;  // 1 data, 2 instruction, 3 unified
    if (type == 0) break;
    if (type == 2) continue;
    const std::size_t ways = (b >> 22) + 1, partitions = ((b >> 12) & 0x3FF) + 1;
    const std::size_t line = (b & 0xFFF) + 1, sets = std::size_t{c} + 1;
    largest = std::max(largest, ways * partitions * line * sets);
  }
  return largest;
}

}  // namespace

bool cpu_has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

bool cpu_has_avx512() {
  // __builtin_cpu_supports reports the AVX-512 features only when XCR0 shows the operating
  // system saves the opmask and ZMM state.
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vnni");
  return supported;
}

std::size_t last_level_cache_bytes() {
  static const std::size_t bytes = [] {
    const std::size_t intel = largest_cache(4);
    return intel != 0 ? intel : largest_cache(0x8000001D);
  }();
  return bytes;
}

}  // namespace display
