// An 8-bit RGB picture of the screen, as a monitor would show it.
#pragma once

#include <cstdint>
#include <vector>

namespace vpc {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, row-major, top row first

  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return rgb.data() + (std::size_t{y} * width + x) * 3;
  }
};

// The picture sampled (nearest pixel) down to at most max_pixels, its shape kept, for a
// front-end that cannot usefully show more than that; a picture within it comes back as is.
Image sampled_down(const Image& image, std::uint64_t max_pixels);

}  // namespace vpc
