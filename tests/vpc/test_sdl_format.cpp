// The window's large direct-colour screens, which SDL gets in the mode's own format: every
// layout shows through SDL the picture the scanout makes of the same bytes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/vpc/devices/frame_scan.h"
#include "platform/vpc/front/sdl_format.h"

namespace {

using vpc::ColourField;
using vpc::FrameLayout;

// A direct-colour layout under test. Each ColourField gives a channel's width in bits, then the
// position of its lowest bit: {8, 16} is eight bits starting at bit 16.
struct Case {
  const char* name;
  std::uint32_t bits;
  ColourField red, green, blue;
};

constexpr Case kLayouts[] = {
    {"rgb32", 32, {8, 16}, {8, 8}, {8, 0}},
    {"bgr32", 32, {8, 0}, {8, 8}, {8, 16}},
    {"rgb24", 24, {8, 16}, {8, 8}, {8, 0}},
    {"bgr24", 24, {8, 0}, {8, 8}, {8, 16}},
};

// The release function is a template argument, so the deleter holds no state. unique_ptr skips it
// for a null pointer, so a failed SDL_Create call needs no special case.
template <typename T, void (*Free)(T*)>
struct SdlFree {
  void operator()(T* p) const { Free(p); }
};

TEST(SdlFormat, EveryLayoutShowsThroughSdlWhatTheScanoutShows) {
  constexpr std::uint32_t w = 37, h = 5;
  // A fixed seed, so a mismatch comes back at the same pixel on the next run.
  std::mt19937 random(11);
  for (const Case& c : kLayouts) {
    FrameLayout layout;
    layout.width = w;
    layout.height = h;
    layout.bits_per_pixel = c.bits;
    layout.red = c.red;
    layout.green = c.green;
    layout.blue = c.blue;
    // At 24 bits this is 37 * 3 + 6 = 117 bytes, at 32 bits 154, so code that takes rows as packed
    // shifts every row after the first.
    layout.pitch = w * vpc::bytes_per_pixel(c.bits) + 6;  // a gap after every row
    std::vector<std::byte> memory(layout.pitch * h);
    // Noise also fills the row gaps and the unused byte of 32-bit pixels; neither may reach the
    // picture.
    for (std::byte& b : memory) b = static_cast<std::byte>(random());
    const vpc::Image image = vpc::scan_frame(memory, layout, 0, vpc::Dac{});

    const auto format = vpc::front::sdl_format(layout);
    ASSERT_TRUE(format) << c.name;
    // Destruction runs in reverse order of declaration and must: the texture goes before its
    // renderer, the renderer before the surface it draws into.
    std::unique_ptr<SDL_Surface, SdlFree<SDL_Surface, SDL_FreeSurface>> surface(
        SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888));
    ASSERT_TRUE(surface) << SDL_GetError();
    std::unique_ptr<SDL_Renderer, SdlFree<SDL_Renderer, SDL_DestroyRenderer>> renderer(
        SDL_CreateSoftwareRenderer(surface.get()));
    ASSERT_TRUE(renderer) << SDL_GetError();
    std::unique_ptr<SDL_Texture, SdlFree<SDL_Texture, SDL_DestroyTexture>> texture(
        SDL_CreateTexture(renderer.get(), *format, SDL_TEXTUREACCESS_STREAMING, w, h));
    ASSERT_TRUE(texture) << SDL_GetError();
    ASSERT_EQ(
        SDL_UpdateTexture(texture.get(), nullptr, memory.data(), static_cast<int>(layout.pitch)),
        0);
    ASSERT_EQ(SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr), 0);
    // SDL may queue the copy; presenting flushes it, and only then can the surface's pixels be
    // read.
    SDL_RenderPresent(renderer.get());

    for (std::uint32_t y = 0; y < h; ++y) {
      // The surface's pitch counts bytes, so the row is stepped to before the cast to 32-bit
      // pixels.
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* want = image.pixel(x, y);
        const std::uint32_t got = row[x];
        // RGB888 leaves the top byte unused, so it is masked off; bytes 12h, 34h, 56h compare as
        // 123456h.
        ASSERT_EQ(got & 0xFFFFFF, (want[0] << 16) | (want[1] << 8) | want[2])
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

// SDL widens 5- and 6-bit channels one off here and there from the scanout's bit replication
// (F6h for the 5-bit 1Eh, which replication makes F7h); layouts SDL lacks have none either.
TEST(SdlFormat, OtherLayoutsGoThroughTheScanout) {
  const Case others[] = {
      {"rgb565", 16, {5, 11}, {6, 5}, {5, 0}},
      {"rgb555", 15, {5, 10}, {5, 5}, {5, 0}},
      {"bgr555 at 16 bits", 16, {5, 0}, {5, 5}, {5, 10}},
      {"rgb444", 16, {4, 8}, {4, 4}, {4, 0}},
      {"10-bit channels", 32, {10, 20}, {10, 10}, {10, 0}},
  };
  for (const Case& c : others) {
    FrameLayout layout;
    layout.bits_per_pixel = c.bits;
    layout.red = c.red;
    layout.green = c.green;
    layout.blue = c.blue;
    EXPECT_FALSE(vpc::front::sdl_format(layout)) << c.name;
  }
}

}  // namespace
