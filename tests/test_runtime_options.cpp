// The 32-bit runtime's reading of its options: on a bare PC the multiboot command line, the
// image's name dropped; on DOS the command tail as it is. --frames is taken out wherever it
// stands, the rest handed on as the program's text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/i386/runtime_options.h"

namespace {

struct Case {
  const char* text;
  bool accepted;
  std::optional<std::uint64_t> frames;
  const char* program_text;  // or the error when refused
};

const Case kCases[] = {
    {"", true, std::nullopt, ""},
    {"noise.elf", true, std::nullopt, ""},
    {"/boot/testcard.elf 640x480", true, std::nullopt, "640x480"},
    {"testcard.elf --size 800x600 --frames 3", true, 3, "--size 800x600"},
    {"k --frames 0\t --size  8x8 ", true, 0, "--size 8x8"},
    {"k --frames 1 --frames 4294967295", true, 4294967295u, ""},
    // The handshake's poll N + 1 would wrap to 0 past the host's cap.
    {"k --frames 4294967296", false, std::nullopt,
     "--frames: expected a number of frames up to 4294967295, got '4294967296'"},
    {"k --frames 18446744073709551615", false, std::nullopt,
     "--frames: expected a number of frames up to 4294967295, got '18446744073709551615'"},
    {"k --frames", false, std::nullopt, "--frames: expected a number of frames"},
    {"k --frames -1", false, std::nullopt, "--frames: expected a number of frames, got '-1'"},
    {"k --frames 18446744073709551616", false, std::nullopt,
     "--frames: expected a number of frames, got '18446744073709551616'"},
    {"k --frames 3x", false, std::nullopt, "--frames: expected a number of frames, got '3x'"},
    // --name=value, as the host programs take it.
    {"k --frames=7 640x480", true, 7, "640x480"},
    {"k 640x480 --frames=0", true, 0, "640x480"},
    {"k --frames=", false, std::nullopt, "--frames: expected a number of frames"},
    {"k --frames=x 640x480", false, std::nullopt, "--frames: expected a number of frames, got 'x'"},
    {"k --frames=4294967296", false, std::nullopt,
     "--frames: expected a number of frames up to 4294967295, got '4294967296'"},
};

TEST(RuntimeOptions, TakesTheRuntimesOptionsAndHandsOnTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    platform::freestanding::RuntimeOptions line;
    ASSERT_EQ(line.parse_after_name(c.text), c.accepted);
    EXPECT_EQ(line.frames_named(), std::string_view(c.text).find("--frames") != std::string::npos);
    if (c.accepted) {
      EXPECT_EQ(line.frames(), c.frames);
      EXPECT_EQ(line.program_text(), c.program_text);
    } else {
      EXPECT_EQ(line.error(), c.program_text);
    }
  }
}

TEST(RuntimeOptions, ATextLongerThanTheBufferIsCutThere) {
  std::string text = "k ";
  while (text.size() < platform::freestanding::RuntimeOptions::kTextCapacity + 100) text += "word ";
  platform::freestanding::RuntimeOptions line;
  ASSERT_TRUE(line.parse_after_name(text));
  EXPECT_LE(line.program_text().size(), platform::freestanding::RuntimeOptions::kTextCapacity);
  EXPECT_EQ(line.program_text().substr(0, 10), "word word ");
}

// A DOS command tail has no name: its first word is the program's, or the runtime's.
TEST(RuntimeOptions, ACommandTailHasNoNameToDrop) {
  platform::freestanding::RuntimeOptions tail;
  ASSERT_TRUE(tail.parse(" 640x480 --frames 2"));
  EXPECT_EQ(tail.frames(), 2u);
  EXPECT_EQ(tail.program_text(), "640x480");
  ASSERT_TRUE(tail.parse("--frames 0"));
  EXPECT_EQ(tail.frames(), 0u);
  EXPECT_EQ(tail.program_text(), "");
  ASSERT_TRUE(tail.parse(""));
  EXPECT_FALSE(tail.frames_named());
  ASSERT_FALSE(tail.parse("--frames x 640x480"));
  EXPECT_TRUE(tail.frames_named());
  EXPECT_EQ(tail.error(), "--frames: expected a number of frames, got 'x'");
}

}  // namespace
