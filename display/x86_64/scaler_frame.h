// The frame loop of the fast mode 13h scalers: the samples of the accumulator loop in
// convert_grey_scaled, read through the column table made at mode setup. A row whose samples
// all lie inside the frame with room for a 4-byte read, and do not wrap the accumulator, goes
// to the vector rows of the form: contiguous when the frame is 320 wide (one pixel per
// column), every other pixel when it is 640 wide, gathered otherwise. Any other row is sampled
// one column a time with the clamp and the wrap of the portable loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "display/converters.h"

namespace display::scaler {

inline constexpr std::uint32_t kOffsetMask = 0xFFFFFF;  // position >> 8 of a 32-bit position

// The portable loop's samples for one row: clamped to the frame's last three bytes, the
// offset wrapping as the 32-bit accumulator does.
inline void exact_row(const std::uint8_t* bytes, std::uint32_t row_offset,
                      const std::int32_t* columns, std::uint64_t last_sample, std::byte* out) {
  for (std::uint32_t x = 0; x < kVgaScreenWidth; ++x) {
    const std::uint64_t wrapped =
        (row_offset + static_cast<std::uint32_t>(columns[x])) & kOffsetMask;
    const auto offset = static_cast<std::size_t>(std::min(wrapped, last_sample));
    const std::uint32_t sum = bytes[offset] + bytes[offset + 1] + bytes[offset + 2];
    out[x] = static_cast<std::byte>(sum >> 2);
  }
}

// Rows::contiguous(row, out), Rows::every_other(row, out) and Rows::gathered(row, columns,
// out) each write the 320 greys of one screen row.
template <class Rows>
void scale_frame(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const ScalerTable& table = display.scaler_columns();
  if (!table.ready || table.h_step != state.h_step) {
    convert_grey_scaled(display, source, destination);
    return;
  }
  const std::uint32_t width = state.frame_width;
  if (width == 0 || state.frame_height == 0) return;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
  const std::uint64_t frame_bytes = std::uint64_t{width} * state.frame_height * 4;
  const std::uint64_t last_sample = frame_bytes - 3;
  const bool contiguous = state.h_step == 1024;
  const bool every_other = state.h_step == 2048;

  std::byte* out =
      display.services().flat_memory(destination, kVgaScreenWidth * kVgaScreenHeight).data();
  std::uint32_t rows_position = 0;
  for (std::uint32_t y = 0; y < kVgaScreenHeight; ++y, out += kVgaScreenWidth) {
    const std::uint32_t row = rows_position >> 8;
    rows_position += state.v_step;
    const std::uint32_t row_offset = (row * width * 1024) >> 8;
    const std::uint64_t widest = std::uint64_t{row_offset} + table.widest;
    if (widest + 4 <= frame_bytes && widest <= kOffsetMask) {
      if (contiguous) {
        Rows::contiguous(bytes + row_offset, out);
      } else if (every_other && row_offset + std::uint64_t{8} * kVgaScreenWidth <= frame_bytes) {
        Rows::every_other(bytes + row_offset, out);
      } else {
        Rows::gathered(bytes + row_offset, table.columns.data(), out);
      }
    } else {
      exact_row(bytes, row_offset, table.columns.data(), last_sample, out);
    }
  }
}

}  // namespace display::scaler
