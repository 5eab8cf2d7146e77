// The noise demo: 320 x 200 frames of shift-register grey, until a key is pressed.
#include <array>

#include "demo/noise.h"
#include "display/display.h"
#include "platform/runtime.h"

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;

std::uint32_t noise_seed = demo::kInitialSeed;
std::array<display::Pixel32, kWidth * kHeight> frame_pixels;

}  // namespace

const platform::ProgramInfo program_info{
    .name = "noise",
    .summary = "grey shift-register noise, full screen, until a key is pressed",
    .options = {},
};

int program_main(int /*argc*/, char** /*argv*/) {
  if (display_open("test", kWidth, kHeight) == 0) {
    display_close();
    return 1;
  }
  for (;;) {
    demo::generate_noise(frame_pixels, noise_seed);
    display_update(frame_pixels.data());
  }
}
