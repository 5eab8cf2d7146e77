// AVX-512 forms of the row functions in pixel_rows.h: the same bytes for every input, top byte
// included, 16 to 64 pixels a step. Only call them when cpu_has_avx512() is true. The pixels
// left over at the end of a row go through the same step with masked loads and masked stores,
// so nothing past the row (or past the source) is touched.
//
// The streaming forms write the same bytes with non-temporal stores for the whole 64-byte
// blocks of a row, which skip the read for ownership of the destination and do not evict the
// source from the cache: for pages larger than the cache holds. Their stores are weakly
// ordered: fence (_mm_sfence) before anything else is told the page is finished.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display::rows::avx512 {

using Pixel = std::uint32_t;

void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr32(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb24(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr24(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb565(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr565(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb555(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr555(const Pixel* source, std::byte* destination, std::uint32_t width);

namespace streaming {

void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr32(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb24(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr24(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb565(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr565(const Pixel* source, std::byte* destination, std::uint32_t width);
void rgb555(const Pixel* source, std::byte* destination, std::uint32_t width);
void bgr555(const Pixel* source, std::byte* destination, std::uint32_t width);

}  // namespace streaming
}  // namespace display::rows::avx512
