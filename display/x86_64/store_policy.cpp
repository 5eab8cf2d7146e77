#include "display/x86_64/store_policy.h"

#include <cstdint>

#include "display/x86_64/cpu_features.h"

namespace display {
namespace {

// Measured with bench's streaming_* cases: FIXME
constexpr std::size_t kCacheFraction = 8;

std::size_t default_threshold() {
  const std::size_t cache = last_level_cache_bytes();
  return cache == 0 ? SIZE_MAX : cache / kCacheFraction;
}

std::size_t& threshold() {
  static std::size_t bytes = default_threshold();
  return bytes;
}

}  // namespace

std::size_t streaming_threshold() { return threshold(); }

void set_streaming_threshold(std::size_t bytes) { threshold() = bytes; }

}  // namespace display
