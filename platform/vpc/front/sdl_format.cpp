#include "platform/vpc/front/sdl_format.h"

#include <SDL.h>

namespace vpc::front {

// Only 8-bit channels: SDL widens 5- and 6-bit channels its own way, one off here and there from
// the scanout's bit replication, so the 15- and 16-bit layouts go through the scanout.
std::optional<std::uint32_t> sdl_format(const FrameLayout& layout) {
  struct Format {
    std::uint32_t bits;
    ColourField red, green, blue;
    std::uint32_t sdl;
  };
  static constexpr Format kFormats[] = {
      {32, {8, 16}, {8, 8}, {8, 0}, SDL_PIXELFORMAT_RGB888},
      {32, {8, 0}, {8, 8}, {8, 16}, SDL_PIXELFORMAT_BGR888},
      {24, {8, 16}, {8, 8}, {8, 0}, SDL_PIXELFORMAT_BGR24},  // bytes blue, green, red
      {24, {8, 0}, {8, 8}, {8, 16}, SDL_PIXELFORMAT_RGB24},
  };
  const auto same = [](const ColourField& a, const ColourField& b) {
    return a.mask_size == b.mask_size && a.position == b.position;
  };
  for (const Format& f : kFormats) {
    if (layout.bits_per_pixel == f.bits && same(layout.red, f.red) && same(layout.green, f.green) &&
        same(layout.blue, f.blue)) {
      return f.sdl;
    }
  }
  return std::nullopt;
}

}  // namespace vpc::front
