// AVX2 forms of the row functions in pixel_rows.h: the same bytes for every input, top byte
// included, many pixels a time. Only call them when cpu_has_avx2() is true; each one stores
// whole vectors inside the row and hands the pixels left over to the portable form, so the
// row's last bytes are written exactly as the portable form writes them and nothing past the
// row (or past the source) is touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display::rows::avx2 {

using Pixel = std::uint32_t;

void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr32(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb24(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr24(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb565(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr565(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb555(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr555(const Pixel* source, std::byte* destination, std::uint32_t width);

}  // namespace display::rows::avx2
