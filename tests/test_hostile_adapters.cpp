// Adapters the fuzzers found the display layer or the virtual PC mishandling; each input is a
// small file in fixtures/hostile/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "display/converters.h"
#include "machine_fixture.h"
#include "platform/vpc/profile.h"

namespace {

using testing_support::count_prefix;
using testing_support::TracedMachine;

const std::filesystem::path kHostile = std::filesystem::path(TEST_FIXTURES) / "hostile";

bool is_mode_13h(display::Converter converter) {
  return std::string_view(display::converter_name(converter)).starts_with("convert_grey_scaled");
}

// A frame buffer below 1 MiB would be conventional memory or the VGA window: the machine does
// not put one there, and the display layer does not map one, so mode 13h frames reach the
// VGA window and DOS memory (the keyboard buffer) is left alone.
TEST(HostileAdapters, FrameBufferBelowOneMegabyteIsNotUsed) {
  for (const char* name : {"vbe12-base-zero.json", "low-frame-buffer.json"}) {
    SCOPED_TRACE(name);
    TracedMachine m(vpc::load_profile((kHostile / name).string()));
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_TRUE(is_mode_13h(m.state().converter)) << display::converter_name(m.state().converter);
    EXPECT_EQ(count_prefix(m.take_trace(), "dpmi-0800"), 0u);

    // Grey 80h on every channel is (3 x 80h) >> 2 = 60h in mode 13h.
    const std::vector<display::Pixel32> frame(320 * 200, 0x00808080);
    ASSERT_FALSE(m.update(frame.data()));
    const auto& vga = m.pc().adapter().vga_memory();
    EXPECT_EQ(std::count(vga.begin(), vga.begin() + 64000, std::byte{0x60}), 64000);

    m.pc().key_press(0x39, ' ');
    EXPECT_EQ(m.update(frame.data()), 1);
  }
}

TEST(HostileAdapters, FrameBufferAnswersOnlyAboveTheFirstMegabyte) {
  auto profile = vpc::load_profile((kHostile / "low-frame-buffer.json").string());
  for (const std::uint32_t base : {0x0u, 0xA0000u, 0xE0000000u}) {
    vpc::ModeProfile mode = profile.vbe->modes.front();
    mode.number = static_cast<std::uint16_t>(0x150 + profile.vbe->modes.size());
    mode.phys_base = base;
    profile.vbe->modes.push_back(mode);
  }
  vpc::VirtualPC pc(profile);
  EXPECT_EQ(pc.memory().span(0x400, 1).data(), pc.memory().conventional().data() + 0x400);
  EXPECT_EQ(pc.memory().span(0x201, 1).data(), pc.memory().conventional().data() + 0x201);
  EXPECT_EQ(pc.memory().span(0xA0000, 1).data(), pc.adapter().vga_memory().data());
  EXPECT_EQ(pc.memory().span(0xE0000000, 1).data(), pc.adapter().video_memory().data());
}

// Two modes' frame buffers overlap: the frames of the mode in use must land at its offsets in
// video memory, where the adapter scans them out, not where the other base would put them.
TEST(HostileAdapters, OverlappingFrameBuffersShowTheModeInUse) {
  TracedMachine m(vpc::load_profile((kHostile / "overlapping-frame-buffers.json").string()));
  ASSERT_EQ(m.display().open("test", 320, 200), 1);
  ASSERT_EQ(m.pc().adapter().linear_mode().number, 0x140);
  std::vector<display::Pixel32> frame(320 * 200);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<display::Pixel32>(i * 7);
  const auto& video = m.pc().adapter().video_memory();
  for (const std::uint32_t page_offset : {256000u, 0u}) {  // page 1 first, then page 0
    ASSERT_FALSE(m.update(frame.data()));
    EXPECT_EQ(std::memcmp(video.data() + page_offset, frame.data(), frame.size() * 4), 0)
        << "page at " << page_offset;
  }
  m.display().close();
}

// Only AX = 004Fh sets a mode; any other answer leaves the screen as it was, so the display
// layer falls back to mode 13h instead of mapping a frame buffer nobody shows.
TEST(HostileAdapters, ModeSetAnswersOtherThan004FAreRefusals) {
  const auto fixture = vpc::load_profile((kHostile / "set-answers-0000.json").string());
  for (const std::uint16_t status : {0x0000, 0x004E, 0x014F, 0x034F, 0x4F4F}) {
    SCOPED_TRACE(status);
    auto profile = fixture;
    profile.vbe->modes[0].set_status = status;
    TracedMachine m(profile);
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_TRUE(is_mode_13h(m.state().converter)) << display::converter_name(m.state().converter);
    EXPECT_EQ(m.pc().adapter().screen_mode(), vpc::ScreenMode::vga_256);
    EXPECT_EQ(count_prefix(m.take_trace(), "dpmi-0800"), 0u);
  }
}

// A file nested 200000 levels deep is one a user can pass: the reader reports it with the
// key and the start of the value instead of running out of stack while describing it.
TEST(HostileAdapterFiles, DeeplyNestedValuesAreReported) {
  constexpr std::size_t kDepth = 200'000;
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string got = "got " + std::string(37, '[') + "...";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {nested, "deep.json: top level: expected an object, " + got},
      {R"({"description": )" + nested + R"(, "vbe": null})",
       "deep.json: description: expected a string, " + got},
      {R"({"description": "d", "vbe": null, "dpmi": {"flat_access": )" + nested + "}}",
       "deep.json: dpmi.flat_access: expected true or false, " + got},
  };
  for (const Case& c : cases) {
    try {
      vpc::parse_profile(c.text, "deep.json");
      ADD_FAILURE() << "parsed: " << c.message;
    } catch (const vpc::ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
