// VGA mode 13h: the open and end paths on an adapter without VBE, the grey ramp and the scaler.
#include <gtest/gtest.h>

#include <random>

#include "display/converters.h"
#include "fallback_screen.h"
#include "machine_fixture.h"

namespace {

using testing_support::count_prefix;
using testing_support::TracedMachine;
using testing_support::vga_profile;

std::vector<display::Pixel32> random_frame(std::uint32_t w, std::uint32_t h, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::vector<display::Pixel32> frame(std::size_t{w} * h);
  for (auto& p : frame) p = random() & 0x00FFFFFF;
  return frame;
}

std::vector<std::uint8_t> vga_screen_bytes(vpc::VirtualPC& pc) {
  const auto& memory = pc.profile_adapter().vga_memory();
  std::vector<std::uint8_t> out(64000);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::to_integer<std::uint8_t>(memory[i]);
  return out;
}

TEST(Fallback, OpenPresentAndKeystrokeMakeTheCallsInOrder) {
  TracedMachine m(vga_profile());
  ASSERT_EQ(m.display().open("test", 320, 200), 1);
  const auto open = m.take_trace();
  ASSERT_EQ(open.size(), 3u + 192 * 4);
  EXPECT_EQ(open[0], "flat-on -> 1");
  // No VBE: the BIOS leaves AX as it was.
  EXPECT_EQ(open[1].substr(0, 29), "dpmi-0300 int=10 eax=00004F00");
  EXPECT_NE(open[1].find("-> cf=0 eax=00004F00"), std::string::npos);
  EXPECT_EQ(open[2].substr(0, 15), "int10 ax=0013 b");
  for (int entry = 191, i = 3; entry >= 0; --entry) {
    char index[40];
    std::snprintf(index, sizeof index, "outb port=3C8 value=%02X", entry);
    ASSERT_EQ(open[i++], index);
    char level[40];
    std::snprintf(level, sizeof level, "outb port=3C9 value=%02X", entry / 3);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(open[i++], level);
  }
  EXPECT_EQ(m.state().converter, display::fastest_form(display::convert_grey_scaled));

  const auto frame = random_frame(320, 200);
  for (int n = 0; n < 3; ++n) EXPECT_FALSE(m.update(frame.data()));
  // Presenting in mode 13h calls neither the BIOS nor a port: only the polls.
  EXPECT_EQ(m.take_trace(), std::vector<std::string>(3, "kbd-poll -> 0"));
  EXPECT_EQ(m.state().frame_counter, 3u);

  m.pc().key_press(0x1E, 'a');
  EXPECT_EQ(m.update(frame.data()), 1);
  const auto end = m.take_trace();
  ASSERT_EQ(end.size(), 4u);
  EXPECT_EQ(end[0], "kbd-poll -> 1");
  EXPECT_EQ(end[1].substr(0, 14), "int10 ax=0003 ");
  EXPECT_EQ(end[2], "flat-off");
  EXPECT_EQ(end[3], "exit status=01");
  EXPECT_EQ(m.state().frame_counter, 3u);
  // The keystroke is left in the buffer.
  EXPECT_EQ(m.pc().keyboard().peek(), std::optional<std::uint16_t>(0x1E61));
  EXPECT_EQ(m.pc().profile_adapter().screen_mode(), vpc::ScreenMode::text);
}

TEST(Fallback, CloseSetsTextModeThenTurnsFlatAccessOff) {
  TracedMachine m(vga_profile());
  m.display().open("", 320, 200);
  m.take_trace();
  m.display().close();
  const auto lines = m.take_trace();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 14), "int10 ax=0003 ");
  EXPECT_EQ(lines[1], "flat-off");
}

TEST(Fallback, RefusedFlatAccessFailsTheOpenWithoutProbing) {
  auto profile = vga_profile();
  profile.dpmi.flat_access = false;
  TracedMachine m(profile);
  EXPECT_EQ(m.display().open("test", 320, 200), 0);
  EXPECT_EQ(m.take_trace(), std::vector<std::string>{"flat-on -> 0"});
  m.display().close();
  const auto lines = m.take_trace();
  ASSERT_EQ(lines.size(), 2u);  // no mapping to free
  EXPECT_EQ(lines[0].substr(0, 14), "int10 ax=0003 ");
  EXPECT_EQ(lines[1], "flat-off");
}

