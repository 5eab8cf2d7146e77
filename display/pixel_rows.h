// Row functions of the direct-colour converters: one source row of width pixels into one
// destination row. These are the portable forms, written as the layouts are defined: whole
// groups of pixels stored as 32-bit words, then the pixels left over stored singly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace display::rows {

using Pixel = std::uint32_t;

inline void store32(std::byte* destination, std::uint32_t value) {
  std::memcpy(destination, &value, 4);
}

// 0xXXRRGGBB -> 0xXXBBGGRR: red and blue change places.
constexpr Pixel swap_red_blue(Pixel p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

constexpr std::uint16_t pack565(Pixel p) {
  const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
constexpr std::uint16_t pack555(Pixel p) {
  const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

inline void rgb32(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::memcpy(destination, source, std::size_t{width} * 4);
}

inline void bgr32(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      store32(destination + 4 * (x + i), swap_red_blue(source[x + i]));
    }
  }
  for (; x < width; ++x) store32(destination + 4 * x, swap_red_blue(source[x]));
}

// Four pixels into three words, joined by addition as the layout is defined (the top byte of
// a valid pixel is 0, so the addition never carries).
template <Pixel (*Order)(Pixel)>
inline void pack24(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const Pixel p0 = Order(source[x]), p1 = Order(source[x + 1]);
    const Pixel p2 = Order(source[x + 2]), p3 = Order(source[x + 3]);
    std::byte* out = destination + 3 * x;
    store32(out, p0 + (p1 << 24));
    store32(out + 4, (p1 >> 8) + (p2 << 16));
    store32(out + 8, (p2 >> 16) + (p3 << 8));
  }
  for (; x < width; ++x) {
    const Pixel p = Order(source[x]);
    std::byte* out = destination + 3 * x;
    out[0] = static_cast<std::byte>(p);
    out[1] = static_cast<std::byte>(p >> 8);
    out[2] = static_cast<std::byte>(p >> 16);
  }
}

constexpr Pixel same_order(Pixel p) { return p; }

inline void rgb24(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack24<same_order>(source, destination, width);
}
inline void bgr24(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack24<swap_red_blue>(source, destination, width);
}

// Pairs into one word, first pixel in the lower-addressed half; an odd last pixel as two
// byte stores, low byte first.
template <std::uint16_t (*Pack)(Pixel)>
inline void pack16(const Pixel* source, std::byte* destination, std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    store32(destination + 2 * x,
            std::uint32_t{Pack(source[x])} + (std::uint32_t{Pack(source[x + 1])} << 16));
  }
  if (x < width) {
    const std::uint16_t v = Pack(source[x]);
    destination[2 * x] = static_cast<std::byte>(v);
    destination[2 * x + 1] = static_cast<std::byte>(v >> 8);
  }
}

constexpr std::uint16_t pack565_blue_top(Pixel p) { return pack565(swap_red_blue(p)); }
constexpr std::uint16_t pack555_blue_top(Pixel p) { return pack555(swap_red_blue(p)); }

inline void rgb565(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack16<pack565>(source, destination, width);
}
inline void bgr565(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack16<pack565_blue_top>(source, destination, width);
}
inline void rgb555(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack16<pack555>(source, destination, width);
}
inline void bgr555(const Pixel* source, std::byte* destination, std::uint32_t width) {
  pack16<pack555_blue_top>(source, destination, width);
}

}  // namespace display::rows
