// The AVX2 scaler's row for frames 640 wide, which the AVX-512 scaler runs too: there the
// 512-bit row was measured no faster, the row being bound by its loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display::scaler {

// The 320 greys of one screen row from every other pixel of row. Only where cpu_has_avx2().
void every_other_row_avx2(const std::uint8_t* row, std::byte* out);

}  // namespace display::scaler
