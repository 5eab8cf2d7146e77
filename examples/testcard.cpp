// A colour test card: red follows x and moves one step a frame, green follows y, blue is
// x XOR y. It shows at a glance whether a layout swaps red and blue, where the image sits on
// the screen and how it is scaled.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/frame_size.h"
#include "display/display.h"
#include "platform/runtime.h"

namespace {

constexpr platform::ProgramOption kOptions[] = {
    {"--size", "WxH", "frame size in pixels (default 320x200)", common::valid_frame_size,
     common::kFrameSizeExpected},
};

void draw(std::vector<display::Pixel32>& frame, common::FrameSize size, std::uint32_t n) {
  display::Pixel32* p = frame.data();
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      *p++ = (((x + n) & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
  }
}

}  // namespace

const platform::ProgramInfo program_info{
    .name = "testcard",
    .summary = "a colour test card through the display layer, until a key is pressed",
    .options = kOptions,
};

int program_main(int argc, char** argv) {
  const auto requested = common::size_option(argc, argv, "testcard", {320, 200});
  if (!requested) return 2;
  const common::FrameSize size = *requested;

  std::vector<display::Pixel32> frame(std::size_t{size.width} * size.height);
  if (display_open("testcard", size.width, size.height) == 0) {
    display_close();
    return 1;
  }
  for (std::uint32_t n = 1;; ++n) {
    draw(frame, size, n);
    display_update(frame.data());
  }
}
