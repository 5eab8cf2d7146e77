#include "display/x86_64/store_policy.h"

#include <cstdint>

#include "display/x86_64/cpu_features.h"

namespace display {
namespace {

// A page is streamed when it is larger than 2/5 of the last-level cache. Measured with the
// benchmark's stores_* cases on a Zen 4 with 32 MiB of L3, converting one frame after the
// other: regular stores are faster up to pages of 10.5 MiB (2560x1440 at 24 bits, by 1.2
// times; 2560x2048 at 16 bits, 10 MiB, by 1.17), streaming ones from 14 MiB (2560x1440 at 32
// bits, by 1.2 times; 3840x2160 at 16 and 24 bits, 15.8 and 23.7 MiB, by 1.1). Below that
// the source (4/3 to 2 times the page) and the page stay in the cache together from one frame
// to the next, and a streaming store, which always goes to memory, loses.
constexpr std::size_t kCacheNumerator = 2, kCacheDenominator = 5;

std::size_t default_threshold() {
  const std::size_t cache = last_level_cache_bytes();
  return cache == 0 ? SIZE_MAX : cache / kCacheDenominator * kCacheNumerator;
}

std::size_t& threshold() {
  static std::size_t bytes = default_threshold();
  return bytes;
}

}  // namespace

std::size_t streaming_threshold() { return threshold(); }

void set_streaming_threshold(std::size_t bytes) { threshold() = bytes; }

}  // namespace display
