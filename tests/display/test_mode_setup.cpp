// Mode choice and geometry: the search, the mode set and mapping, pages and the end path.
#include <gtest/gtest.h>

#include "display/converters.h"
#include "machine_fixture.h"

namespace {

using testing_support::count_prefix;
using testing_support::direct_mode;
using testing_support::TracedMachine;
using testing_support::vbe_profile;

struct SearchCase {
  const char* name;
  std::vector<vpc::ModeProfile> modes;
  std::uint32_t width, height;
  std::uint32_t expected_mode;  // 0: fallback
};

// Both dimensions must hold the frame, so 800x400 loses to 800x600 for a 640x480 request. Depth
// settles a tie in size, as with the 24-bit and 32-bit modes at 320x200, yet 320x200 at 16 bits is
// still preferred to 320x240 at 32.
TEST(ModeSetup, SearchTakesTheFirstModeLargeEnoughInBothDirections) {
  // In a VBE status, AL=4F means the function exists and a nonzero AH means the call failed. The
  // adapter therefore lists this mode but will not set it, and the larger mode beside it in the
  // table must not be tried afterwards.
  auto refused = direct_mode(0x140, 320, 200, 32);
  refused.set_status = 0x014F;
  const SearchCase cases[] = {
      {"narrower first",
       {direct_mode(0x10E, 320, 200, 16), direct_mode(0x141, 320, 240, 32)},
       320,
       200,
       0x10E},
      {"width before height",
       {direct_mode(0x120, 320, 400, 32), direct_mode(0x121, 400, 300, 32)},
       320,
       200,
       0x120},
      {"low but wide rejected",
       {direct_mode(0x130, 800, 400, 32), direct_mode(0x131, 800, 600, 16)},
       640,
       480,
       0x131},
      {"deepest of equal size",
       {direct_mode(0x10F, 320, 200, 24), direct_mode(0x140, 320, 200, 32)},
       320,
       200,
       0x140},
      {"larger than all", {direct_mode(0x112, 640, 480, 32)}, 800, 600, 0},
      {"refused set, no second try", {refused, direct_mode(0x112, 640, 480, 32)}, 320, 200, 0},
      {"16384 wide", {direct_mode(0x112, 640, 480, 32)}, 16384, 1, 0},
      {"16384 high", {direct_mode(0x112, 640, 480, 32)}, 1, 16384, 0},
  };
  for (const SearchCase& c : cases) {
    TracedMachine m(vbe_profile(c.modes));
    // Opening reports success in the fallback rows too, so the return value does not tell which
    // path was taken.
    ASSERT_EQ(m.display().open("test", c.width, c.height), 1);
    const auto trace = m.take_trace();
    // The frame keeps the requested size even when the chosen mode is larger or the fallback is in
    // use.
    EXPECT_EQ(m.state().frame_width, c.width) << c.name;
    EXPECT_EQ(m.state().frame_height, c.height) << c.name;
    if (c.expected_mode == 0) {
      EXPECT_TRUE(display::is_vga_fallback(m.state().converter)) << c.name;
      // The fallback rows must not ask for a physical mapping, including the row where a mode was
      // found but its set was refused.
      EXPECT_EQ(count_prefix(trace, "dpmi-0800"), 0u) << c.name;
    } else {
      char set[32];
      // Bit 14 asks VBE for the linear frame buffer, so mode 10E is expected as bx=410E.
      std::snprintf(set, sizeof set, "int10 ax=4F02 bx=%04X", c.expected_mode | 0x4000);
      EXPECT_EQ(count_prefix(trace, set), 1u) << c.name;
      EXPECT_FALSE(display::is_vga_fallback(m.state().converter)) << c.name;
    }
  }
}

TEST(ModeSetup, CentresTheImageInTwoPages) {
  auto mode = direct_mode(0x112, 640, 480, 32);
  mode.bytes_per_scan_line = 2560;
  // VBE reports the number of pages less one, so 3 means four pages; two of them are used.
  mode.image_pages = 3;
  TracedMachine m(vbe_profile({mode}));
  m.display().open("test", 320, 200);
  const auto trace = m.take_trace();
  const auto& s = m.state();
  EXPECT_EQ(s.converter, display::fastest_form(display::convert_rgb32));
  // The skip takes the pointer from the end of one image row to the start of the next: 2560 - 320
  // * 4 = 1280.
  EXPECT_EQ(s.line_skip, 1280u);
  // The margins are (480 - 200) / 2 = 140 lines and (640 - 320) / 2 = 160 pixels, which gives 140
  // * 2560 + 160 * 4 = 359040.
  EXPECT_EQ(s.page_start[0], s.lfb_base + 359040);
  // Page 1 lies one full screen further on, 480 * 2560 bytes, not one image height.
  EXPECT_EQ(s.page_start[1], s.page_start[0] + 1228800);
  EXPECT_EQ(s.page_scanline[0], 0u);
  EXPECT_EQ(s.page_scanline[1], 480u);
  // The whole video memory is mapped, from the mode's physical base.
  EXPECT_EQ(count_prefix(trace, "dpmi-0800 phys=E0000000 size=01000000 -> cf=0"), 1u);
  // The stored base is relative to the data segment; adding the segment base gives back the linear
  // address the host handed out.
  EXPECT_EQ(s.lfb_base + m.pc().data_segment_base(), vpc::DpmiHost::kFirstMapping);
}

// The page offsets are in bytes from the start of the mapping and include the centring margins,
// while scanline1 is the display start line of page 1 without them.
struct GeometryCase {
  const char* name;
  vpc::ModeProfile mode;
  std::uint32_t width, height;
  display::Converter converter;
  std::uint32_t line_skip;
  std::uint32_t page0_offset;
  std::uint32_t page1_offset;  // equal to page0_offset for one page
  std::uint32_t scanline1;
};

vpc::ModeProfile with(vpc::ModeProfile m, std::uint16_t pitch, std::uint8_t pages) {
  m.bytes_per_scan_line = pitch;
  m.image_pages = pages;
  return m;
}

TEST(ModeSetup, GeometryAndConverterFollowTheMode) {
  auto fake565 = direct_mode(0x10E, 320, 200, 16);
  fake565.red = {5, 10};  // 5:5:5 masks in a 16-bit mode: still 5:6:5
  fake565.green = {5, 5};
  // Odd margins round down: 321x203 around 320x200 leaves 0 pixels on the left and 1 line on top,
  // so page 0 starts at 1284. The spare pixel goes to the right and shows up as a line skip of 4.
  const GeometryCase cases[] = {
      {"exact 24-bit", with(direct_mode(0x10F, 320, 200, 24), 960, 1), 320, 200,
       display::convert_rgb24, 0, 0, 192000, 200},
      {"odd margins", with(direct_mode(0x150, 321, 203, 32), 1284, 1), 320, 200,
       display::convert_rgb32, 4, 1 * 1284, 1 * 1284 + 203 * 1284, 203},
      {"one page", with(direct_mode(0x112, 640, 480, 32), 2560, 0), 320, 200,
       display::convert_rgb32, 1280, 359040, 359040, 0},
      {"blue first 32", with(direct_mode(0x140, 320, 200, 32, false), 1280, 1), 320, 200,
       display::convert_bgr32, 0, 0, 256000, 200},
      {"blue first 24", with(direct_mode(0x10F, 320, 200, 24, false), 960, 1), 320, 200,
       display::convert_bgr24, 0, 0, 192000, 200},
      {"16 bits, 5:5:5 masks", with(fake565, 640, 1), 320, 200, display::convert_rgb565, 0, 0,
       128000, 200},
      {"16 bits, red at 0", with(direct_mode(0x10E, 320, 200, 16, false), 640, 1), 320, 200,
       display::convert_bgr565, 0, 0, 128000, 200},
      {"15 bits", with(direct_mode(0x10D, 320, 200, 15), 640, 1), 320, 200, display::convert_rgb555,
       0, 0, 128000, 200},
      {"15 bits, red at 0", with(direct_mode(0x10D, 320, 200, 15, false), 640, 1), 320, 200,
       display::convert_bgr555, 0, 0, 128000, 200},
      {"15 bits centred", with(direct_mode(0x110, 640, 480, 15), 1280, 1), 320, 200,
       display::convert_rgb555, 640, 140 * 1280 + 160 * 2, 140 * 1280 + 160 * 2 + 480 * 1280, 480},
  };
  for (const GeometryCase& c : cases) {
    TracedMachine m(vbe_profile({c.mode}));
    m.display().open("test", c.width, c.height);
    const auto& s = m.state();
    // The layout's fastest form on this CPU.
    EXPECT_EQ(s.converter, display::fastest_form(c.converter)) << c.name;
    // Mapping back to the portable form checks the pixel layout whichever variant this CPU
    // selected.
    EXPECT_EQ(display::portable_form(s.converter), c.converter) << c.name;
    EXPECT_EQ(s.line_skip, c.line_skip) << c.name;
    EXPECT_EQ(s.page_start[0] - s.lfb_base, c.page0_offset) << c.name;
    EXPECT_EQ(s.page_start[1] - s.lfb_base, c.page1_offset) << c.name;
    EXPECT_EQ(s.page_scanline[0], 0u) << c.name;
    EXPECT_EQ(s.page_scanline[1], c.scanline1) << c.name;
  }
}

// Adapters whose answers the mapping cannot hold: fall back, or keep to one page, instead of
// writing outside the mapped memory.
TEST(ModeSetup, GeometryTheMappingCannotHold) {
  // Memory is counted in blocks of 64 KiB. The one_page value is not looked at when fallback is
  // true.
  struct Case {
    const char* name;
    vpc::ModeProfile mode;
    std::uint16_t total_memory;
    bool map_refused;
    bool fallback;
    bool one_page;
  };
  // One screen takes 2560 * 480 = 1228800 bytes, or 18.75 blocks, so 19 hold one page and two need
  // 37.5, hence 38. With 5 blocks, 327680 bytes, even the first image pixel at 359040 is outside.
  const Case cases[] = {
      {"second page past the memory", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 19, false,
       false, true},
      // 33 x 64 KiB holds the image of page 1 but not the whole screen shown from line 480.
      {"second screen past the memory", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 33, false,
       false, true},
      {"second screen just fits", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 38, false, false,
       false},
      {"first page past the memory", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 5, false,
       true, false},
      {"no memory at all", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 0, false, true, false},
      {"pitch shorter than a row", with(direct_mode(0x112, 640, 480, 32), 1000, 1), 256, false,
       true, false},
      {"mapping refused", with(direct_mode(0x112, 640, 480, 32), 2560, 1), 256, true, true, false},
  };
  for (const Case& c : cases) {
    auto profile = vbe_profile({c.mode}, 0x0200, c.total_memory);
    profile.dpmi.map_physical = !c.map_refused;
    TracedMachine m(profile);
    m.display().open("test", 320, 200);
    const auto& s = m.state();
    EXPECT_EQ(display::is_vga_fallback(s.converter), c.fallback) << c.name;
    if (!c.fallback) {
      EXPECT_EQ(s.page_start[0] == s.page_start[1], c.one_page) << c.name;
      EXPECT_EQ(s.page_scanline[1], c.one_page ? 0u : 480u) << c.name;
    }
    // Frames go where the machine has memory, whichever way it went.
    std::vector<display::Pixel32> frame(320 * 200, 0x00808080);
    // Three frames go round both pages and back to the first one used, so a bad address in either
    // would be written to.
    for (int n = 0; n < 3; ++n) ASSERT_FALSE(m.update(frame.data())) << c.name;
    m.display().close();
    // Closing must leave no mapping behind on any path, fallback included.
    EXPECT_TRUE(m.pc().dpmi().mappings().empty()) << c.name;
  }
}

// A mode that claims a second page its memory cannot hold runs single-paged: every frame is
// the one on the screen, and no display start is refused.
TEST(ModeSetup, SecondPageTheMemoryCannotHoldIsNotUsed) {
  TracedMachine m(vbe_profile({with(direct_mode(0x112, 640, 480, 32), 2560, 1)}, 0x0200, 33));
  ASSERT_EQ(m.display().open("test", 320, 200), 1);
  ASSERT_FALSE(display::is_vga_fallback(m.state().converter));
  m.take_trace();
  for (std::uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    std::vector<display::Pixel32> frame(320 * 200);
    // Adding n changes each pixel from one frame to the next, so a stale picture cannot pass for
    // the new one.
    for (std::uint32_t i = 0; i < frame.size(); ++i) frame[i] = (i * 2654435761u + n) & 0xFFFFFF;
    ASSERT_FALSE(m.update(frame.data()));
    for (const std::string& line : m.take_trace()) {
      // Display start calls are optional here, but one that is made must succeed.
      if (line.rfind("int10 ax=4F07", 0) == 0) {
        EXPECT_NE(line.find("-> ax=004F"), line.npos) << line;
      }
    }
    const vpc::Image screen = m.pc().screen();
    ASSERT_EQ(screen.width, 640u);
    ASSERT_EQ(screen.height, 480u);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < 480; ++y) {
      for (std::uint32_t x = 0; x < 640; ++x) {
        const bool inside = x >= 160 && x < 480 && y >= 140 && y < 340;
        const display::Pixel32 p = inside ? frame[(y - 140) * 320 + (x - 160)] : 0;
        const std::uint8_t* s = screen.pixel(x, y);
        // Mismatches are counted so that a bad frame gives one failure instead of one per pixel.
        wrong += s[0] != (p >> 16 & 0xFF) || s[1] != (p >> 8 & 0xFF) || s[2] != (p & 0xFF);
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ModeSetup, FramesAlternatePagesAndTheEndReleasesTheMapping) {
  TracedMachine m(vbe_profile({with(direct_mode(0x140, 320, 200, 32), 1280, 3)}));
  m.display().open("test", 320, 200);
  m.take_trace();
  std::vector<display::Pixel32> frame(320 * 200, 0);
  for (int n = 0; n < 3; ++n) ASSERT_FALSE(m.update(frame.data()));
  const auto frames = m.take_trace();
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[1], "int10 ax=4F07 bx=0080 cx=0000 dx=00C8 -> ax=004F");
  EXPECT_EQ(frames[3], "int10 ax=4F07 bx=0080 cx=0000 dx=0000 -> ax=004F");
  EXPECT_EQ(frames[5], "int10 ax=4F07 bx=0080 cx=0000 dx=00C8 -> ax=004F");
  EXPECT_EQ(m.pc().profile_adapter().retraces(), 3u);

  // Across the wrap of the counter the pages still alternate.
  m.state().frame_counter = 0xFFFFFFFE;
  ASSERT_FALSE(m.update(frame.data()));
  ASSERT_FALSE(m.update(frame.data()));
  const auto wrap = m.take_trace();
  EXPECT_EQ(wrap[1], "int10 ax=4F07 bx=0080 cx=0000 dx=00C8 -> ax=004F");
  EXPECT_EQ(wrap[3], "int10 ax=4F07 bx=0080 cx=0000 dx=0000 -> ax=004F");
  EXPECT_EQ(m.state().frame_counter, 0u);

  m.pc().key_press(0x39, ' ');
  EXPECT_EQ(m.update(frame.data()), 1);
  const auto end = m.take_trace();
  // The order matters: the key is polled, the mapping released, text mode set, flat access turned
  // off, and the program exits last. No display start appears, so the frame passed with the key is
  // not shown.
  ASSERT_EQ(end.size(), 5u);
  EXPECT_EQ(end[0], "kbd-poll -> 1");
  EXPECT_EQ(end[1], "dpmi-0801 linear=40000000 -> cf=0");
  EXPECT_EQ(end[2].substr(0, 14), "int10 ax=0003 ");
  EXPECT_EQ(end[3], "flat-off");
  EXPECT_EQ(end[4], "exit status=01");
}

TEST(ModeSetup, HostWithoutFreeMappingStillEndsInTextMode) {
  auto profile = vbe_profile({direct_mode(0x140, 320, 200, 32)});
  profile.dpmi.free_physical = false;
  TracedMachine m(profile);
  m.display().open("test", 320, 200);
  m.pc().key_press(0x1C, 0x0D);
  // A null frame will do because the waiting key ends the run before a frame is needed.
  EXPECT_EQ(m.update(nullptr), 1);
  const auto end = m.take_trace();
  // The refused release is tried once, and the failure must not stop the return to text mode.
  EXPECT_EQ(count_prefix(end, "dpmi-0801 linear=40000000 -> cf=1"), 1u);
  EXPECT_EQ(m.pc().profile_adapter().screen_mode(), vpc::ScreenMode::text);
}

}  // namespace