TEST(Fallback, PaletteIsAGreyRampOverTheDefaultColours) {
  TracedMachine m(vga_profile());
  m.display().open("test", 320, 200);
  const auto& dac = m.pc().profile_adapter().dac();
  for (int e = 0; e < 192; ++e) {
    const auto level = static_cast<std::uint8_t>(e / 3);
    ASSERT_EQ(dac.entry(static_cast<std::uint8_t>(e)), (vpc::DacEntry{level, level, level})) << e;
  }
  for (int e = 192; e < 256; ++e) {
    ASSERT_EQ(dac.entry(static_cast<std::uint8_t>(e)),
              vpc::default_vga_palette()[static_cast<std::size_t>(e)]);
  }
  // Entries 192-255 of the default palette are real colours, not black.
  EXPECT_EQ(dac.entry(200), (vpc::DacEntry{0x08, 0x08, 0x10}));
}

struct ScalerCase {
  std::uint32_t width, height, h_step, v_step;
};

class ScalerSteps : public ::testing::TestWithParam<ScalerCase> {};

// Output pixel (x, y) sums three bytes from offset floor(y v / 256) 4W + floor(x h / 256).
TEST_P(ScalerSteps, StepsAndSamplesFollowTheClosedForm) {
  const ScalerCase c = GetParam();
  TracedMachine m(vga_profile());
  m.display().open("test", c.width, c.height);
  EXPECT_EQ(m.state().h_step, c.h_step);
  EXPECT_EQ(m.state().v_step, c.v_step);

  const auto frame = random_frame(c.width, c.height, c.width * 7 + c.height);
  ASSERT_FALSE(m.update(frame.data()));
  const auto screen = vga_screen_bytes(m.pc());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
  for (std::uint32_t y = 0; y < 200; ++y) {
    const std::uint64_t row = std::uint64_t{y} * c.v_step / 256;
    ASSERT_LT(row, c.height);
    for (std::uint32_t x = 0; x < 320; ++x) {
      const std::uint64_t o = row * 4 * c.width + std::uint64_t{x} * c.h_step / 256;
      ASSERT_EQ(screen[y * 320 + x], (bytes[o] + bytes[o + 1] + bytes[o + 2]) >> 2)
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScalerSteps,
    ::testing::Values(ScalerCase{320, 200, 1024, 256}, ScalerCase{640, 480, 2048, 614},
                      ScalerCase{400, 300, 1280, 384}, ScalerCase{1024, 768, 3276, 983},
                      ScalerCase{320, 100, 1024, 128}, ScalerCase{320, 1, 1024, 1},
                      ScalerCase{161, 2, 515, 2}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST(Fallback, SamplesShowTheComponentsTheyAddUp) {
  TracedMachine m(vga_profile());
  m.display().open("test", 320, 200);
  std::vector<display::Pixel32> frame(320 * 200, 0);
  frame[0] = 0xFFFFFF;  // white: index 191
  frame[1] = 0xFF0000;  // pure red: index 63
  frame[2] = 0x123456;  // index 39
  frame[3] = 0x969696;  // grey 96h: index 112
  m.update(frame.data());
  const auto screen = vga_screen_bytes(m.pc());
  EXPECT_EQ(screen[0], 191);
  EXPECT_EQ(screen[1], 63);
  EXPECT_EQ(screen[2], 39);
  EXPECT_EQ(screen[3], 112);
  EXPECT_EQ(screen[4], 0);
  // On the screen: levels 63, 21, 13 and 37, widened from six bits.
  const auto image = m.pc().screen();
  EXPECT_EQ(image.pixel(0, 0)[0], 0xFF);
  EXPECT_EQ(image.pixel(1, 0)[1], (21 << 2) | (21 >> 4));
  EXPECT_EQ(image.pixel(2, 0)[2], (13 << 2) | (13 >> 4));
  EXPECT_EQ(image.pixel(3, 0)[0], (37 << 2) | (37 >> 4));
}

TEST(Fallback, FourHundredWideSamplesStraddlePixels) {
  TracedMachine m(vga_profile());
  m.display().open("test", 400, 300);
  std::vector<display::Pixel32> frame(400 * 300, 0);
  frame[1] = 0x00302010;  // pixel 1: sample 1 takes its green, red and top byte
  frame[5] = 0x00605040;  // pixel 5: sample 4 takes its blue, green and red
  m.update(frame.data());
  const auto screen = vga_screen_bytes(m.pc());
  EXPECT_EQ(screen[1], (0x20 + 0x30 + 0x00) >> 2);
  EXPECT_EQ(screen[4], (0x40 + 0x50 + 0x60) >> 2);
}

// Frames 160 pixels wide or narrower: the last samples would run past the frame; they are
// taken from its last three bytes instead.
TEST(Fallback, NarrowFramesAreSampledInsideTheFrame) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, {2u, 1u}, {160u, 1u}, {7u, 3u}}) {
    TracedMachine m(vga_profile());
    m.display().open("test", w, h);
    const auto frame = random_frame(w, h, w + 100 * h);
    ASSERT_FALSE(m.update(frame.data()));
    const auto screen = vga_screen_bytes(m.pc());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    const std::uint64_t last = std::uint64_t{w} * h * 4 - 3;
    for (std::uint32_t y = 0; y < 200; ++y) {
      const std::uint64_t row = std::uint64_t{y} * m.state().v_step / 256;
      for (std::uint32_t x = 0; x < 320; ++x) {
        const std::uint64_t o =
            std::min(row * 4 * w + std::uint64_t{x} * m.state().h_step / 256, last);
        ASSERT_EQ(screen[y * 320 + x], (bytes[o] + bytes[o + 1] + bytes[o + 2]) >> 2)
            << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

// From 16 MiB of frame on the 32-bit position wraps: on a 4096x1100 frame, rows 187 to 199 take
// source rows of 1024 and more, whose positions come round to the frame's first rows. The
// screen tests' model of the fallback wraps the same way.
TEST(Fallback, PositionsWrapAt32Bits) {
  constexpr std::uint32_t w = 4096, h = 1100;
  TracedMachine m(vga_profile());
  m.display().open("test", w, h);
  const auto frame = random_frame(w, h, 3);
  ASSERT_FALSE(m.update(frame.data()));
  const auto screen = vga_screen_bytes(m.pc());
  for (std::uint32_t y = 180; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(screen[y * 320 + x] / 3, testing_support::fallback_grey_level(frame, w, h, x, y))
          << x << "," << y;
    }
  }
  // Row 199 takes source row 1094, whose position 1094 x 4096 x 1024 is row 70's modulo 2^32.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
  const std::uint32_t wrapped_row = (199 * m.state().v_step / 256) % 1024;
  EXPECT_EQ(screen[199 * 320], (bytes[wrapped_row * 4 * w] + bytes[wrapped_row * 4 * w + 1] +
                                bytes[wrapped_row * 4 * w + 2]) >>
                                   2);
}

TEST(Fallback, EmptyFramesAreNotReadAndLeaveTheScreenBlack) {
  for (const auto& [w, h] : {std::pair{0u, 200u}, {320u, 0u}, {0u, 0u}}) {
    TracedMachine m(vga_profile());
    m.display().open("test", w, h);
    ASSERT_FALSE(m.update(nullptr));
    const auto screen = vga_screen_bytes(m.pc());
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 64000) << w << "x" << h;
  }
}

TEST(Fallback, TitleDoesNotMatter) {
  for (const char* title : {"test", "", "another title"}) {
    TracedMachine m(vga_profile());
    EXPECT_EQ(m.display().open(title, 320, 200), 1);
    EXPECT_EQ(m.state().converter, display::fastest_form(display::convert_grey_scaled));
    EXPECT_EQ(m.state().page_start[0], m.state().page_start[1]);
    EXPECT_EQ(m.state().page_start[0] + m.pc().data_segment_base(), 0xA0000u);
  }
}

}  // namespace
