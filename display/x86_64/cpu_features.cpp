#include "display/x86_64/cpu_features.h"

namespace display {

bool cpu_has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace display
