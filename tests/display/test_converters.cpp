// The direct-colour converters against a plain per-pixel reference, on a mapped VBE mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "display/converters.h"
#include "machine_fixture.h"

namespace {

using testing_support::count_prefix;
using testing_support::direct_mode;
using testing_support::TracedMachine;
using testing_support::vbe_profile;

// Video memory is filled with this before each run, so a byte that still holds it counts as not
// written.
constexpr std::byte kGuard{0xA5};

// Pairs a converter with a reference that builds one pixel at a time. The vector from bytes() must
// hold bytes_per_pixel entries, because the test finds each pixel by that stride and compares as
// many bytes as the vector has.
struct Layout {
  const char* name;
  display::Converter converter;
  std::uint32_t bytes_per_pixel;
  // The bytes of one pixel, as the layout is defined.
  std::vector<std::uint8_t> (*bytes)(display::Pixel32);
};

// Low byte first, the order of a little-endian 16-bit store: 0x11AA becomes AA, 11.
std::vector<std::uint8_t> le16(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
std::uint32_t r(display::Pixel32 p) { return (p >> 16) & 0xFF; }
std::uint32_t g(display::Pixel32 p) { return (p >> 8) & 0xFF; }
std::uint32_t b(display::Pixel32 p) { return p & 0xFF; }
// The top byte carries no colour; the 32-bit references pass it through and the others drop it.
std::uint8_t x(display::Pixel32 p) { return static_cast<std::uint8_t>(p >> 24); }
std::uint8_t u8(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// The 16-bit references cut each component to its field width before shifting it into place. For
// 0x00123456 in rgb565, red 12h >> 3 is 2, green 34h >> 2 is 0Dh and blue 56h >> 3 is 0Ah, giving
// 1000h | 01A0h | 000Ah = 11AAh.
const Layout kLayouts[] = {
    {"rgb32", display::convert_rgb32, 4,
     [](display::Pixel32 p) { return std::vector<std::uint8_t>{u8(b(p)), u8(g(p)), u8(r(p)), x(p)}; }},
    {"bgr32", display::convert_bgr32, 4,
     [](display::Pixel32 p) { return std::vector<std::uint8_t>{u8(r(p)), u8(g(p)), u8(b(p)), x(p)}; }},
    {"rgb24", display::convert_rgb24, 3,
     [](display::Pixel32 p) { return std::vector<std::uint8_t>{u8(b(p)), u8(g(p)), u8(r(p))}; }},
    {"bgr24", display::convert_bgr24, 3,
     [](display::Pixel32 p) { return std::vector<std::uint8_t>{u8(r(p)), u8(g(p)), u8(b(p))}; }},
    {"rgb565", display::convert_rgb565, 2,
     [](display::Pixel32 p) { return le16(((r(p) >> 3) << 11) | ((g(p) >> 2) << 5) | (b(p) >> 3)); }},
    {"bgr565", display::convert_bgr565, 2,
     [](display::Pixel32 p) { return le16(((b(p) >> 3) << 11) | ((g(p) >> 2) << 5) | (r(p) >> 3)); }},
    {"rgb555", display::convert_rgb555, 2,
     [](display::Pixel32 p) { return le16(((r(p) >> 3) << 10) | ((g(p) >> 3) << 5) | (b(p) >> 3)); }},
    {"bgr555", display::convert_bgr555, 2,
     [](display::Pixel32 p) { return le16(((b(p) >> 3) << 10) | ((g(p) >> 3) << 5) | (r(p) >> 3)); }},
};

class Converters : public ::testing::Test {
 protected:
  // Opening the mode first gives run() a valid lfb_base. All eight layouts then write into this
  // one 32-bit mode's buffer, whatever their own depth.
  Converters() : machine_(vbe_profile({direct_mode(0x112, 640, 480, 32)})) {
    machine_.display().open("test", 640, 480);
  }

  // Runs the converter on a w x h frame with the given skip into guarded video memory and
  // returns what it wrote, from the frame buffer's start.
  std::span<const std::byte> run(const Layout& layout, const std::vector<display::Pixel32>& frame,
                                 std::uint32_t w, std::uint32_t h, std::uint32_t skip) {
    auto& vram = machine_.pc().profile_adapter().video_memory();
    std::fill(vram.begin(), vram.begin() + 0x10000, kGuard);
    // The geometry goes straight into the state, replacing what open() set, so a frame of any
    // small size can be tried without setting a mode for it.
    auto& s = machine_.state();
    s.frame_width = w;
    s.frame_height = h;
    s.line_skip = skip;
    layout.converter(machine_.display(), frame.data(), s.lfb_base);
    // This is a view of video memory, not a copy: the next run() refills it, so check the result
    // before running again.
    return std::span(vram).first(0x10000);
  }

  TracedMachine machine_;
};

TEST_F(Converters, EveryWidthMatchesThePlainReference) {
  std::mt19937 random(7);
  for (const Layout& layout : kLayouts) {
    // Only the 32-bit layouts get random top bytes. The 24-bit converters let a top byte spill
    // into the neighbouring bytes, which the per-pixel reference does not model.
    const bool carries_top = layout.bytes_per_pixel == 4;
    // For layouts converted in groups of four, widths 1 to 9 cover every remainder, with no group,
    // one group and two.
    for (std::uint32_t w = 1; w <= 9; ++w) {
      for (const std::uint32_t skip : {0u, 5u}) {
        const std::uint32_t h = 3;
        std::vector<display::Pixel32> frame(w * h);
        for (auto& p : frame) p = carries_top ? random() : random() & 0x00FFFFFF;
        const auto out = run(layout, frame, w, h, skip);
        // With w = 5, three bytes per pixel and skip 5, the pitch is 15 + 5 = 20, so row 1 starts
        // at byte 20.
        const std::uint32_t pitch = w * layout.bytes_per_pixel + skip;
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t px = 0; px < w; ++px) {
            const auto expected = layout.bytes(frame[y * w + px]);
            for (std::size_t k = 0; k < expected.size(); ++k) {
              ASSERT_EQ(std::to_integer<std::uint8_t>(
                            out[y * pitch + px * layout.bytes_per_pixel + k]),
                        expected[k])
                  << layout.name << " w=" << w << " skip=" << skip << " at " << px << "," << y;
            }
          }
          // The skip after each row, and everything after the last row, stays untouched.
          const std::uint32_t row_end = y * pitch + w * layout.bytes_per_pixel;
          // No skip follows the last row, so 64 bytes past it are checked instead. With skip 0 the
          // range after the earlier rows is empty.
          const std::uint32_t next = y + 1 < h ? row_end + skip : row_end + 64;
          for (std::uint32_t k = row_end; k < next; ++k) {
            ASSERT_EQ(out[k], kGuard) << layout.name << " w=" << w << " skip byte " << k;
          }
        }
      }
    }
  }
}

// Bytes worked out by hand, so that a reference above that restates a converter's slip does not
// hide it: 0x00123456 is red 12h, green 34h, blue 56h.
TEST_F(Converters, KnownPixels) {
  struct Case {
    const char* layout;
    display::Pixel32 pixel;
    // Must list every byte of the pixel, since its size also serves as the pixel stride below.
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"rgb32", 0x00123456, {0x56, 0x34, 0x12, 0x00}},
      {"bgr32", 0x00123456, {0x12, 0x34, 0x56, 0x00}},
      {"rgb24", 0x00123456, {0x56, 0x34, 0x12}},
      {"bgr24", 0x00123456, {0x12, 0x34, 0x56}},
      {"rgb565", 0x00123456, {0xAA, 0x11}},
      {"rgb565", 0x00FFFFFF, {0xFF, 0xFF}},
      {"bgr565", 0x00123456, {0xA2, 0x51}},
      {"rgb555", 0x00123456, {0xCA, 0x08}},
      {"bgr555", 0x00123456, {0xC2, 0x28}},
      {"rgb32", 0xAB123456, {0x56, 0x34, 0x12, 0xAB}},
      {"bgr32", 0xAB123456, {0x12, 0x34, 0x56, 0xAB}},
  };
  for (const Case& c : cases) {
    // A case's layout name must appear in kLayouts, because the search result is dereferenced
    // without a check for the end.
    const Layout& layout = *std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                         [&](const Layout& l) { return std::string(l.name) == c.layout; });
    // Five pixels: one group and one single pixel for the 32- and 24-bit layouts.
    const std::vector<display::Pixel32> frame(5, c.pixel);
    const auto out = run(layout, frame, 5, 1, 0);
    for (std::uint32_t px = 0; px < 5; ++px) {
      for (std::size_t k = 0; k < c.bytes.size(); ++k) {
        EXPECT_EQ(std::to_integer<std::uint8_t>(out[px * c.bytes.size() + k]), c.bytes[k])
            << c.layout << " pixel " << px;
      }
    }
  }
}

TEST_F(Converters, EveryFrameEndsWithOneFlipEvenWithNoRows) {
  // Discards the calls made while the fixture opened the display, so that only those of the
  // converters are counted.
  machine_.take_trace();
  const std::vector<display::Pixel32> frame(16, 0x00FFFFFF);
  for (const Layout& layout : kLayouts) {
    const auto out = run(layout, frame, 4, 0, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), kGuard), 0x10000) << layout.name;
  }
  const auto trace = machine_.take_trace();
  // The total and the prefix count must both equal the number of layouts: together they show one
  // flip per converter and no other traced call.
  EXPECT_EQ(trace.size(), std::size(kLayouts));
  EXPECT_EQ(count_prefix(trace, "int10 ax=4F07 bx=0080 cx=0000"), std::size(kLayouts));
}

}  // namespace
