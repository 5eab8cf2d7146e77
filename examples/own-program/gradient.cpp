// The smallest program on the display layer: a diagonal gradient from blue to yellow, moving
// one step a frame, until a key is pressed.
#include <array>
#include <cstdint>

#include "display/display.h"
#include "platform/runtime.h"

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;

// The frame is made once; each frame is drawn into it again.
std::array<display::Pixel32, kWidth * kHeight> frame;

}  // namespace

const platform::ProgramInfo program_info{
    .name = "gradient",
    .summary = "a moving gradient, until a key is pressed",
    .options = {},
};

int program_main(int /*argc*/, char** /*argv*/) {
  if (display_open("gradient", kWidth, kHeight) == 0) {
    display_close();
    return 1;
  }
  for (std::uint32_t n = 1;; ++n) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t v = (x + y + n) & 0xFF;
        frame[y * kWidth + x] = v << 16 | v << 8 | (0xFF - v);
      }
    }
    display_update(frame.data());  // a key pressed ends the run here, with status 1
  }
}
