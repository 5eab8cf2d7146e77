// build/bin/terminal_bench: what one picture costs the terminal front-end in each way of drawing,
// on a 160 x 60 terminal of 10 x 20 pixel cells and on an 80 x 24 one, for the 320 x 200 noise
// screen (every cell changes every frame) and a still test card (many colours, no change).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/vpc/front/terminal_encoder.h"

namespace {

using vpc::TerminalColours;
using vpc::TerminalPixels;

vpc::Image noise_frame(std::uint32_t seed) {
  vpc::Image image{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)};
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    const auto grey = static_cast<std::uint8_t>(random());
    image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = grey;
  }
  return image;
}

vpc::Image test_card(std::uint32_t frame) {
  vpc::Image image{320, 200, {}};
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(x + frame), static_cast<std::uint8_t>(y),
                        static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return image;
}

const vpc::front::TerminalSize kSizes[] = {{160, 60, 1600, 1200}, {80, 24, 800, 480}};

// Frames that differ each time: the cost of a moving picture.
void moving(benchmark::State& state, TerminalPixels pixels, bool noise) {
  const vpc::front::TerminalSize size = kSizes[state.range(0)];
  const vpc::Image frames[2] = {noise ? noise_frame(1) : test_card(0),
                                noise ? noise_frame(2) : test_card(1)};
  vpc::front::TerminalEncoder encoder(pixels, TerminalColours::direct);
  std::size_t bytes = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string out = encoder.encode(frames[n++ % 2], size);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(n));
}

// The same frame again: what a still screen costs between changes.
void still(benchmark::State& state, TerminalPixels pixels) {
  const vpc::front::TerminalSize size = kSizes[0];
  const vpc::Image frame = test_card(0);
  vpc::front::TerminalEncoder encoder(pixels, TerminalColours::direct);
  encoder.encode(frame, size);
  for (auto _ : state) benchmark::DoNotOptimize(encoder.encode(frame, size));
}

}  // namespace

int main(int argc, char** argv) {
  for (const TerminalPixels pixels :
       {TerminalPixels::kitty, TerminalPixels::sixel, TerminalPixels::iterm,
        TerminalPixels::symbols, TerminalPixels::halfblocks}) {
    const std::string name(vpc::terminal_pixels_name(pixels));
    for (const bool noise : {true, false}) {
      benchmark::RegisterBenchmark(("moving/" + name + (noise ? "_noise" : "_card")).c_str(),
                                   moving, pixels, noise)
          ->Arg(0)
          ->Arg(1)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("still/" + name).c_str(), still, pixels)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
