#include "display/x86_64/store_policy.h"

#include <cstdint>

#include "display/x86_64/cpu_features.h"

namespace display {
namespace {

// A page is streamed when it is larger than 2/5 of the last-level cache. Measured with the
// benchmark's stores_* cases on a Zen 4 with 32 MiB of L3, converting one frame after the
// other, in five runs: from 3.7 to 10.5 MiB (and from 0.9 MiB at 24 and 32 bits) regular stores
// were faster, by 1.03 to 1.5 times; from 20 MiB (2560x2048 and 3840x2160 at 32 bits)
// streaming ones, by 1.1 to 1.4 times; between, at 14 to 24 MiB, and for the smallest 16-bit
// pages, the two were within about 10 per cent, either way from run to run. 2/5 of the cache
// lies in that band. Below it the source (4/3 to 2 times the page) and the page stay in the
// cache together from one frame to the next, and a streaming store, which always goes to
// memory, loses.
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
