// What this x86-64 CPU and its operating system run, and the size of its last-level cache;
// each asked once, then remembered.
#pragma once

#include <cstddef>

namespace display {

// The CPUID bit and the operating system saving the YMM registers.
bool cpu_has_avx2();

// What the AVX-512 forms use: F, BW, VL, VBMI (byte permutes) and VNNI (byte dot products),
// with the operating system saving the ZMM and mask registers. Ice Lake and later Intel
// cores and Zen 4 have them all; Skylake-SP, which lacks VBMI, runs the AVX2 forms.
bool cpu_has_avx512();

// Bytes of the largest data cache CPUID describes; 0 when it describes none.
std::size_t last_level_cache_bytes();

}  // namespace display
