// What this x86-64 CPU and its operating system run, asked once, then remembered.
#pragma once

namespace display {

// The CPUID bit and the operating system saving the YMM registers.
bool cpu_has_avx2();

}  // namespace display
