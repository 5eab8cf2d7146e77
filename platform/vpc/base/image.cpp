/*
 * Shrinks a picture to a pixel budget by copying the nearest source pixel for each output pixel,
 * without blending.
 */
#include "platform/vpc/base/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vpc {

Image sampled_down(const Image& image, std::uint64_t max_pixels) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels <= max_pixels) return image;
  // Each side shrinks by the square root of the pixel ratio, rounded down: 1600 x 1200 held to
  // 480000 gives scale 0.5, so 800 x 600.
  const double scale = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(pixels));
  Image out;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * scale));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * scale));
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Multiplying in 64 bits before dividing avoids overflow and keeps the row below image.height.
    const auto from_y = static_cast<std::uint32_t>(std::uint64_t{y} * image.height / out.height);
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto from_x = static_cast<std::uint32_t>(std::uint64_t{x} * image.width / out.width);
      std::memcpy(out.rgb.data() + (std::size_t{y} * out.width + x) * 3,
                  image.pixel(from_x, from_y), 3);
    }
  }
  return out;
}

}  // namespace vpc
