// The frame loop every direct-colour converter runs, whatever its form: one row function over
// the rows of the frame, line_skip bytes apart. The page flip is left to the converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display.h"

namespace display {

using RowFunction = void (*)(const Pixel32* source, std::byte* destination, std::uint32_t width);

template <RowFunction Row, std::uint32_t BytesPerPixel>
void write_rows(Display& display, const Pixel32* source, platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint32_t width = state.frame_width;
  const std::uint32_t height = state.frame_height;
  if (height == 0 || width == 0) return;
  const std::uint32_t row_bytes = width * BytesPerPixel;
  const std::uint32_t pitch = row_bytes + state.line_skip;
  // Mode setup made sure the whole image lies inside the mapping; the platform checks it once
  // per frame here, not per row.
  const std::uint32_t extent = (height - 1) * pitch + row_bytes;
  std::byte* out = display.services().flat_memory(destination, extent).data();
  for (std::uint32_t y = 0; y < height; ++y) {
    Row(source, out, width);
    source += width;
    out += pitch;
  }
}

}  // namespace display
